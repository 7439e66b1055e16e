#pragma once
// The cached streamer: a slow or unseekable source (a download, a CD track, a decoder that
// blocks for seconds) is copied whole by a copy thread into a ".pcm" cache file, and the deck
// reads and seeks in that file.
//
// The copy follows the reader: a read where nothing is copied yet (the DJ set the position far
// into a song that is still being copied) sends the copy there, when the source can seek, and
// the stretches left behind are filled once the source has been copied to its end. A source
// that cannot seek is copied from start to end, and a read beyond the copy waits for it.
//
// Reads wait for the copy only for a short bound (never for the whole copy); when the copy has
// not got far enough they deliver what is there and answer S_STREAMER_PENDING, which tells the
// reader that this is a stall, not the end of the song. A copy that fails (disk full, write
// error) stops, removes its file and answers its error to every read past the copied data.
//
// Threads: the copy thread is the only one that touches the source once copying has begun.
// Read, Seek and GetPosition may come from any thread and are serialised by the streamer's own
// lock; the copied stretches are guarded by the copy thread's lock.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::streams {

// Results a read answers once the copy has failed (as the platform numbers them).
inline constexpr HRESULT E_CACHE_DISK_FULL = com::MakeFailure(0x80070070u);
inline constexpr HRESULT E_CACHE_WRITE_FAULT = com::MakeFailure(0x8007001Du);

// Raised when a cached streamer cannot be made; the deck then plays the source uncached.
class ECachedStreamer : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TCacheOptions
{
    // Folder of the cache file; when empty or missing, the user's cache folder.
    std::string folder;
    // Free space below which no copy starts and a running copy stops (bytes).
    std::int64_t minFreeBytes = 41943040;
    // Longest time a read waits for the copy to get far enough.
    std::chrono::milliseconds readWait{50};
    // Free bytes of the file system holding a folder, −1 when unknown; statvfs when empty.
    std::function<std::int64_t(const std::string& folder)> freeSpace;
};

// Total and free bytes of the file system holding path; −1 each and false when unknown.
bool FreeDiskSpace(const std::string& path, double& total, double& free);

enum class TCopyState
{
    Copying,
    Done,  // the source ended
    Failed // the copy stopped on an error; the file is gone
};

// The copy thread with everything it owns. It outlives the streamer when the source is blocked
// at release time, finishing on its own as soon as the source returns.
class TCacheThread
{
public:
    static constexpr std::int64_t kBufferBytes = 32768;

    // blockAlign: the source's frame size; a jump of the copy lands on a whole frame.
    TCacheThread(com::TComPtr<IInStreamer> source, std::string fileName, int fileHandle, TCacheOptions options,
                 std::int64_t sourceSize, std::int64_t blockAlign);
    ~TCacheThread();

    void Start(std::shared_ptr<TCacheThread> self);
    // Asks the thread to stop; waits up to bound for it to end.
    void Terminate(std::chrono::milliseconds bound);

    // Bytes copied from the start without a gap.
    std::int64_t Copied() const;
    // Bytes copied from position on without a gap (0 when position is not copied).
    std::int64_t Available(std::int64_t position) const;
    // The end of the furthest copied stretch.
    std::int64_t Extent() const;
    TCopyState State() const { return m_state.load(std::memory_order_acquire); }
    HRESULT Error() const;
    std::string ErrorText() const;
    std::int64_t SourceSize() const { return m_sourceSize.load(std::memory_order_acquire); }
    const std::string& FileName() const { return m_fileName; }

    // Waits until count bytes from position are copied, the copy ends or bound passes; a
    // position the copy is not heading for sends it there first. Answers the bytes copied from
    // position on, and in ended whether the copy had ended then (the count is then final).
    std::int64_t WaitFor(std::int64_t position, std::int64_t count, std::chrono::milliseconds bound, bool& ended);
    // Waits up to bound for the copy to end.
    void WaitForEnd(std::chrono::milliseconds bound);
    // Sends the copy to position, unless that is copied already; does not wait.
    void Prefetch(std::int64_t position);

private:
    void Run();
    void Fail(HRESULT error, std::string text);
    void Finish(TCopyState state);
    bool WriteAll(const std::uint8_t* data, std::int64_t bytes, std::int64_t offset, int& error);
    // Moves the source to target and at to where it landed; false when the source cannot seek.
    bool MoveSource(std::int64_t target, std::int64_t& at);
    // Where the copy goes next from at: to a reader waiting elsewhere, straight on past a
    // stretch already copied, or (once the source has ended) to the first gap. -1: nothing is
    // left to copy.
    std::int64_t NextCopyPoint(std::int64_t at);
    // Copied stretches, under m_lock.
    std::int64_t AvailableLocked(std::int64_t position) const;
    void AddStretch(std::int64_t start, std::int64_t end);

    com::TComPtr<IInStreamer> m_source;
    const std::string m_fileName;
    int m_file; // write handle, holding the file's lock while copying
    const TCacheOptions m_options;
    std::vector<std::uint8_t> m_buffer;
    std::thread m_thread;

    const std::int64_t m_blockAlign;
    bool m_seekable = true;                 // copy thread only
    std::atomic<std::int64_t> m_wanted{-1}; // where a reader waits for the copy
    std::atomic<std::int64_t> m_sourceEnd{-1};
    std::atomic<std::int64_t> m_sourceSize;
    std::atomic<TCopyState> m_state{TCopyState::Copying};
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_ended{false};

    mutable std::mutex m_lock; // guards the error, the stretches and the condition below
    std::condition_variable m_progress;
    std::map<std::int64_t, std::int64_t> m_stretches; // start -> end of each copied stretch
    HRESULT m_error = com::S_OK;
    std::string m_errorText;
};

class TCachedStreamer final : public com::TComObject<IInStreamer, IStreamerFormat>
{
public:
    // Starts copying source into a new cache file; raises ECachedStreamer when it cannot.
    TCachedStreamer(com::TComPtr<IInStreamer> source, TCacheOptions options = {});
    ~TCachedStreamer() override;

    HRESULT Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept override;
    HRESULT Seek(std::int64_t position, std::int64_t* newPosition) noexcept override;
    HRESULT GetSize(std::int64_t* size) noexcept override;
    HRESULT GetPosition(std::int64_t* position) noexcept override;

    HRESULT GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept override;
    HRESULT GetLength(std::int64_t* frames) noexcept override;
    HRESULT SetLength(std::int64_t frames) noexcept override;
    HRESULT Reserved1(std::int32_t value) noexcept override;
    HRESULT Reserved2() noexcept override;

    const std::string& FileName() const { return m_thread->FileName(); }
    TCopyState State() const { return m_thread->State(); }
    // The copy's error and its text for the user (empty while there is none).
    HRESULT CopyError() const { return m_thread->Error(); }
    std::string CopyErrorText() const { return m_thread->ErrorText(); }
    // Waits up to bound for the copy to end (for tests and shutdown).
    bool WaitForCopy(std::chrono::milliseconds bound) const;

private:
    com::TComPtr<IInStreamer> m_source;
    std::shared_ptr<TCacheThread> m_thread;
    int m_readFile = -1;
    std::chrono::milliseconds m_readWait;
    std::vector<std::uint8_t> m_format; // the source's format record; empty when it has none
    bool m_hasFormat = false;
    std::mutex m_lock;
    std::atomic<std::int64_t> m_position{0};
};

// True when the source reports its position and seeks back to it (both succeeding). A deck
// caches a source that cannot, whatever the active-cache setting says.
bool CanSeekInPlace(IInStreamer* source);

// Wraps source in a cached streamer; raises ECachedStreamer when that cannot be done.
com::TComPtr<IInStreamer> CreateCachedStreamer(IInStreamer* source, const TCacheOptions& options = {});
// The deck's form: the cached streamer, or the source itself when no cache can be made.
com::TComPtr<IInStreamer> CacheStreamerOrSource(IInStreamer* source, const TCacheOptions& options = {});

} // namespace tornel::streams
