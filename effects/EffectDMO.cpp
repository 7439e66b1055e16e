/*
 * Links the effect kinds to their class identifiers, builds the processors and wraps them in
 * component objects. TEffectCore accepts only 16-bit PCM with one or two channels, and it needs
 * the same format on input and output because processing is done in place. It hands each buffer to
 * the processor only once both types are set. It also serves the parameters with range checks and
 * stores presets as little-endian floats. TEffectDMO and TGraphicEqDMO forward to that core, and
 * the equaliser adds its own gain clamping and a fixed-size preset.
 */
#include "effects/EffectDMO.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "effects/Compressor.h"
#include "effects/Distortion.h"
#include "effects/Echo.h"
#include "effects/Gargle.h"
#include "effects/ModulatedDelay.h"
#include "effects/ParamEq.h"
#include "effects/Reverb.h"

namespace tornel::effects {

using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_NOTIMPL;
using com::E_OUTOFMEMORY;
using com::E_POINTER;
using com::S_OK;

namespace {

struct TKindClass
{
    TEffectKind kind;
    GUID clsid;
};
// The table is used in both directions: CreateEffectDMO looks up a kind by class identifier, and
// GetClassID looks up a class identifier by kind. GraphicEq has no entry, so CreateEffectDMO never
// builds one.
constexpr TKindClass kClasses[] = {
    {TEffectKind::Gargle, CLSID_TornelGargle},         {TEffectKind::Flanger, CLSID_TornelFlanger},
    {TEffectKind::Chorus, CLSID_TornelChorus},         {TEffectKind::Echo, CLSID_TornelEcho},
    {TEffectKind::Distortion, CLSID_TornelDistortion}, {TEffectKind::Compressor, CLSID_TornelCompressor},
    {TEffectKind::Reverb, CLSID_TornelReverb},         {TEffectKind::ParamEq, CLSID_TornelParamEq},
};

// Presets are stored as little-endian bit patterns, so a preset saved on one byte order loads the
// same on the other; on little-endian hosts both helpers just copy the bits.
std::uint32_t ToLittleEndian(float value)
{
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
    return bits;
}

float FromLittleEndian(std::uint32_t bits)
{
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap32(bits);
    return std::bit_cast<float>(bits);
}

// A short read or write counts as failure (E_FAIL), so a truncated stream never produces a partial
// preset.
HRESULT ReadExactly(com::IStream* stream, void* buffer, std::uint32_t bytes)
{
    std::uint32_t got = 0;
    const HRESULT hr = stream->Read(buffer, bytes, &got);
    if (com::Failed(hr)) return hr;
    return got == bytes ? S_OK : E_FAIL;
}

HRESULT WriteExactly(com::IStream* stream, const void* buffer, std::uint32_t bytes)
{
    std::uint32_t put = 0;
    const HRESULT hr = stream->Write(buffer, bytes, &put);
    if (com::Failed(hr)) return hr;
    return put == bytes ? S_OK : E_FAIL;
}

// A 16-bit PCM format with one or two channels, from a media type; none when it is not one.
engine::TFormat PcmFromType(const DMO_MEDIA_TYPE& type)
{
    // The first 16 bytes hold the base fields without cbSize, so a shorter block is refused. A
    // shorter-than-full copy has cbSize zeroed because the caller never supplied it.
    if (type.majortype != MEDIATYPE_Audio || type.subtype != MEDIASUBTYPE_PCM || type.formattype != FORMAT_WaveFormatEx)
        return nullptr;
    if (!type.pbFormat || type.cbFormat < 16) return nullptr;
    engine::WAVEFORMATEX format{};
    std::memcpy(&format, type.pbFormat, std::min<std::size_t>(type.cbFormat, sizeof format));
    if (type.cbFormat < sizeof format) format.cbSize = 0;
    const engine::WAVEFORMATEX* full = &format;
    // For a full extensible block, IsPcm16 is given the caller's whole structure rather than the
    // truncated local copy, so the extensible fields can be checked.
    if (format.wFormatTag == streams::WAVE_FORMAT_EXTENSIBLE &&
        type.cbFormat >= sizeof(engine::WAVEFORMATEXTENSIBLE))
        full = reinterpret_cast<const engine::WAVEFORMATEX*>(type.pbFormat);
    if (format.nChannels < 1 || format.nChannels > 2 || format.nSamplesPerSec == 0) return nullptr;
    if (!engine::IsPcm16(full, format.nChannels)) return nullptr;
    // The block size must match packed 16-bit samples, for example 4 bytes for stereo.
    if (format.nBlockAlign != format.nChannels * 2) return nullptr;
    return engine::NewPcmFormat(format.nSamplesPerSec, 16, format.nChannels);
}

} // namespace

// Returns nullptr for a kind that is not listed.
std::unique_ptr<TAudioEffect> NewAudioEffect(TEffectKind kind)
{
    switch (kind) {
    case TEffectKind::Gargle: return std::make_unique<TGargle>();
    case TEffectKind::Flanger: return std::make_unique<TFlanger>();
    case TEffectKind::Chorus: return std::make_unique<TChorus>();
    case TEffectKind::Echo: return std::make_unique<TEcho>();
    case TEffectKind::Distortion: return std::make_unique<TDistortion>();
    case TEffectKind::Compressor: return std::make_unique<TCompressor>();
    case TEffectKind::Reverb: return std::make_unique<TReverb>();
    case TEffectKind::ParamEq: return std::make_unique<TParamEq>();
    case TEffectKind::GraphicEq: return std::make_unique<TGraphicEqualiser>();
    }
    return nullptr;
}

// Because the function is noexcept, allocation failures become E_OUTOFMEMORY and any other
// exception becomes E_FAIL. The interface result from QueryInterface is returned unchanged.
HRESULT CreateEffectDMO(const GUID& clsid, const GUID& iid, void** object) noexcept
{
    if (!object) return E_POINTER;
    *object = nullptr;
    for (const TKindClass& c : kClasses) {
        if (c.clsid != clsid) continue;
        try {
            auto dmo = com::MakeComObject<TEffectDMO>(c.kind);
            return dmo->QueryInterface(iid, object);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_FAIL;
        }
    }
    return com::REGDB_E_CLASSNOTREG;
}

// --- TEffectCore ---------------------------------------------------------------------------

HRESULT TEffectCore::SetType(bool output, std::uint32_t stream, const DMO_MEDIA_TYPE* type, std::uint32_t flags) noexcept
{
    if (stream != 0) return DMO_E_INVALIDSTREAMINDEX;
    engine::TFormat& slot = output ? m_output : m_input;
    // Clearing resets only the named side and leaves the processor as it is.
    if (flags & DMO_SET_TYPEF_CLEAR) {
        slot.reset();
        return S_OK;
    }
    if (!type) return E_POINTER;
    try {
        engine::TFormat format = PcmFromType(*type);
        if (!format) return DMO_E_TYPE_NOT_ACCEPTED;
        // In place: the other side, when set, must be the same format.
        const engine::TFormat& other = output ? m_input : m_output;
        if (other && !engine::SameFormat(other.get(), format.get())) return DMO_E_TYPE_NOT_ACCEPTED;
        // A test-only call returns after validation but before Configure, so the processor is left
        // untouched.
        if (flags & DMO_SET_TYPEF_TEST_ONLY) return S_OK;
        // Configure runs before the slot is stored, so a format the processor refuses leaves the
        // previous type in place.
        if (!m_effect->Configure(format->nSamplesPerSec, format->nChannels)) return DMO_E_TYPE_NOT_ACCEPTED;
        slot = std::move(format);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT TEffectCore::Flush() noexcept
{
    m_effect->Flush();
    return S_OK;
}

HRESULT TEffectCore::Process(std::uint32_t size, std::uint8_t* data) noexcept
{
    if (!m_input || !m_output) return DMO_E_TYPE_NOT_SET;
    if (!data) return E_POINTER;
    // Leftover bytes are ignored; for example, 1001 bytes of stereo gives 250 frames and the final
    // byte is not processed.
    const std::uint32_t frames = size / m_input->nBlockAlign;
    m_effect->Process(reinterpret_cast<std::int16_t*>(data), frames);
    return S_OK;
}

HRESULT TEffectCore::ProcessFloat(float* samples, std::uint32_t frames) noexcept
{
    if (!m_input || !m_output) return DMO_E_TYPE_NOT_SET;
    if (!samples) return E_POINTER;
    m_effect->ProcessFloat(samples, frames);
    return S_OK;
}

HRESULT TEffectCore::GetLatency(std::int64_t* latency) noexcept
{
    if (!latency) return E_POINTER;
    const std::uint32_t rate = m_effect->Rate();
    *latency = rate ? static_cast<std::int64_t>(m_effect->LatencyFrames()) * 10000000 / rate : 0;
    return S_OK;
}

HRESULT TEffectCore::GetParamCount(std::uint32_t* count) noexcept
{
    if (!count) return E_POINTER;
    *count = static_cast<std::uint32_t>(m_effect->Params().size());
    return S_OK;
}

HRESULT TEffectCore::GetParamInfo(std::uint32_t index, TEffectParamInfo* info) noexcept
{
    if (!info) return E_POINTER;
    if (index >= m_effect->Params().size()) return E_INVALIDARG;
    *info = m_effect->Params()[index];
    return S_OK;
}

HRESULT TEffectCore::GetParamIndex(const char* name, std::uint32_t* index) noexcept
{
    if (!name || !index) return E_POINTER;
    const int i = m_effect->IndexOf(name);
    if (i < 0) return E_INVALIDARG;
    *index = static_cast<std::uint32_t>(i);
    return S_OK;
}

HRESULT TEffectCore::SetParam(std::uint32_t index, float value) noexcept
{
    // Range checking here is left to the processor's own SetParam.
    return m_effect->SetParam(index, value) ? S_OK : E_INVALIDARG;
}

HRESULT TEffectCore::GetParam(std::uint32_t index, float* value) noexcept
{
    if (!value) return E_POINTER;
    if (index >= m_effect->Params().size()) return E_INVALIDARG;
    *value = m_effect->Param(index);
    return S_OK;
}

HRESULT TEffectCore::SetAllParameters(const float* values, std::uint32_t count) noexcept
{
    if (!values) return E_POINTER;
    const auto params = m_effect->Params();
    if (count != params.size()) return E_INVALIDARG;
    // Every value is checked before any is set, so one bad value leaves all parameters unchanged.
    // The negated comparison also refuses NaN.
    for (std::uint32_t i = 0; i < count; ++i)
        if (!(values[i] >= params[i].min && values[i] <= params[i].max)) return E_INVALIDARG;
    for (std::uint32_t i = 0; i < count; ++i) m_effect->SetParam(i, values[i]);
    return S_OK;
}

HRESULT TEffectCore::GetAllParameters(float* values, std::uint32_t count) noexcept
{
    if (!values) return E_POINTER;
    if (count != m_effect->Params().size()) return E_INVALIDARG;
    for (std::uint32_t i = 0; i < count; ++i) values[i] = m_effect->Param(i);
    return S_OK;
}

std::uint32_t TEffectCore::PersistedBytes() const
{
    return static_cast<std::uint32_t>(m_effect->Params().size() * 4);
}

HRESULT TEffectCore::Load(com::IStream* stream) noexcept
{
    if (!stream) return E_POINTER;
    const std::size_t count = m_effect->Params().size();
    // The buffers are sized for the largest effect; only the first count entries are read and
    // converted.
    std::array<std::uint32_t, TAudioEffect::kMaxParams> raw{};
    const HRESULT hr = ReadExactly(stream, raw.data(), PersistedBytes());
    if (com::Failed(hr)) return hr;
    std::array<float, TAudioEffect::kMaxParams> values{};
    for (std::size_t i = 0; i < count; ++i) values[i] = FromLittleEndian(raw[i]);
    // A preset written by another version or damaged on disk is refused whole.
    return SetAllParameters(values.data(), static_cast<std::uint32_t>(count));
}

HRESULT TEffectCore::Save(com::IStream* stream) noexcept
{
    if (!stream) return E_POINTER;
    std::array<std::uint32_t, TAudioEffect::kMaxParams> raw{};
    for (std::size_t i = 0; i < m_effect->Params().size(); ++i) raw[i] = ToLittleEndian(m_effect->Param(static_cast<std::uint32_t>(i)));
    return WriteExactly(stream, raw.data(), PersistedBytes());
}

// --- TEffectDMO ----------------------------------------------------------------------------

TEffectDMO::TEffectDMO(TEffectKind kind) : TEffectObjectBase(NewAudioEffect(kind)), m_kind(kind) {}

// The copy is a fresh object of the same kind with the same parameter values. It has no media
// types set and starts with empty processing state.
HRESULT TEffectDMO::Clone(IMediaObjectInPlace** clone) noexcept
{
    if (!clone) return E_POINTER;
    *clone = nullptr;
    try {
        auto copy = com::MakeComObject<TEffectDMO>(m_kind);
        std::array<float, TAudioEffect::kMaxParams> values{};
        const auto count = static_cast<std::uint32_t>(Effect().Params().size());
        m_core.GetAllParameters(values.data(), count);
        copy->SetAllParameters(values.data(), count);
        return copy->QueryInterface(IMediaObjectInPlace::IID, reinterpret_cast<void**>(clone));
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

HRESULT TEffectDMO::GetClassID(GUID* classId) noexcept
{
    if (!classId) return E_POINTER;
    for (const TKindClass& c : kClasses)
        if (c.kind == m_kind) {
            *classId = c.clsid;
            return S_OK;
        }
    return E_FAIL;
}

HRESULT TEffectDMO::GetSizeMax(std::uint64_t* size) noexcept
{
    if (!size) return E_POINTER;
    *size = m_core.PersistedBytes();
    return S_OK;
}

// --- TGraphicEqDMO -------------------------------------------------------------------------

TGraphicEqDMO::TGraphicEqDMO() : TEffectObjectBase(NewAudioEffect(TEffectKind::GraphicEq)) {}

// NaN is tested first because std::clamp would pass NaN through unchanged. Other values are held
// at the ends, so 20 becomes 15.
HRESULT TGraphicEqDMO::SetGains(const float* gains) noexcept
{
    if (!gains) return E_POINTER;
    for (std::uint32_t k = 0; k < kGraphicEqBands; ++k) {
        const float g = std::isnan(gains[k]) ? 0.0f : std::clamp(gains[k], -15.0f, 15.0f);
        Effect().SetParam(k, g);
    }
    return S_OK;
}

HRESULT TGraphicEqDMO::GetGains(float* gains) noexcept
{
    if (!gains) return E_POINTER;
    for (std::uint32_t k = 0; k < kGraphicEqBands; ++k) gains[k] = Effect().Param(k);
    return S_OK;
}

// Unlike TEffectCore::Load, out-of-range gains here are clamped instead of causing the whole
// preset to be refused.
HRESULT TGraphicEqDMO::Load(com::IStream* stream) noexcept
{
    if (!stream) return E_POINTER;
    std::array<std::uint32_t, kGraphicEqBands> raw{};
    const HRESULT hr = ReadExactly(stream, raw.data(), sizeof raw);
    if (com::Failed(hr)) return hr;
    std::array<float, kGraphicEqBands> gains{};
    for (std::uint32_t k = 0; k < kGraphicEqBands; ++k) gains[k] = FromLittleEndian(raw[k]);
    return SetGains(gains.data());
}

HRESULT TGraphicEqDMO::Save(com::IStream* stream, bool) noexcept
{
    if (!stream) return E_POINTER;
    std::array<std::uint32_t, kGraphicEqBands> raw{};
    for (std::uint32_t k = 0; k < kGraphicEqBands; ++k) raw[k] = ToLittleEndian(Effect().Param(k));
    return WriteExactly(stream, raw.data(), sizeof raw);
}

// This matches the size that Save writes: four bytes per band.
HRESULT TGraphicEqDMO::GetSizeMax(std::uint64_t* size) noexcept
{
    if (!size) return E_POINTER;
    *size = kGraphicEqBands * 4;
    return S_OK;
}

} // namespace tornel::effects
