/*
 * Adapts a TStreamerCache to the streamer interfaces. Reads move one shared byte position forward
 * or backward through the cache, format calls pass through to the source, and cue calls go to the
 * cache's cue list. SetSource swaps the source, its format interface and the cache together under
 * the state lock. Every other method works on its own counted copy taken through Cache() or
 * Format(), so a replacement during a call leaves that call on the old cache. Read, ReadBackward,
 * Seek and SetSource also hold the reader lock, so the position is loaded, advanced and stored
 * with none of the others in between.
 */
#include "plugins/backspin/ReverseStreamer.h"

#include <new>

namespace tornel::plugins {

using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_OUTOFMEMORY;
using com::E_POINTER;
using com::HRESULT;
using com::S_OK;

// Every method answers a result code; nothing thrown inside crosses the boundary.
#define BACKSPIN_GUARD(body)                                                                                  \
    try {                                                                                                    \
        body                                                                                                 \
    } catch (const std::bad_alloc&) {                                                                        \
        return E_OUTOFMEMORY;                                                                                \
    } catch (...) {                                                                                          \
        return E_FAIL;                                                                                       \
    }

std::shared_ptr<TStreamerCache> TReverseStreamer::Cache() const
{
    // The copy is taken under the state lock so it cannot race SetSource's exchange; the caller
    // then keeps the cache alive without holding the lock.
    std::lock_guard guard(m_stateLock);
    return m_cache;
}

com::TComPtr<IStreamerFormat> TReverseStreamer::Format() const
{
    std::lock_guard guard(m_stateLock);
    return m_format;
}

HRESULT TReverseStreamer::StartRead(void* buffer, std::int64_t count, std::int64_t* bytesRead,
                                    std::shared_ptr<TStreamerCache>& cache) const
{
    // *bytesRead is zeroed before any other check, so every failure after this point reports zero
    // bytes.
    if (!bytesRead) return E_POINTER;
    *bytesRead = 0;
    cache = Cache();
    if (!cache) return E_FAIL;
    if (count < 0) return E_INVALIDARG;
    // A zero count may come with a null buffer.
    if (count > 0 && !buffer) return E_POINTER;
    return S_OK;
}

HRESULT TReverseStreamer::Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept
{
    // The position advances by exactly the bytes copied, even when status reports pending or
    // failure, so a retry continues where this read stopped. A read at or past the end copies
    // nothing, answers S_OK and leaves the position in place.
    BACKSPIN_GUARD({
        std::lock_guard guard(m_readLock);
        std::shared_ptr<TStreamerCache> cache;
        if (const HRESULT checked = StartRead(buffer, count, bytesRead, cache); checked != S_OK) return checked;
        HRESULT status = S_OK;
        const std::int64_t position = m_position.load();
        const std::int64_t done = cache->ReadForward(position, static_cast<std::uint8_t*>(buffer), count, status);
        m_position.store(position + done);
        *bytesRead = done;
        return status;
    })
}

HRESULT TReverseStreamer::ReadBackward(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept
{
    // The position is cut down to whole frames, so 1003 with a block align of 4 becomes 1000.
    // Afterwards it stands at the start of the last frame delivered, so the next backward read
    // continues just before it. Reading backward from 0 copies nothing.
    BACKSPIN_GUARD({
        std::lock_guard guard(m_readLock);
        std::shared_ptr<TStreamerCache> cache;
        if (const HRESULT checked = StartRead(buffer, count, bytesRead, cache); checked != S_OK) return checked;
        std::int64_t position = m_position.load();
        // Backward from beyond the end starts at the end, so reverse play out of a seek past
        // the end is heard at once instead of never.
        std::int64_t size = 0;
        if (cache->SourceSize(&size) == S_OK && size >= 0 && position > size) position = size;
        position -= position % cache->BlockAlign();
        HRESULT status = S_OK;
        const std::int64_t done = cache->ReadBackward(position, static_cast<std::uint8_t*>(buffer), count, status);
        m_position.store(position - done);
        *bytesRead = done;
        return status;
    })
}

HRESULT TReverseStreamer::Seek(std::int64_t position, std::int64_t* newPosition) noexcept
{
    // Any non-negative position is accepted, including one past the end: forward reads there
    // return nothing and backward reads start from the end. newPosition may be null.
    BACKSPIN_GUARD({
        std::lock_guard guard(m_readLock);
        if (!Cache()) return E_FAIL;
        if (position < 0) return E_INVALIDARG;
        m_position.store(position);
        if (newPosition) *newPosition = position;
        return S_OK;
    })
}

HRESULT TReverseStreamer::GetSize(std::int64_t* size) noexcept
{
    // The size comes from the source through the cache, under the cache's lock, so the query
    // cannot fall between a block load's seek and read on that source.
    BACKSPIN_GUARD({
        if (!size) return E_POINTER;
        *size = 0;
        const auto cache = Cache();
        if (!cache) return E_FAIL;
        return cache->SourceSize(size);
    })
}

HRESULT TReverseStreamer::GetPosition(std::int64_t* position) noexcept
{
    // Only the atomic position is read, without the reader lock, so during a read this may report
    // the value from before that read.
    if (!position) return E_POINTER;
    *position = 0;
    if (!Cache()) return E_FAIL;
    *position = m_position.load();
    return S_OK;
}

HRESULT TReverseStreamer::SetSource(IInStreamer* source) noexcept
{
    // The new cache is built before the state lock is taken. The old cache's last reference held
    // here, in old, is dropped only after the state lock is released, so its destructor, which
    // removes block files under the cache lock, runs outside it. A null source clears all three
    // references. The position always restarts at 0.
    BACKSPIN_GUARD({
        std::lock_guard guard(m_readLock);
        com::TComPtr<IInStreamer> held(source);
        std::shared_ptr<TStreamerCache> cache;
        com::TComPtr<IStreamerFormat> format;
        if (held) {
            cache = std::make_shared<TStreamerCache>(held);
            // A source without IStreamerFormat leaves format null, and the format methods below
            // then answer E_FAIL.
            format = held.As<IStreamerFormat>();
        }
        std::shared_ptr<TStreamerCache> old;
        {
            std::lock_guard state(m_stateLock);
            old = std::exchange(m_cache, std::move(cache));
            m_source = std::move(held);
            m_format = std::move(format);
        }
        m_position.store(0);
        return S_OK;
    })
}

HRESULT TReverseStreamer::GetSource(IInStreamer** source) noexcept
{
    if (!source) return E_POINTER;
    std::lock_guard state(m_stateLock);
    *source = m_source.Get();
    // The reference is added for the caller, who must release it; with no source, *source is null
    // and the answer is still S_OK.
    if (*source) (*source)->AddRef();
    return S_OK;
}

HRESULT TReverseStreamer::SetCacheParams(const TReverseCacheParams* params) noexcept
{
    // The no-source check comes before the null check, so a null params with no source answers
    // E_FAIL. Accepted parameters reset the cache, which drops its blocks and its cue points.
    BACKSPIN_GUARD({
        const auto cache = Cache();
        if (!cache) return E_FAIL;
        if (!params) return E_POINTER;
        return cache->SetParams(*params) ? S_OK : E_INVALIDARG;
    })
}

HRESULT TReverseStreamer::GetCacheParams(TReverseCacheParams* params) noexcept
{
    BACKSPIN_GUARD({
        const auto cache = Cache();
        if (!cache) return E_FAIL;
        if (!params) return E_POINTER;
        *params = cache->Params();
        return S_OK;
    })
}

HRESULT TReverseStreamer::ResetCache() noexcept
{
    // Drops every cached block and clears all cue points as well.
    BACKSPIN_GUARD({
        const auto cache = Cache();
        if (!cache) return E_FAIL;
        cache->Reset();
        return S_OK;
    })
}

HRESULT TReverseStreamer::ReleaseUnprotected() noexcept
{
    // Drops only blocks that are neither pinned by a read in progress nor overlapping a cue.
    BACKSPIN_GUARD({
        const auto cache = Cache();
        if (!cache) return E_FAIL;
        cache->ReleaseUnprotected();
        return S_OK;
    })
}

HRESULT TReverseStreamer::GetFormat(streams::WAVEFORMATEX* format, std::int32_t* size) noexcept
{
    // Each format call fails when there is no cache or the source lacks IStreamerFormat; otherwise
    // the source's answer is returned unchanged.
    const auto forward = Format();
    if (!Cache() || !forward) return E_FAIL;
    return forward->GetFormat(format, size);
}

HRESULT TReverseStreamer::GetLength(std::int64_t* frames) noexcept
{
    const auto forward = Format();
    if (!Cache() || !forward) return E_FAIL;
    return forward->GetLength(frames);
}

HRESULT TReverseStreamer::SetLength(std::int64_t frames) noexcept
{
    const auto forward = Format();
    if (!Cache() || !forward) return E_FAIL;
    return forward->SetLength(frames);
}

HRESULT TReverseStreamer::Reserved1(std::int32_t value) noexcept
{
    const auto forward = Format();
    if (!Cache() || !forward) return E_FAIL;
    return forward->Reserved1(value);
}

HRESULT TReverseStreamer::Reserved2() noexcept
{
    const auto forward = Format();
    if (!Cache() || !forward) return E_FAIL;
    return forward->Reserved2();
}

HRESULT TReverseStreamer::Clear() noexcept
{
    BACKSPIN_GUARD({
        const auto cache = Cache();
        if (!cache) return E_FAIL;
        cache->Cues().Clear();
        return S_OK;
    })
}

HRESULT TReverseStreamer::Add(std::int64_t start, std::int64_t length, TCueHandle* handle) noexcept
{
    // handle is cleared first and set only on success. AddCue also loads the blocks the range
    // covers, so a source failure there answers E_FAIL and leaves no cue behind.
    BACKSPIN_GUARD({
        if (!handle) return E_POINTER;
        *handle = nullptr;
        const auto cache = Cache();
        if (!cache) return E_FAIL;
        if (start < 0 || length < 0) return E_INVALIDARG;
        TCuePoint* cue = nullptr;
        const HRESULT hr = cache->AddCue(start, length, &cue);
        if (com::Succeeded(hr)) *handle = cue;
        return hr;
    })
}

HRESULT TReverseStreamer::Remove(TCueHandle handle) noexcept
{
    // Answers S_OK whatever the handle.
    BACKSPIN_GUARD({
        const auto cache = Cache();
        if (!cache) return E_FAIL;
        cache->Cues().Remove(handle);
        return S_OK;
    })
}

HRESULT TReverseStreamer::GetCount(std::int32_t* count) noexcept
{
    if (!count) return E_POINTER;
    *count = 0;
    const auto cache = Cache();
    if (!cache) return E_FAIL;
    *count = cache->Cues().Count();
    return S_OK;
}

HRESULT TReverseStreamer::GetItem(std::int32_t index, TCueHandle* handle) noexcept
{
    if (!handle) return E_POINTER;
    *handle = nullptr;
    const auto cache = Cache();
    if (!cache) return E_FAIL;
    *handle = cache->Cues().Item(index);
    // A null item answers E_INVALIDARG.
    return *handle ? S_OK : E_INVALIDARG;
}

HRESULT TReverseStreamer::GetInfo(TCueHandle handle, std::int64_t* start, std::int64_t* length) noexcept
{
    // Both outputs are optional. They receive zeros for an unknown handle or a missing cache, and
    // both cases answer E_FAIL.
    std::int64_t s = 0;
    std::int64_t l = 0;
    const auto cache = Cache();
    const bool known = cache && cache->Cues().Info(handle, s, l);
    if (start) *start = s;
    if (length) *length = l;
    return known ? S_OK : E_FAIL;
}

} // namespace tornel::plugins
