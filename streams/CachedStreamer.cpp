/*
 * Caches an input streamer in a local file so reads can be served from disk while a background
 * thread copies the source. The TCachedStreamer constructor checks free space, removes stale cache
 * files and creates an exclusive, randomly named file. It then opens a second, read-only handle
 * and starts a TCacheThread, which owns the write handle and keeps itself alive through its own
 * shared_ptr. The thread records copied byte ranges as stretches in an ordered map guarded by
 * m_lock. Readers wait on m_progress until enough bytes at their position are copied or the copy
 * ends. Seeks and waiting reads set m_wanted so the copy can jump ahead to a reader and fill the
 * gaps it skipped afterwards.
 */
#include "streams/CachedStreamer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <system_error>

#include "platform/formats/WaveFormats.h"
#include "platform/registry/Folders.h"

namespace tornel::streams {

using com::E_FAIL;
using com::E_INVALIDARG;
using com::E_POINTER;
using com::S_OK;

namespace {

// Number of random names tried before the constructor gives up because every name it drew already
// existed.
constexpr int kCreateAttempts = 1000;
constexpr auto kStaleAge = std::chrono::seconds(10);    // an unlocked cache file older than this is stale
constexpr auto kStallLimit = std::chrono::seconds(10);  // short reads without progress before the copy ends
// Pause between reads of a source that returned nothing but is still pending or below its
// announced size.
constexpr auto kRetryPause = std::chrono::milliseconds(10);
// How long the destructor waits for the copy thread to end before detaching it.
constexpr auto kReleaseWait = std::chrono::milliseconds(1000);
// A reader this far ahead of the copy is waited for, not jumped to: the copy gets there soon.
constexpr std::int64_t kFollowBytes = 1 << 20;

// Default for options.freeSpace: the bytes available to unprivileged users in the folder, or -1
// when statvfs fails.
std::int64_t StatvfsFreeSpace(const std::string& folder)
{
    double total = 0, free = 0;
    return FreeDiskSpace(folder, total, free) ? static_cast<std::int64_t>(free) : -1;
}

// Accepts only the names the constructor creates: twelve characters, eight uppercase hexadecimal
// digits, then ".pcm". For example "0A1B2C3D.pcm" passes, while "0a1b2c3d.pcm" fails.
bool IsCacheFileName(const std::string& name)
{
    if (name.size() != 12 || name.compare(8, 4, ".pcm") != 0) return false;
    return std::all_of(name.begin(), name.begin() + 8, [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Cache files of ended processes: nobody holds their lock and they have not been written for a while.
void RemoveStaleCacheFiles(const std::string& folder)
{
    // Each folder is scanned once per process. The static set records the folders already done,
    // and the mutex serialises constructors running on several threads.
    static std::mutex lock;
    static std::set<std::string> cleaned;
    std::lock_guard guard(lock);
    if (!cleaned.insert(folder).second) return;
    std::error_code error;
    const auto now = std::filesystem::file_time_type::clock::now();
    // Iteration stops at the first directory error instead of throwing.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!IsCacheFileName(it->path().filename().string())) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::error_code timeError;
        const auto written = std::filesystem::last_write_time(it->path(), timeError);
        // A file is removed only when its last write is older than kStaleAge and a non-blocking
        // exclusive flock succeeds, which fails while a live streamer holds the lock the
        // constructor takes. The lock is released by the close below.
        if (!timeError && now - written > kStaleAge && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
        ::close(fd);
    }
}

// The requested folder is used only if it is an existing directory, with '/' appended so that a
// file name can be concatenated: "/tmp" becomes "/tmp/".
std::string CacheFolder(const std::string& wanted)
{
    std::error_code error;
    if (!wanted.empty() && std::filesystem::is_directory(wanted, error))
        return wanted.back() == '/' ? wanted : wanted + '/';
    return platform::UserCacheFolder();
}

} // namespace

// Both sizes are computed in doubles from the fragment size, and free counts only blocks available
// to unprivileged users. On failure both are set to -1.
bool FreeDiskSpace(const std::string& path, double& total, double& free)
{
    struct statvfs info{};
    if (::statvfs(path.c_str(), &info) != 0) {
        total = free = -1;
        return false;
    }
    total = static_cast<double>(info.f_blocks) * static_cast<double>(info.f_frsize);
    free = static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
    return true;
}

// --- copy thread ------------------------------------------------------------------------------

TCacheThread::TCacheThread(com::TComPtr<IInStreamer> source, std::string fileName, int fileHandle,
                           TCacheOptions options, std::int64_t sourceSize, std::int64_t blockAlign)
    : m_source(std::move(source)), m_fileName(std::move(fileName)), m_file(fileHandle), m_options(std::move(options)),
      m_buffer(kBufferBytes), m_blockAlign(std::max<std::int64_t>(blockAlign, 1)), m_sourceSize(sourceSize)
{
}

// The thread's lambda holds a shared_ptr to this object, so the last reference may drop on the
// copy thread itself. Joining one's own thread throws, so the thread is detached in that case.
TCacheThread::~TCacheThread()
{
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
    // m_file is already -1 once Finish has closed it.
    if (m_file >= 0) ::close(m_file);
}

// The caller passes its own shared_ptr so the object outlives the streamer while the thread runs,
// for example after a detach in Terminate.
void TCacheThread::Start(std::shared_ptr<TCacheThread> self)
{
    m_thread = std::thread([self = std::move(self)] { self->Run(); });
}

void TCacheThread::Terminate(std::chrono::milliseconds bound)
{
    m_terminated.store(true);
    {
        std::unique_lock lock(m_lock);
        m_progress.notify_all();
        // The notify wakes a copy thread sleeping in its retry pause. m_ended is set under m_lock
        // in Finish, so this wait cannot miss it.
        m_progress.wait_for(lock, bound, [this] { return m_ended.load(); });
    }
    if (!m_thread.joinable()) return;
    if (m_ended.load())
        m_thread.join();
    else
        m_thread.detach(); // blocked in the source: it ends on its own and frees itself
}

HRESULT TCacheThread::Error() const
{
    std::lock_guard guard(m_lock);
    return m_error;
}

std::string TCacheThread::ErrorText() const
{
    std::lock_guard guard(m_lock);
    return m_errorText;
}

// The caller holds m_lock. m_stretches maps each start to the end of disjoint copied ranges. With
// {0→4096, 8192→12288}, position 1000 gives 3096, position 5000 gives max(0, 4096-5000) = 0, and
// position 8192 gives 4096.
std::int64_t TCacheThread::AvailableLocked(std::int64_t position) const
{
    auto it = m_stretches.upper_bound(position);
    if (it == m_stretches.begin()) return 0;
    --it;
    return std::max<std::int64_t>(0, it->second - position);
}

// Counts only the contiguous bytes from the start of the file.
std::int64_t TCacheThread::Copied() const
{
    std::lock_guard guard(m_lock);
    return AvailableLocked(0);
}

std::int64_t TCacheThread::Available(std::int64_t position) const
{
    std::lock_guard guard(m_lock);
    return AvailableLocked(position);
}

// The end of the last stretch, which is the highest byte written, with gaps included.
std::int64_t TCacheThread::Extent() const
{
    std::lock_guard guard(m_lock);
    return m_stretches.empty() ? 0 : m_stretches.rbegin()->second;
}

// The caller holds m_lock. Stretches stay disjoint and never touch. With {0→100, 200→300}, adding
// 100→200 sets start to 0 through the previous stretch, erases both entries while extending end to
// 300, and inserts 0→300.
void TCacheThread::AddStretch(std::int64_t start, std::int64_t end)
{
    if (end <= start) return;
    // Joined with every stretch it touches or overlaps.
    auto it = m_stretches.upper_bound(start);
    if (it != m_stretches.begin() && std::prev(it)->second >= start) {
        --it;
        start = it->first;
    }
    while (it != m_stretches.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = m_stretches.erase(it);
    }
    m_stretches.emplace(start, end);
}

// Waits up to bound for count bytes at position and returns how many are there, which may be fewer
// than count. While waiting it asks the copy for the first missing byte, position + have.
std::int64_t TCacheThread::WaitFor(std::int64_t position, std::int64_t count, std::chrono::milliseconds bound,
                                   bool& ended)
{
    std::unique_lock lock(m_lock);
    const std::int64_t have = AvailableLocked(position);
    if (have < count && !m_ended.load()) {
        m_wanted.store(position + have, std::memory_order_release);
        m_progress.notify_all();
        m_progress.wait_for(lock, bound, [&] { return AvailableLocked(position) >= count || m_ended.load(); });
    }
    // Because m_ended is true, the State read by the caller is already final.
    ended = m_ended.load(); // set under this lock, after the copy's last stretch and its state
    return AvailableLocked(position);
}

// Returns when the copy has ended or the bound has passed, whichever comes first.
void TCacheThread::WaitForEnd(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_lock);
    m_progress.wait_for(lock, bound, [&] { return m_ended.load(); });
}

// This is only a hint, given when nothing at position is copied yet. NextCopyPoint takes and
// clears it with exchange.
void TCacheThread::Prefetch(std::int64_t position)
{
    if (m_ended.load() || Available(position) > 0) return;
    m_wanted.store(position, std::memory_order_release);
}

// The error is stored before Finish sets m_ended, so a reader that sees the end also sees the
// error. The destructor skips its unlink for the Failed state.
void TCacheThread::Fail(HRESULT error, std::string text)
{
    {
        std::lock_guard guard(m_lock);
        m_error = error;
        m_errorText = std::move(text);
    }
    ::unlink(m_fileName.c_str()); // readers keep their open handle to what was copied
    Finish(TCopyState::Failed);
}

// A normal end that Terminate did not cause fixes the size to where the source ended, or to Extent
// when no end was seen. State is stored before m_ended is set under the lock, so WaitFor's callers
// read a final state.
void TCacheThread::Finish(TCopyState state)
{
    if (state == TCopyState::Done && !m_terminated.load()) {
        const std::int64_t end = m_sourceEnd.load(std::memory_order_acquire);
        m_sourceSize.store(end >= 0 ? end : Extent(), std::memory_order_release);
    }
    m_state.store(state, std::memory_order_release);
    if (m_file >= 0) {
        ::close(m_file);
        m_file = -1;
    }
    m_source.Reset();
    {
        std::lock_guard guard(m_lock);
        m_ended.store(true);
    }
    m_progress.notify_all();
}

// Loops over partial writes and EINTR. A write of zero bytes is reported as ENOSPC.
bool TCacheThread::WriteAll(const std::uint8_t* data, std::int64_t bytes, std::int64_t offset, int& error)
{
    std::int64_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::pwrite(m_file, data + done, static_cast<std::size_t>(bytes - done), offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += n;
    }
    return true;
}

// After one failed seek, m_seekable stays false and every later jump is refused. On success, at
// takes the position the source reports.
bool TCacheThread::MoveSource(std::int64_t target, std::int64_t& at)
{
    if (!m_seekable) return false;
    std::int64_t now = -1;
    if (com::Succeeded(m_source->Seek(target, &now)) && now >= 0) {
        at = now; // where the source says it is, should it not land exactly on target
        return true;
    }
    m_seekable = false; // from here on the copy runs straight on
    return false;
}

// Takes and clears the reader's request. It jumps when the requested byte is uncopied, inside the
// known end, and not within kFollowBytes ahead of at, rounding down to the block size: 10003 with
// blockAlign 4 gives 10000. Otherwise it continues past the stretch at at. After the end it
// restarts at the first gap, or returns -1 when the file is complete.
std::int64_t TCacheThread::NextCopyPoint(std::int64_t at)
{
    const std::int64_t wanted = m_wanted.exchange(-1, std::memory_order_acq_rel);
    const std::int64_t end = m_sourceEnd.load(std::memory_order_acquire);
    std::lock_guard guard(m_lock);
    // A reader waiting where the copy is not about to come: go there.
    if (wanted >= 0 && (end < 0 || wanted < end) && AvailableLocked(wanted) == 0 &&
        !(wanted >= at && wanted - at < kFollowBytes))
        return wanted - wanted % m_blockAlign;
    // Straight on, past what an earlier jump already copied.
    const std::int64_t next = at + AvailableLocked(at);
    if (end < 0 || next < end) return next;
    // The source has ended: the first gap before its end, if any.
    const std::int64_t gap = AvailableLocked(0);
    return gap < end ? gap : -1;
}

void TCacheThread::Run()
{
    const auto freeSpace = m_options.freeSpace ? m_options.freeSpace : StatvfsFreeSpace;
    const std::string folder = std::filesystem::path(m_fileName).parent_path().string();
    auto lastProgress = std::chrono::steady_clock::now();
    std::int64_t at = 0; // where the source's next bytes go in the file
    while (!m_terminated.load()) {
        // This is read before the next read, so it is true only once an earlier short read has
        // marked the source's end.
        const bool ended = m_sourceEnd.load(std::memory_order_acquire) >= 0;
        const std::int64_t next = NextCopyPoint(at);
        if (next < 0) break;
        // Before the end is known, a refused jump just continues reading at at.
        if (next != at && !MoveSource(next, at) && ended) break; // the gaps cannot be reached
        std::int64_t got = 0;
        const HRESULT hr = m_source->Read(m_buffer.data(), kBufferBytes, &got);
        // The loop breaks to Finish(Done), so a failing source ends the copy as done, with its
        // size taken from the end or the extent.
        if (com::Failed(hr) || got < 0 || got > kBufferBytes) break; // a failing source ends the copy
        if (m_terminated.load()) break;
        if (got > 0) {
            const std::int64_t free = freeSpace(folder);
            // The write must not leave less than minFreeBytes free. A -1 from freeSpace skips the
            // check.
            if (free >= 0 && free - got < m_options.minFreeBytes) {
                Fail(E_CACHE_DISK_FULL, "Not enough disk space for the cache file " + m_fileName);
                return;
            }
            // Up to the next stretch an earlier jump copied: that is there already.
            std::int64_t room = got;
            {
                std::lock_guard guard(m_lock);
                const auto after = m_stretches.upper_bound(at);
                // For example, with at 1000, got 8000 and the next stretch starting at 4096, room
                // becomes 3096 and the existing bytes are not rewritten. AddStretch below still
                // marks at..at+got, which merges with that stretch.
                if (after != m_stretches.end()) room = std::min(room, after->first - at);
            }
            int error = 0;
            if (!WriteAll(m_buffer.data(), room, at, error)) {
                if (error == ENOSPC || error == EDQUOT)
                    Fail(E_CACHE_DISK_FULL, "Not enough disk space for the cache file " + m_fileName);
                else
                    Fail(E_CACHE_WRITE_FAULT,
                         "Could not write the cache file " + m_fileName + ": " + std::strerror(error));
                return;
            }
            std::int64_t size = -1;
            // The announced size is refreshed only until the source's end has been seen.
            if (!ended && com::Succeeded(m_source->GetSize(&size)) && size >= 0)
                m_sourceSize.store(size, std::memory_order_release);
            {
                std::lock_guard guard(m_lock);
                // The stretch is marked only after the write, so readers never see bytes that are
                // not yet in the file.
                AddStretch(at, at + got);
            }
            at += got;
            m_progress.notify_all();
            lastProgress = std::chrono::steady_clock::now();
        }
        // A full buffer goes straight to the next read.
        if (got == kBufferBytes) continue;
        // A short read ends the source unless it says it is only waiting, or it has not yet
        // delivered the size it announced and has not been silent for too long.
        const bool pending = hr == S_STREAMER_PENDING;
        const std::int64_t size = m_sourceSize.load(std::memory_order_acquire);
        // For example, with size 1,000,000, at 600,000 and the last progress 3 s ago, the copy
        // keeps retrying. After kStallLimit without progress, the read counts as the end.
        const bool belowSize = size > at && std::chrono::steady_clock::now() - lastProgress < kStallLimit;
        if (!pending && !belowSize) {
            // The source ends here. Where a gap behind its end gives nothing more, the gap
            // cannot be filled and the copy ends.
            if (ended && got == 0) break;
            const std::int64_t end = m_sourceEnd.load(std::memory_order_acquire);
            // A negative end means none is known yet, so any at exceeds it, and the farthest short
            // read becomes the end.
            if (at > end) m_sourceEnd.store(at, std::memory_order_release);
            m_progress.notify_all();
            continue;
        }
        // Nothing arrived from a waiting source. The pause is cut short only by Terminate, since
        // the predicate checks m_terminated alone.
        if (got == 0) {
            std::unique_lock lock(m_lock);
            m_progress.wait_for(lock, kRetryPause, [this] { return m_terminated.load(); });
        }
    }
    // Reached on termination, on a complete copy, or when the source fails or cannot reach a gap.
    Finish(TCopyState::Done);
}

// --- cached streamer --------------------------------------------------------------------------

TCachedStreamer::TCachedStreamer(com::TComPtr<IInStreamer> source, TCacheOptions options)
    : m_source(std::move(source)), m_readWait(options.readWait)
{
    // The constructor throws ECachedStreamer for every setup failure, and the factory below relies
    // on that.
    if (!m_source) throw ECachedStreamer("No source to cache");
    const std::string folder = CacheFolder(options.folder);
    const auto freeSpace = options.freeSpace ? options.freeSpace : StatvfsFreeSpace;
    const std::int64_t free = freeSpace(folder);
    // A free space of -1 is treated as too little here, unlike in the copy thread.
    if (free < 0 || free < options.minFreeBytes)
        throw ECachedStreamer("Not enough disk space for a cache file in " + folder);
    RemoveStaleCacheFiles(folder);

    // The format is optional. Its size is queried with a null buffer first and copied only if it
    // is at least a WAVEFORMATEX and under 65536 bytes. Otherwise there is no format and jumps
    // align to one byte.
    if (auto format = m_source.As<IStreamerFormat>()) {
        std::int32_t size = 0;
        format->GetFormat(nullptr, &size);
        if (size >= static_cast<std::int32_t>(sizeof(WAVEFORMATEX)) && size < 65536) {
            m_format.resize(static_cast<std::size_t>(size));
            m_hasFormat = format->GetFormat(reinterpret_cast<WAVEFORMATEX*>(m_format.data()), &size) == S_OK;
        }
        if (!m_hasFormat) m_format.clear();
    }
    std::int64_t sourceSize = -1;
    // An unknown size stays -1, and GetSize then falls back to the extent.
    if (com::Failed(m_source->GetSize(&sourceSize))) sourceSize = -1;

    // A new file of its own: eight hexadecimal digits, created exclusively and locked for as
    // long as the copy runs, so neither another deck nor another process can take it.
    static std::mutex randomLock;
    // One generator is shared by all streamers and seeded once, so the lock is needed when
    // constructors run concurrently.
    static std::mt19937 random(std::random_device{}());
    std::string fileName;
    int file = -1;
    // O_EXCL makes an existing name fail with EEXIST and another number is drawn. Any other error
    // throws at once.
    for (int attempt = 0; attempt < kCreateAttempts && file < 0; ++attempt) {
        std::uint32_t number;
        {
            std::lock_guard guard(randomLock);
            number = static_cast<std::uint32_t>(random());
        }
        char name[16];
        // "%08X" yields exactly the eight uppercase hexadecimal digits that IsCacheFileName
        // accepts.
        std::snprintf(name, sizeof name, "%08X.pcm", number);
        fileName = folder + name;
        file = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (file < 0 && errno != EEXIST)
            throw ECachedStreamer("Could not create the cache file " + fileName + ": " + std::strerror(errno));
    }
    if (file < 0) throw ECachedStreamer("Could not create a cache file in " + folder);
    ::flock(file, LOCK_EX | LOCK_NB);
    // A separate handle keeps earlier copied bytes readable after Fail unlinks the name, and pread
    // avoids sharing an offset with the writer.
    m_readFile = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_readFile < 0) {
        const int error = errno;
        ::close(file);
        ::unlink(fileName.c_str());
        throw ECachedStreamer("Could not open the cache file " + fileName + ": " + std::strerror(error));
    }
    try {
        const std::int64_t blockAlign =
            m_hasFormat ? reinterpret_cast<const WAVEFORMATEX*>(m_format.data())->nBlockAlign : 1;
        m_thread = std::make_shared<TCacheThread>(m_source, fileName, file, std::move(options), sourceSize, blockAlign);
        // From here on the catch block must not close the handle, because the thread's destructor
        // does.
        file = -1; // the thread owns it now
        m_thread->Start(m_thread);
    } catch (...) {
        if (file >= 0) ::close(file);
        ::close(m_readFile);
        ::unlink(fileName.c_str());
        m_thread.reset();
        throw ECachedStreamer("Could not start copying into the cache file " + fileName);
    }
}

// Terminate waits up to kReleaseWait and then may detach a thread that is still blocked in the
// source. The unlink removes only the name, and the thread closes its own handle.
TCachedStreamer::~TCachedStreamer()
{
    if (m_readFile >= 0) ::close(m_readFile);
    m_thread->Terminate(kReleaseWait);
    if (m_thread->State() != TCopyState::Failed) ::unlink(m_thread->FileName().c_str()); // a failed copy removed it
}

// Returns true if the copy ended within the bound, whether done or failed.
bool TCachedStreamer::WaitForCopy(std::chrono::milliseconds bound) const
{
    m_thread->WaitForEnd(bound);
    return m_thread->State() != TCopyState::Copying;
}

// Serves bytes from the cache file at m_position, which advances only by the bytes delivered. It
// returns S_OK for a full count or a short read after a finished copy, and the copy's error after
// a failure. It returns S_STREAMER_PENDING while copying and E_CACHE_WRITE_FAULT when fewer bytes
// are read back than the stretches claim.
HRESULT TCachedStreamer::Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept
{
    try {
        if (!bytesRead) return E_POINTER;
        *bytesRead = 0;
        if (count < 0) return E_INVALIDARG;
        if (count > 0 && !buffer) return E_POINTER;
        std::lock_guard guard(m_lock);
        const std::int64_t position = m_position.load();
        bool ended = false;
        // For example, a read of 4096 at 0 with 1000 bytes copied waits up to m_readWait. If
        // nothing more arrives, it delivers 1000 bytes and returns pending.
        const std::int64_t available = std::min(m_thread->WaitFor(position, count, m_readWait, ended), count);
        // The state is read only when ended is true, so it matches the flag WaitFor returned.
        const TCopyState state = ended ? m_thread->State() : TCopyState::Copying;
        std::int64_t got = 0;
        auto* out = static_cast<std::uint8_t*>(buffer);
        while (got < available) {
            const ssize_t n = ::pread(m_readFile, out + got, static_cast<std::size_t>(available - got), position + got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += n;
        }
        m_position.store(position + got);
        *bytesRead = got;
        // A full read returns S_OK even after a failed copy.
        if (got == count) return S_OK;
        if (got < available) return E_CACHE_WRITE_FAULT; // the cache file cannot be read back
        switch (state) {
        case TCopyState::Done:
            return S_OK;
        case TCopyState::Failed:
            return m_thread->Error();
        case TCopyState::Copying:
            break;
        }
        return S_STREAMER_PENDING;
    } catch (...) {
        return E_FAIL;
    }
}

// Any non-negative position is accepted, even past the end. The source itself is not moved; the
// position is only passed to the copy as a hint.
HRESULT TCachedStreamer::Seek(std::int64_t position, std::int64_t* newPosition) noexcept
{
    if (position < 0) return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    m_position.store(position);
    m_thread->Prefetch(position); // the copy sets off for there before the first read
    if (newPosition) *newPosition = position;
    return S_OK;
}

HRESULT TCachedStreamer::GetSize(std::int64_t* size) noexcept
{
    if (!size) return E_POINTER;
    const bool done = m_thread->State() == TCopyState::Done;
    *size = done ? m_thread->SourceSize() : std::max(m_thread->SourceSize(), m_thread->Extent());
    return S_OK;
}

HRESULT TCachedStreamer::GetPosition(std::int64_t* position) noexcept
{
    if (!position) return E_POINTER;
    std::lock_guard guard(m_lock);
    *position = m_position.load();
    return S_OK;
}

// The needed size is reported even when the buffer is missing or too small, so callers can query
// and then retry, as the constructor does.
HRESULT TCachedStreamer::GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept
{
    if (!m_hasFormat) return E_FAIL;
    if (!size) return E_POINTER;
    const auto needed = static_cast<std::int32_t>(m_format.size());
    const bool fits = format && *size >= needed;
    *size = needed;
    if (!fits) return com::E_STREAMER_BUFFER;
    std::memcpy(format, m_format.data(), m_format.size());
    return S_OK;
}

HRESULT TCachedStreamer::GetLength(std::int64_t* frames) noexcept
{
    if (!m_hasFormat) return E_FAIL;
    if (!frames) return E_POINTER;
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(m_format.data());
    std::int64_t size = 0;
    GetSize(&size);
    *frames = format->nBlockAlign ? size / format->nBlockAlign : 0;
    return S_OK;
}

HRESULT TCachedStreamer::SetLength(std::int64_t) noexcept
{
    return E_FAIL;
}

HRESULT TCachedStreamer::Reserved1(std::int32_t) noexcept
{
    // The result depends only on whether a format was captured.
    return m_hasFormat ? com::S_FALSE : E_FAIL;
}

HRESULT TCachedStreamer::Reserved2() noexcept
{
    return m_hasFormat ? S_OK : E_FAIL;
}

// Tests seeking by seeking to the current position, which leaves the source where it was. Returns
// false for null or when either call fails.
bool CanSeekInPlace(IInStreamer* source)
{
    if (!source) return false;
    std::int64_t position = 0;
    std::int64_t now = 0;
    return com::Succeeded(source->GetPosition(&position)) && com::Succeeded(source->Seek(position, &now));
}

com::TComPtr<IInStreamer> CreateCachedStreamer(IInStreamer* source, const TCacheOptions& options)
{
    // An exception from the constructor propagates to the caller.
    return com::TComPtr<IInStreamer>(
        com::MakeComObject<TCachedStreamer>(com::TComPtr<IInStreamer>(source), options).Get());
}

com::TComPtr<IInStreamer> CacheStreamerOrSource(IInStreamer* source, const TCacheOptions& options)
{
    try {
        return CreateCachedStreamer(source, options);
    } catch (...) {
        // Any failure to set up the cache falls back to reading the source directly.
        return com::TComPtr<IInStreamer>(source);
    }
}

} // namespace tornel::streams
