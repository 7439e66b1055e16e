#pragma once
// The decoder behind one open song: the graph manager of the Sinklet library decodes on its own
// thread and pushes PCM through the callback object (TDxProcHook) into a page queue, from which
// the reader's Read calls are served.
//
// Threads: Deliver, End and Flush run on the manager's decode thread (Flush also on the thread
// that seeks); Read, Skip, Seek and the destructor on the reader's thread, serialised by the
// decoder lock. The producer never takes the decoder lock, and every wait on either side is
// bounded, so a seek cannot deadlock with a delivery and a stalled source reads as a short read.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/com/ComObject.h"
#include "plugins/graphreel/Fifo.h"
#include "plugins/sinklet/SinkletInterfaces.h"

namespace tornel::plugins {

// A failure to open, with its result code and a message for the user.
class EDxError : public std::runtime_error
{
public:
    EDxError(HRESULT result, const std::string& message) : std::runtime_error(message), m_result(result) {}
    HRESULT Result() const { return m_result; }

private:
    HRESULT m_result;
};

// An auto-reset event: Set wakes one Wait (or the next one).
class TEvent
{
public:
    void Set();
    // True when the event was set (and is now reset), false after the timeout.
    bool Wait(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

// The PCM format the decoder asks of the graph manager.
class TStdAppParams final : public com::TComObject<IAppParams>
{
public:
    TStdAppParams(std::int32_t rate, std::int32_t channels, std::int32_t bits)
        : m_rate(rate), m_channels(channels), m_bits(bits)
    {
    }
    std::int32_t GetFormatTag() noexcept override { return 1; }
    std::int32_t GetSampleRate() noexcept override { return m_rate; }
    std::int32_t GetChannels() noexcept override { return m_channels; }
    std::int32_t GetBitsPerSample() noexcept override { return m_bits; }
    std::int32_t GetAvgBytesPerSec() noexcept override { return m_rate * m_channels * m_bits / 8; }
    std::int32_t GetBufferSize() noexcept override { return 32768; }
    std::int32_t Rate() const { return m_rate; }
    std::int32_t Channels() const { return m_channels; }
    std::int32_t Bits() const { return m_bits; }
    std::int32_t BlockAlign() const { return m_channels * m_bits / 8; }

private:
    std::int32_t m_rate, m_channels, m_bits;
};

class TDxStream;

// The callback object handed to the graph manager.
class TDxProcHook final : public com::TComObject<IAppHook, IFlushCallback>
{
public:
    explicit TDxProcHook(TDxStream* owner) : m_owner(owner) {}
    void Detach() { m_owner = nullptr; }

    HRESULT SetInputFormat(const WAVEFORMATEX*) noexcept override { return com::E_NOTIMPL; }
    HRESULT ProcessBuffer(void*, std::int32_t, std::int32_t*) noexcept override { return com::E_NOTIMPL; }
    HRESULT DeliverData(const void* data, std::int32_t length, std::int32_t kind) noexcept override;
    HRESULT GetParams(IAppParams** params) noexcept override;
    HRESULT SetFlushing(std::int32_t flag) noexcept override;

private:
    std::atomic<TDxStream*> m_owner;
};

class TDxStream
{
public:
    // Opens fileName for PCM in format (null: 44100 Hz, 16 bits, stereo). Raises EDxError.
    TDxStream(const char* fileName, const WAVEFORMATEX* format);
    ~TDxStream();
    TDxStream(const TDxStream&) = delete;
    TDxStream& operator=(const TDxStream&) = delete;

    std::int64_t Size() const { return m_size; }
    const TStdAppParams& Params() const { return *m_params; }

    // Up to count bytes; waits about 2 s at most for them. E_FAIL (with ErrorText) when the
    // source broke and everything before the break has been read.
    HRESULT Read(void* buffer, std::int64_t count, std::int64_t* bytesRead);
    HRESULT Seek(std::int64_t target);

    // known: false for a name that is no tag. Empty when the song has no such tag.
    std::string Tag(const char* name, bool* known);
    std::string ErrorText();

    // Producer side (decode thread).
    void Deliver(const void* data, std::int32_t length);
    void End(bool failed);
    void Flush(bool on);
    IAppParams* ParamsInterface() { return m_params.Get(); }

private:
    void WaitForData(std::int64_t count);
    void Skip(std::int64_t count);
    void StopGraph();

    std::mutex m_lock; // the decoder lock
    TEvent m_space;    // the consumer made room or wants data
    TEvent m_data;     // the producer added data or reached the end
    std::atomic<std::int32_t> m_dropping{1};
    std::atomic<std::int32_t> m_flushing{0};
    std::atomic<bool> m_endOfStream{false};
    std::atomic<bool> m_failed{false};
    std::atomic<std::int32_t> m_producers{0};
    std::atomic<std::int64_t> m_wanted{0}; // bytes a waiting reader needs queued
    TFIFO m_fifo;
    com::TComPtr<TStdAppParams> m_params;
    com::TComPtr<TDxProcHook> m_hook;
    com::TComPtr<IAppStreamManager> m_manager;
    std::int64_t m_size = 0;
};

} // namespace tornel::plugins
