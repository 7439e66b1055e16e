#pragma once
// The interfaces through which the effect host drives an effect: the media-object calls it
// uses (type negotiation on stream 0, flush, streaming resources), in-place processing, the
// effect's parameters by name and range, and the graphic equaliser's gains. Effects also answer
// IPersistStream (platform/com) for their presets.

#include <cstdint>

#include "platform/com/Unknown.h"

namespace tornel::effects {

using com::GUID;
using com::HRESULT;

inline constexpr GUID MEDIATYPE_Audio = com::MakeGuid("{73647561-0000-0010-8000-00AA00389B71}");
inline constexpr GUID MEDIASUBTYPE_PCM = com::MakeGuid("{00000001-0000-0010-8000-00AA00389B71}");
inline constexpr GUID FORMAT_WaveFormatEx = com::MakeGuid("{05589F81-C356-11CE-BF01-00AA0055595A}");

inline constexpr std::uint32_t DMO_SET_TYPEF_TEST_ONLY = 0x1;
inline constexpr std::uint32_t DMO_SET_TYPEF_CLEAR = 0x2;

inline constexpr HRESULT DMO_E_INVALIDSTREAMINDEX = com::MakeFailure(0x80040201u);
inline constexpr HRESULT DMO_E_TYPE_NOT_SET = com::MakeFailure(0x80040205u);
inline constexpr HRESULT DMO_E_TYPE_NOT_ACCEPTED = com::MakeFailure(0x80040206u);

struct DMO_MEDIA_TYPE
{
    GUID majortype;
    GUID subtype;
    std::int32_t bFixedSizeSamples;
    std::int32_t bTemporalCompression;
    std::uint32_t lSampleSize;
    GUID formattype;
    com::IUnknown* pUnk;
    std::uint32_t cbFormat;
    std::uint8_t* pbFormat;
};

// Input and output types must be the same PCM format: these effects work in place.
struct IMediaObject : com::IUnknown
{
    TORNEL_INTERFACE_ID("{D8AD0F58-5494-4102-97C5-EC798E59BCF4}");
    virtual HRESULT SetInputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type, std::uint32_t flags) noexcept = 0;
    virtual HRESULT SetOutputType(std::uint32_t stream, const DMO_MEDIA_TYPE* type, std::uint32_t flags) noexcept = 0;
    virtual HRESULT Flush() noexcept = 0;
    virtual HRESULT Discontinuity(std::uint32_t stream) noexcept = 0;
    virtual HRESULT AllocateStreamingResources() noexcept = 0;
    virtual HRESULT FreeStreamingResources() noexcept = 0;

protected:
    ~IMediaObject() = default;
};

// Process is real-time safe: no allocation, lock or I/O. size is in bytes; a trailing part
// frame is left as it is.
struct IMediaObjectInPlace : com::IUnknown
{
    TORNEL_INTERFACE_ID("{651B9AD0-0FC7-4AA9-9538-D89931010741}");
    virtual HRESULT Process(std::uint32_t size, std::uint8_t* data, std::int64_t startTime, std::uint32_t flags) noexcept = 0;
    virtual HRESULT Clone(IMediaObjectInPlace** clone) noexcept = 0;
    // In 100-nanosecond units.
    virtual HRESULT GetLatency(std::int64_t* latency) noexcept = 0;

protected:
    ~IMediaObjectInPlace() = default;
};

// Our own effects also process float blocks, so that a chain of them converts the player's
// 16-bit samples once on the way in and once on the way out instead of around every effect.
// samples: interleaved, full scale at +-1.0, in the format set as the input type (16-bit PCM,
// one or two channels); the effect limits its output to +-2.0 (+6 dBFS) and never leaves NaN.
// Real-time safe as Process is; DMO_E_TYPE_NOT_SET while no type is set.
struct IMediaObjectFloat : com::IUnknown
{
    TORNEL_INTERFACE_ID("{3C1D7E5A-92B4-4F0E-A8D6-5B17C0E94F21}");
    virtual HRESULT ProcessFloat(float* samples, std::uint32_t frames) noexcept = 0;

protected:
    ~IMediaObjectFloat() = default;
};

struct TEffectParamInfo;

// Parameters by index or name. Setters may be called from any thread while the effect runs:
// each value crosses atomically and the effect glides to it. A value out of range or not a
// number is refused with E_INVALIDARG and changes nothing.
struct IEffectParams : com::IUnknown
{
    TORNEL_INTERFACE_ID("{02F07E52-4084-461D-B813-8DB5546C7879}");
    virtual HRESULT GetParamCount(std::uint32_t* count) noexcept = 0;
    // The name stays valid for the program's life.
    virtual HRESULT GetParamInfo(std::uint32_t index, TEffectParamInfo* info) noexcept = 0;
    virtual HRESULT GetParamIndex(const char* name, std::uint32_t* index) noexcept = 0;
    virtual HRESULT SetParam(std::uint32_t index, float value) noexcept = 0;
    virtual HRESULT GetParam(std::uint32_t index, float* value) noexcept = 0;
    // The whole parameter record, as floats in field order; all values are checked first.
    virtual HRESULT SetAllParameters(const float* values, std::uint32_t count) noexcept = 0;
    virtual HRESULT GetAllParameters(float* values, std::uint32_t count) noexcept = 0;

protected:
    ~IEffectParams() = default;
};

struct IGraphicEq : com::IUnknown
{
    TORNEL_INTERFACE_ID("{C9087233-0AAA-4537-BC2D-21095B32E3C8}");
    // 16 gains in dB, band 1 first.
    virtual HRESULT SetGains(const float* gains) noexcept = 0;
    virtual HRESULT GetGains(float* gains) noexcept = 0;

protected:
    ~IGraphicEq() = default;
};

} // namespace tornel::effects
