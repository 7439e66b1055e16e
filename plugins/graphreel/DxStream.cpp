/*
 * Runs the handoff between the graph manager's decode thread and the reader. The hook forwards
 * callbacks to Deliver, which queues PCM in the FIFO and then pauses while the queue is too full;
 * to End, which marks the end or a failure; and to Flush. Read waits a bounded time for enough
 * bytes and copies them out. Seek repositions the manager, waits for the flush to finish, then
 * skips decoded bytes up to the target. m_dropping makes Deliver discard data and stop waiting. It
 * is set from construction until just before Run, during a flush, and on stop. The two auto-reset
 * events m_data and m_space wake each side, and both sides also poll with timeouts.
 */
#include "plugins/graphreel/DxStream.h"

#include <algorithm>
#include <thread>

#include "platform/com/ComCreate.h"

namespace tornel::plugins {

using com::E_FAIL;
using com::S_OK;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {
// Read and Skip also wake the producer when the queue drops below this.
constexpr std::size_t kLowWater = 4096;           // the producer pauses above this (or the read's need)
constexpr auto kReadWait = milliseconds(2000);    // longest a read waits for data
constexpr auto kDataPoll = milliseconds(10);
constexpr auto kSpacePoll = milliseconds(100);    // a paused producer re-checks the flush this often
constexpr auto kFlushWait = milliseconds(2000);
} // namespace

// The flag is set under the mutex, and the notify comes after the lock is released.
void TEvent::Set()
{
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
    }
    m_cv.notify_one();
}

bool TEvent::Wait(milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate catches a Set that came before this Wait and ignores spurious wakeups.
    // Clearing the flag means one Set releases at most one waiter.
    if (!m_cv.wait_for(lock, timeout, [&] { return m_set; })) return false;
    m_set = false;
    return true;
}

HRESULT TDxProcHook::DeliverData(const void* data, std::int32_t length, std::int32_t kind) noexcept
{
    // m_owner is null after Detach, so callbacks arriving after StopGraph answer S_FALSE without
    // reaching the stream.
    TDxStream* owner = m_owner.load();
    if (!owner) return com::S_FALSE;
    try {
        switch (kind) {
        case kDeliverData:
        // Data after a discontinuity is queued like any other data. Null or empty deliveries are
        // ignored.
        case kDeliverDiscontinuity:
            if (data && length > 0) owner->Deliver(data, length);
            break;
        case kDeliverEndOfStream: owner->End(false); break;
        case kDeliverError: owner->End(true); break;
        default: break;
        }
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

// Following the COM convention, the out pointer is given its own reference with AddRef.
HRESULT TDxProcHook::GetParams(IAppParams** params) noexcept
{
    if (!params) return com::E_POINTER;
    *params = nullptr;
    TDxStream* owner = m_owner.load();
    if (!owner) return E_FAIL;
    *params = owner->ParamsInterface();
    (*params)->AddRef();
    return S_OK;
}

HRESULT TDxProcHook::SetFlushing(std::int32_t flag) noexcept
{
    if (TDxStream* owner = m_owner.load()) owner->Flush(flag != 0);
    return S_OK;
}

// Each failure after the manager is created calls StopGraph before throwing, because the
// destructor does not run when a constructor throws.
TDxStream::TDxStream(const char* fileName, const WAVEFORMATEX* format)
{
    if (format)
        m_params = com::MakeComObject<TStdAppParams>(static_cast<std::int32_t>(format->nSamplesPerSec),
                                                     format->nChannels, format->wBitsPerSample);
    else
        m_params = com::MakeComObject<TStdAppParams>(44100, 2, 16);

    HRESULT hr = com::CoCreateInstance(CLSID_DXStreamManager, nullptr, IAppStreamManager::IID, m_manager.PutVoid());
    if (com::Failed(hr)) throw EDxError(hr, "The decoding library is not available (" + com::ResultText(hr) + ")");
    m_hook = com::MakeComObject<TDxProcHook>(this);
    m_manager->SetCallback(m_hook.Get());
    m_manager->Prepare();

    hr = m_manager->Open(fileName);
    if (com::Failed(hr)) {
        // The message is read before StopGraph, which drops the manager that the text comes from.
        std::string text = ErrorText();
        StopGraph();
        throw EDxError(hr, text.empty() ? "Could not open \"" + std::string(fileName) + "\"" : text);
    }
    hr = m_manager->GetSize(&m_size);
    if (com::Failed(hr)) {
        StopGraph();
        throw EDxError(hr, "Could not learn the length of \"" + std::string(fileName) + "\"");
    }
    // Start.
    m_dropping = 0;
    // Dropping is switched off and the events and end mark are reset only now, just before Run, so
    // the first deliveries are queued rather than discarded.
    m_space.Set();
    m_endOfStream = false;
    hr = m_manager->Run();
    if (com::Failed(hr)) {
        StopGraph();
        throw EDxError(hr, "Could not start decoding \"" + std::string(fileName) + "\"");
    }
}

TDxStream::~TDxStream() { StopGraph(); }

void TDxStream::StopGraph()
{
    // These are set first so that a producer paused in Deliver leaves its wait before Stop. Detach
    // comes after unhooking, so any later callback finds no owner.
    m_dropping = 1;
    m_space.Set();
    if (m_manager) {
        m_manager->Stop();
        m_manager->SetCallback(nullptr);
        m_manager = nullptr; // the last release joins the decode thread
    }
    if (m_hook) m_hook->Detach();
    m_fifo.Clear();
}

// The producer pauses above the larger of kLowWater and m_wanted. A reader waiting for 65536 bytes
// therefore lets the queue fill to 65536 instead of stalling at 4096. Since the test is "greater
// than", one delivery may push the queue past the limit.
void TDxStream::Deliver(const void* data, std::int32_t length)
{
    ++m_producers;
    if (m_dropping.load()) {
        --m_producers;
        return;
    }
    // New data withdraws an earlier end mark.
    m_endOfStream = false;
    m_fifo.Write(data, static_cast<std::size_t>(length));
    m_data.Set();
    // Back-pressure: wait for the reader to make room. A flush (seek, stop) releases the wait.
    while (!m_dropping.load() &&
           m_fifo.Size() > std::max<std::size_t>(kLowWater, static_cast<std::size_t>(m_wanted.load())))
        m_space.Wait(kSpacePoll);
    --m_producers;
}

void TDxStream::End(bool failed)
{
    // m_failed is stored before m_endOfStream, so a reader that sees the end also sees whether it
    // failed.
    m_failed = failed;
    m_endOfStream = true;
    m_data.Set();
}

void TDxStream::Flush(bool on)
{
    m_flushing = on ? 1 : 0;
    if (on) {
        m_dropping = 1;
        m_space.Set();
        m_fifo.Clear();
    } else {
        // The graph delivers nothing while it ends a flush: what a delivery racing with the start
        // of the flush queued belongs to the old position, and so does an end it reported.
        m_fifo.Clear();
        // These are reset so that an end reported during the flush does not end reads at the new
        // position.
        m_endOfStream = false;
        m_failed = false;
        m_dropping = 0;
        m_space.Set();
    }
}

// m_wanted is published so that the producer keeps filling past kLowWater. Each round wakes a
// paused producer and then waits up to 10 ms for data. The wait stops once count bytes are queued,
// the stream ends, or 2 s pass; the caller then takes whatever is queued, which can be a short
// read.
void TDxStream::WaitForData(std::int64_t count)
{
    m_wanted = count;
    const auto deadline = Clock::now() + kReadWait;
    while (static_cast<std::int64_t>(m_fifo.Size()) < count && !m_endOfStream.load()) {
        if (Clock::now() >= deadline) break;
        m_space.Set();
        m_data.Wait(kDataPoll);
    }
    m_wanted = 0;
}

HRESULT TDxStream::Read(void* buffer, std::int64_t count, std::int64_t* bytesRead)
{
    std::lock_guard lock(m_lock);
    *bytesRead = 0;
    WaitForData(count);
    const std::size_t copied = m_fifo.Read(buffer, static_cast<std::size_t>(count));
    if (m_fifo.Size() < kLowWater) m_space.Set();
    *bytesRead = static_cast<std::int64_t>(copied);
    // Data queued before a break is handed out with S_OK first. E_FAIL comes only when nothing is
    // left and the end was a failure.
    if (copied == 0 && m_endOfStream.load() && m_failed.load()) return E_FAIL;
    return S_OK;
}

// Discards count decoded bytes. The outer deadline is checked only between rounds, each of which
// can wait up to 2 s itself. A shortfall is not reported.
void TDxStream::Skip(std::int64_t count)
{
    const auto deadline = Clock::now() + kReadWait;
    while (count > 0 && Clock::now() < deadline) {
        WaitForData(count);
        const std::size_t removed = m_fifo.Remove(static_cast<std::size_t>(count));
        count -= static_cast<std::int64_t>(removed);
        if (m_fifo.Size() < kLowWater) m_space.Set();
        // An ended stream with nothing left to remove stops the loop early.
        if (removed == 0 && m_endOfStream.load()) break;
    }
}

HRESULT TDxStream::Seek(std::int64_t target)
{
    std::lock_guard lock(m_lock);
    std::int64_t reached = target;
    // The manager may land before the target and reports where it landed in reached.
    const HRESULT hr = m_manager->Seek(&reached);
    if (com::Failed(hr)) return E_FAIL;
    // Flush(false) clears the queue, so skipping before the flush ends would count bytes that are
    // then thrown away.
    const auto deadline = Clock::now() + kFlushWait;
    while (m_flushing.load() && Clock::now() < deadline) std::this_thread::yield();
    // Example: target 100000 reached at 98304 discards 1696 bytes of decoded PCM.
    if (reached < target) Skip(target - reached);
    return S_OK;
}

std::string TDxStream::Tag(const char* name, bool* known)
{
    *known = false;
    com::TComPtr<IAppStreamInfo> info = m_manager.As<IAppStreamInfo>();
    if (!info) return {};
    std::int32_t size = 0;
    HRESULT hr = info->GetTag(name, nullptr, &size);
    // The first call passes no buffer. E_STREAMER_FORMAT means an unknown name; any other answer
    // means the name is known.
    if (hr == com::E_STREAMER_FORMAT) return {};
    *known = true;
    // size counts the NUL, so a size of 1 or less is an empty tag.
    if (hr != com::E_STREAMER_BUFFER || size <= 1) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    if (com::Failed(info->GetTag(name, text.data(), &size))) return {};
    // The NUL is dropped: "Rock" arrives with size 5 and leaves as 4 characters.
    text.resize(static_cast<std::size_t>(size - 1));
    return text;
}

// The same two-call pattern as Tag. Any failure, or an empty message, answers an empty string.
std::string TDxStream::ErrorText()
{
    com::TComPtr<IAppStreamInfo> info = m_manager.As<IAppStreamInfo>();
    if (!info) return {};
    std::int32_t size = 0;
    if (info->GetErrorText(nullptr, &size) != com::E_STREAMER_BUFFER || size <= 1) return {};
    std::string text(static_cast<std::size_t>(size), '\0');
    if (com::Failed(info->GetErrorText(text.data(), &size))) return {};
    text.resize(static_cast<std::size_t>(size - 1));
    return text;
}

} // namespace tornel::plugins
