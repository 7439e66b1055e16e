#pragma once
// The end of the decoding graph: checks the format offered to it against the callback's wanted
// parameters and passes every decoded buffer, the end of the stream and flushes to the callback.
//
// Threads: Receive and EndOfStream run on the decode thread under the receive lock; BeginFlush
// and EndFlush on the seeking or stopping thread. BeginFlush never waits for the receive lock: the
// callback may be blocked inside DeliverData, and the flush is what releases it.

#include <atomic>
#include <mutex>

#include "platform/com/ComObject.h"
#include "plugins/sinklet/SinkletInterfaces.h"

namespace tornel::plugins {

// A format offered to the sink's input pin.
struct TMediaType
{
    GUID majorType = MEDIATYPE_Audio;
    GUID formatType = FORMAT_WaveFormatEx;
    WAVEFORMATEX wave{};
};

class CSinkFilter final : public com::TComObject<ISinkControl>
{
public:
    // offerFormat: whether the pin proposes a media type of its own (off in the manager's sink).
    explicit CSinkFilter(bool offerFormat = false) : m_offerFormat(offerFormat) {}

    HRESULT SetCallback(IAppHook* callback) noexcept override;
    HRESULT SetAcceptAny(std::int32_t flag) noexcept override;

    // S_OK when the pin takes this type; E_INVALIDARG otherwise.
    HRESULT CheckMediaType(const TMediaType& type) noexcept;
    // The proposed type at position (only with the offer flag): S_OK, or S_FALSE for no more.
    HRESULT GetMediaType(int position, TMediaType* type) noexcept;
    // The callback's wanted parameters; empty when no callback is set or it has none.
    com::TComPtr<IAppParams> Params() noexcept;

    HRESULT Receive(const void* data, std::int32_t length, bool discontinuity) noexcept;
    // reason: S_OK for a normal end, a failure when the source broke.
    HRESULT EndOfStream(HRESULT reason) noexcept;
    void BeginFlush() noexcept;
    void EndFlush() noexcept;
    bool Flushing() const noexcept { return m_flushing.load(); }

private:
    com::TComPtr<IAppHook> Callback() noexcept;
    void TellFlushing(std::int32_t flag) noexcept;

    const bool m_offerFormat;
    std::mutex m_filterLock;  // callback and accept-any
    std::mutex m_receiveLock; // serialises deliveries
    com::TComPtr<IAppHook> m_callback;
    std::atomic<std::int32_t> m_acceptAny{0};
    std::atomic<bool> m_flushing{false};
};

} // namespace tornel::plugins
