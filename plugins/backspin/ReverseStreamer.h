#pragma once
// The reverse reader: reads a source forward or backward through a block cache, keeps cue
// ranges loaded and answers the source's format.
//
// Threads: the player's timer thread reads every 20 ms while the user-interface thread seeks,
// adds cue points or changes parameters. The reader lock serialises Read, ReadBackward, Seek and
// the replacement of the source or the cache; the cache has its own lock (see TStreamerCache).
// The position is atomic, so GetPosition never waits for a block to load.

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/com/ComObject.h"
#include "plugins/backspin/StreamerCache.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::plugins {

using streams::ICuePoints;
using streams::IReverseStreamerCache;
using streams::IStreamerFormat;
using streams::TCueHandle;

class TReverseStreamer final : public com::TComObject<IReverseStreamerCache, IStreamerFormat, ICuePoints>
{
public:
    TReverseStreamer() = default;
    ~TReverseStreamer() override = default;

    // IInStreamer
    com::HRESULT Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept override;
    com::HRESULT Seek(std::int64_t position, std::int64_t* newPosition) noexcept override;
    com::HRESULT GetSize(std::int64_t* size) noexcept override;
    com::HRESULT GetPosition(std::int64_t* position) noexcept override;
    // IReverseStreamer
    com::HRESULT SetSource(IInStreamer* source) noexcept override;
    com::HRESULT GetSource(IInStreamer** source) noexcept override;
    com::HRESULT SetCacheParams(const TReverseCacheParams* params) noexcept override;
    com::HRESULT GetCacheParams(TReverseCacheParams* params) noexcept override;
    com::HRESULT ReadBackward(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept override;
    com::HRESULT ResetCache() noexcept override;
    // IReverseStreamerCache
    com::HRESULT ReleaseUnprotected() noexcept override;
    // IStreamerFormat, answered by the source
    com::HRESULT GetFormat(streams::WAVEFORMATEX* format, std::int32_t* size) noexcept override;
    com::HRESULT GetLength(std::int64_t* frames) noexcept override;
    com::HRESULT SetLength(std::int64_t frames) noexcept override;
    com::HRESULT Reserved1(std::int32_t value) noexcept override;
    com::HRESULT Reserved2() noexcept override;
    // ICuePoints
    com::HRESULT Clear() noexcept override;
    com::HRESULT Add(std::int64_t start, std::int64_t length, TCueHandle* handle) noexcept override;
    com::HRESULT Remove(TCueHandle handle) noexcept override;
    com::HRESULT GetCount(std::int32_t* count) noexcept override;
    com::HRESULT GetItem(std::int32_t index, TCueHandle* handle) noexcept override;
    com::HRESULT GetInfo(TCueHandle handle, std::int64_t* start, std::int64_t* length) noexcept override;

private:
    std::shared_ptr<TStreamerCache> Cache() const;
    // The checks both reading directions start with (under the reader lock): S_OK with the
    // cache in cache, else the answer to give.
    com::HRESULT StartRead(void* buffer, std::int64_t count, std::int64_t* bytesRead,
                           std::shared_ptr<TStreamerCache>& cache) const;
    com::TComPtr<IStreamerFormat> Format() const;

    std::mutex m_readLock;
    mutable std::mutex m_stateLock; // guards the three references below
    com::TComPtr<IInStreamer> m_source;
    com::TComPtr<IStreamerFormat> m_format;
    std::shared_ptr<TStreamerCache> m_cache;
    std::atomic<std::int64_t> m_position{0};
};

} // namespace tornel::plugins
