/*
 * Checks offered formats and passes decoded buffers, end-of-stream and flush notices to the
 * callback. The callback is stored under the filter lock, and Callback hands out a reference to it
 * for each use, so SetCallback can swap it while a delivery keeps its own. Receive and EndOfStream
 * forward to DeliverData under the receive lock and do nothing while a flush is marked. BeginFlush
 * and EndFlush set that mark without the receive lock and pass it on to callbacks that also expose
 * IFlushCallback.
 */
#include "plugins/sinklet/SinkFilter.h"

namespace tornel::plugins {

using com::E_INVALIDARG;
using com::S_FALSE;
using com::S_OK;
using com::TComPtr;

HRESULT CSinkFilter::SetCallback(IAppHook* callback) noexcept
{
    std::lock_guard lock(m_filterLock);
    m_callback = TComPtr<IAppHook>(callback);
    return S_OK;
}

HRESULT CSinkFilter::SetAcceptAny(std::int32_t flag) noexcept
{
    m_acceptAny = flag;
    return S_OK;
}

TComPtr<IAppHook> CSinkFilter::Callback() noexcept
{
    std::lock_guard lock(m_filterLock);
    return m_callback;
}

TComPtr<IAppParams> CSinkFilter::Params() noexcept
{
    TComPtr<IAppParams> params;
    if (auto callback = Callback()) {
        // A callback whose GetParams fails gives an empty pointer, the same as no callback, so
        // callers see both as having no wanted format.
        if (com::Failed(callback->GetParams(params.Put()))) params = nullptr;
    }
    return params;
}

HRESULT CSinkFilter::CheckMediaType(const TMediaType& type) noexcept
{
    if (type.majorType != MEDIATYPE_Audio || type.formatType != FORMAT_WaveFormatEx) return E_INVALIDARG;
    // With accept-any set, any audio type in wave format passes; the manager sets it only around
    // its check of the decoder's native format.
    if (m_acceptAny.load() != 0) return S_OK;
    TComPtr<IAppParams> params = Params();
    if (!params) return S_OK;
    const WAVEFORMATEX& w = type.wave;
    // All four fields must match exactly. The sample rate is widened to 64 bits before it is
    // compared.
    if (w.wFormatTag != params->GetFormatTag() || w.nChannels != params->GetChannels() ||
        static_cast<std::int64_t>(w.nSamplesPerSec) != params->GetSampleRate() ||
        w.wBitsPerSample != params->GetBitsPerSample())
        return E_INVALIDARG;
    return S_OK;
}

HRESULT CSinkFilter::GetMediaType(int position, TMediaType* type) noexcept
{
    if (!type) return com::E_POINTER;
    if (!m_offerFormat || position < 0) return E_INVALIDARG;
    // Only one type is offered, at position 0.
    if (position > 0) return S_FALSE;
    TComPtr<IAppParams> params = Params();
    if (!params) return S_FALSE;
    WAVEFORMATEX& w = type->wave;
    w.wFormatTag = static_cast<std::uint16_t>(params->GetFormatTag());
    w.nChannels = static_cast<std::uint16_t>(params->GetChannels());
    w.nSamplesPerSec = static_cast<std::uint32_t>(params->GetSampleRate());
    w.wBitsPerSample = static_cast<std::uint16_t>(params->GetBitsPerSample());
    // For example, 16 bits × 2 channels / 8 gives a block of 4 bytes, and 4 × 44100 gives 176400
    // bytes per second.
    w.nBlockAlign = static_cast<std::uint16_t>(w.wBitsPerSample * w.nChannels / 8);
    w.nAvgBytesPerSec = w.nBlockAlign * w.nSamplesPerSec;
    w.cbSize = 0;
    type->majorType = MEDIATYPE_Audio;
    type->formatType = FORMAT_WaveFormatEx;
    return S_OK;
}

HRESULT CSinkFilter::Receive(const void* data, std::int32_t length, bool discontinuity) noexcept
{
    std::lock_guard lock(m_receiveLock);
    // The flag is read after taking the receive lock, so a buffer that arrives once a flush has
    // begun is dropped with S_FALSE.
    if (m_flushing.load()) return S_FALSE;
    auto callback = Callback();
    if (!callback) return S_FALSE;
    return callback->DeliverData(data, length, discontinuity ? kDeliverDiscontinuity : kDeliverData);
}

HRESULT CSinkFilter::EndOfStream(HRESULT reason) noexcept
{
    std::lock_guard lock(m_receiveLock);
    if (m_flushing.load()) return S_OK;
    auto callback = Callback();
    if (!callback) return S_OK;
    // A failed reason becomes kDeliverError and anything else kDeliverEndOfStream; neither carries
    // data.
    return callback->DeliverData(nullptr, 0, com::Failed(reason) ? kDeliverError : kDeliverEndOfStream);
}

void CSinkFilter::TellFlushing(std::int32_t flag) noexcept
{
    auto callback = Callback();
    if (!callback) return;
    TComPtr<IFlushCallback> flush = callback.As<IFlushCallback>();
    if (flush) flush->SetFlushing(flag);
}

void CSinkFilter::BeginFlush() noexcept
{
    // The flag is set before the callback is told, so once SetFlushing(1) frees a blocked
    // DeliverData, the next Receive sees the flush and drops its buffer.
    m_flushing = true;
    TellFlushing(1);
}

void CSinkFilter::EndFlush() noexcept
{
    m_flushing = false;
    TellFlushing(0);
}

} // namespace tornel::plugins
