#pragma once
// Component objects around our effect processors, as the effect host and the effect objects
// reach them: TEffectDMO for the eight single effects, TGraphicEqDMO for the sixteen-band
// graphic equaliser. Created here by the class identifiers the effect objects know.

#include <memory>

#include "effects/AudioEffect.h"
#include "engine/MediaObject.h"
#include "platform/formats/WaveFormats.h"
#include "platform/com/ComObject.h"

namespace tornel::effects {

inline constexpr GUID CLSID_TornelGargle = com::MakeGuid("{DAFD8210-5711-4B91-9FE3-F75B7AE279BF}");
inline constexpr GUID CLSID_TornelFlanger = com::MakeGuid("{EFCA3D92-DFD8-4672-A603-7420894BAD98}");
inline constexpr GUID CLSID_TornelReverb = com::MakeGuid("{87FC0268-9A55-4360-95AA-004A1D9DE26C}");
inline constexpr GUID CLSID_TornelEcho = com::MakeGuid("{EF3E932C-D40B-4F51-8CCF-3F98F1B29D5D}");
inline constexpr GUID CLSID_TornelDistortion = com::MakeGuid("{EF114C90-CD1D-484E-96E5-09CFAF912A21}");
inline constexpr GUID CLSID_TornelCompressor = com::MakeGuid("{EF011F79-4000-406D-87AF-BFFB3FC39D57}");
inline constexpr GUID CLSID_TornelChorus = com::MakeGuid("{EFE6629C-81F7-4281-BD91-C9D604A95AF6}");
inline constexpr GUID CLSID_TornelParamEq = com::MakeGuid("{120CED89-3BF4-4173-A132-3CB406CF3231}");

// A new processor of that kind (the graphic equaliser's filters for GraphicEq).
std::unique_ptr<TAudioEffect> NewAudioEffect(TEffectKind kind);

// Creates the effect with that class identifier and answers interface iid of it;
// REGDB_E_CLASSNOTREG for a class that is not one of ours.
HRESULT CreateEffectDMO(const GUID& clsid, const GUID& iid, void** object) noexcept;

// The type handling, processing and persistence both component objects share.
class TEffectCore
{
public:
    explicit TEffectCore(std::unique_ptr<TAudioEffect> effect) : m_effect(std::move(effect)) {}
    TAudioEffect& Effect() { return *m_effect; }

    HRESULT SetType(bool output, std::uint32_t stream, const DMO_MEDIA_TYPE* type, std::uint32_t flags) noexcept;
    HRESULT Flush() noexcept;
    HRESULT Process(std::uint32_t size, std::uint8_t* data) noexcept;
    HRESULT ProcessFloat(float* samples, std::uint32_t frames) noexcept;
    HRESULT GetLatency(std::int64_t* latency) noexcept;
    // Parameters.
    HRESULT GetParamCount(std::uint32_t* count) noexcept;
    HRESULT GetParamInfo(std::uint32_t index, TEffectParamInfo* info) noexcept;
    HRESULT GetParamIndex(const char* name, std::uint32_t* index) noexcept;
    HRESULT SetParam(std::uint32_t index, float value) noexcept;
    HRESULT GetParam(std::uint32_t index, float* value) noexcept;
    HRESULT SetAllParameters(const float* values, std::uint32_t count) noexcept;
    HRESULT GetAllParameters(float* values, std::uint32_t count) noexcept;
    // Persisted form: the parameter values as little-endian 32-bit floats in field order.
    HRESULT Load(com::IStream* stream) noexcept;
    HRESULT Save(com::IStream* stream) noexcept;
    std::uint32_t PersistedBytes() const;

private:
    std::unique_ptr<TAudioEffect> m_effect;
    engine::TFormat m_input;
    engine::TFormat m_output;
};

// What both component objects forward to their core: media types, processing and parameters.
template <class... Interfaces>
class TEffectObjectBase : public com::TComObject<Interfaces...>
{
public:
    TAudioEffect& Effect() { return m_core.Effect(); }

    HRESULT SetInputType(std::uint32_t s, const DMO_MEDIA_TYPE* t, std::uint32_t f) noexcept override { return m_core.SetType(false, s, t, f); }
    HRESULT SetOutputType(std::uint32_t s, const DMO_MEDIA_TYPE* t, std::uint32_t f) noexcept override { return m_core.SetType(true, s, t, f); }
    HRESULT Flush() noexcept override { return m_core.Flush(); }
    HRESULT Discontinuity(std::uint32_t stream) noexcept override { return stream == 0 ? com::S_OK : DMO_E_INVALIDSTREAMINDEX; }
    HRESULT AllocateStreamingResources() noexcept override { return com::S_OK; }
    HRESULT FreeStreamingResources() noexcept override { return com::S_OK; }

    HRESULT Process(std::uint32_t size, std::uint8_t* data, std::int64_t, std::uint32_t) noexcept override { return m_core.Process(size, data); }
    HRESULT ProcessFloat(float* samples, std::uint32_t frames) noexcept override { return m_core.ProcessFloat(samples, frames); }
    HRESULT GetLatency(std::int64_t* latency) noexcept override { return m_core.GetLatency(latency); }

    HRESULT GetParamCount(std::uint32_t* count) noexcept override { return m_core.GetParamCount(count); }
    HRESULT GetParamInfo(std::uint32_t i, TEffectParamInfo* info) noexcept override { return m_core.GetParamInfo(i, info); }
    HRESULT GetParamIndex(const char* name, std::uint32_t* i) noexcept override { return m_core.GetParamIndex(name, i); }
    HRESULT SetParam(std::uint32_t i, float v) noexcept override { return m_core.SetParam(i, v); }
    HRESULT GetParam(std::uint32_t i, float* v) noexcept override { return m_core.GetParam(i, v); }
    HRESULT SetAllParameters(const float* v, std::uint32_t n) noexcept override { return m_core.SetAllParameters(v, n); }
    HRESULT GetAllParameters(float* v, std::uint32_t n) noexcept override { return m_core.GetAllParameters(v, n); }

protected:
    explicit TEffectObjectBase(std::unique_ptr<TAudioEffect> effect) : m_core(std::move(effect)) {}

    TEffectCore m_core;
};

class TEffectDMO final
    : public TEffectObjectBase<IMediaObject, IMediaObjectInPlace, IMediaObjectFloat, IEffectParams, com::IPersistStream>
{
public:
    explicit TEffectDMO(TEffectKind kind);

    HRESULT Clone(IMediaObjectInPlace** clone) noexcept override;

    HRESULT GetClassID(GUID* classId) noexcept override;
    HRESULT IsDirty() noexcept override { return com::E_NOTIMPL; }
    HRESULT Load(com::IStream* stream) noexcept override { return m_core.Load(stream); }
    HRESULT Save(com::IStream* stream, bool) noexcept override { return m_core.Save(stream); }
    HRESULT GetSizeMax(std::uint64_t* size) noexcept override;

private:
    TEffectKind m_kind;
};

// Sixteen peaking bands run one after the other on each block, quantised to 16 bits once at
// the end. Its preset is exactly 64 bytes: the gains as little-endian floats, band 1 first.
class TGraphicEqDMO final
    : public TEffectObjectBase<IGraphicEq, com::IPersistStream, IMediaObject, IMediaObjectInPlace, IMediaObjectFloat,
                               IEffectParams>
{
public:
    TGraphicEqDMO();

    // Gains outside -15..15 dB are held at the nearest end; NaN counts as 0 dB.
    HRESULT SetGains(const float* gains) noexcept override;
    HRESULT GetGains(float* gains) noexcept override;

    HRESULT GetClassID(GUID*) noexcept override { return com::E_NOTIMPL; }
    HRESULT IsDirty() noexcept override { return com::E_NOTIMPL; }
    HRESULT Load(com::IStream* stream) noexcept override;
    HRESULT Save(com::IStream* stream, bool) noexcept override;
    HRESULT GetSizeMax(std::uint64_t* size) noexcept override;

    HRESULT Clone(IMediaObjectInPlace** clone) noexcept override
    {
        if (clone) *clone = nullptr;
        return com::E_NOTIMPL;
    }
};

} // namespace tornel::effects
