/*
 * Drives the graph manager. Open builds a TDecodeGraph, checks its native and converted formats
 * against the sink, and starts one decode thread that pulls PCM from the graph into the sink. The
 * caller's methods serialise on m_lock. The caller and the decode thread share the run state,
 * hold, seek target and parked flag under m_stateMutex, and m_stateChanged signals each change.
 * Seek and Stop raise the abort flag and hold, then wait for the thread to park between steps
 * before changing what it does. Failure texts are kept under their own mutex.
 */
#include "plugins/sinklet/StreamManager.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace tornel::plugins {

using com::E_FAIL;
using com::E_POINTER;
using com::S_FALSE;
using com::S_OK;

namespace {

// How long a caller waits for the decode thread to let go of the source. A read from a stalled
// network share is interrupted first, so this is only reached by a decoder that hangs.
constexpr auto kParkTimeout = std::chrono::seconds(5);

// Follows the interface's size rules: *size always receives the size needed, even for a null or
// short buffer, so the caller can retry. For example, "Rock" needs 5, and a given size of 4
// returns E_STREAMER_BUFFER with *size set to 5. On success the caller's found code is returned,
// which lets GetTag answer S_FALSE for an empty tag.
HRESULT CopyText(const std::string& text, char* buffer, std::int32_t* size, HRESULT found)
{
    if (!size) return E_POINTER;
    const auto needed = static_cast<std::int32_t>(std::min<std::size_t>(text.size() + 1, INT32_MAX));
    const std::int32_t given = *size;
    *size = needed;
    if (!buffer || given < needed) return com::E_STREAMER_BUFFER;
    std::memcpy(buffer, text.data(), static_cast<std::size_t>(needed - 1));
    buffer[needed - 1] = '\0';
    return found;
}

} // namespace

CStreamManager::CStreamManager() : m_sink(com::MakeComObject<CSinkFilter>(false)) {}

CStreamManager::~CStreamManager()
{
    // The thread is joined before the sink's callback is cleared, so no delivery is still running
    // when it is cleared.
    StopThread();
    m_sink->SetCallback(nullptr);
}

void CStreamManager::SetError(const std::string& text)
{
    std::lock_guard lock(m_errorMutex);
    m_errorText = text;
}

HRESULT CStreamManager::SetCallback(IAppHook* callback) noexcept
{
    std::lock_guard lock(m_lock);
    m_callback = com::TComPtr<IAppHook>(callback);
    return m_sink->SetCallback(callback);
}

HRESULT CStreamManager::Prepare() noexcept { return S_OK; }

HRESULT CStreamManager::Open(const char* fileName) noexcept
{
    if (!fileName) return E_POINTER;
    std::lock_guard lock(m_lock);
    try {
        // The old thread is joined and its graph destroyed before the new file opens, so no thread
        // still reads the graph being replaced.
        StopThread();
        m_graph.reset();
        m_blockAlign = 0;
        SetError({});

        // The graph reads m_abort, so its blocking reads can be cut short when Seek, Stop or
        // StopThread raise it.
        auto graph = std::make_unique<TDecodeGraph>(&m_abort);
        graph->OpenFile(fileName);

        // First connection: the decoder's own format, whatever it is.
        m_sink->SetAcceptAny(1);
        HRESULT hr = m_sink->CheckMediaType(graph->NativeType());
        m_sink->SetAcceptAny(0);
        if (com::Failed(hr)) {
            SetError("The audio of \"" + std::string(fileName) + "\" is not in a wave format");
            return hr;
        }
        // Second connection: through the converter, in exactly the format the callback wants.
        com::TComPtr<IAppParams> params = m_sink->Params();
        if (!params) {
            SetError("No output format was given");
            return E_FAIL;
        }
        // Tag 1 is PCM, the only output the converter is asked for here.
        if (params->GetFormatTag() != 1) {
            SetError("Only PCM output can be delivered");
            return E_FAIL;
        }
        const TMediaType type =
            graph->Configure(params->GetSampleRate(), params->GetChannels(), params->GetBitsPerSample());
        hr = m_sink->CheckMediaType(type);
        if (com::Failed(hr)) {
            SetError("The sink refuses the converted format");
            return hr;
        }
        // The block align turns the interface's byte positions into the graph's frames in GetSize
        // and Seek.
        m_blockAlign = type.wave.nBlockAlign;
        // The graph is stored only after both checks pass. After an early return or a throw,
        // m_graph stays empty and the later calls return E_FAIL.
        m_graph = std::move(graph);
        StartThread();
        return S_OK;
    } catch (const EGraphError& e) {
        SetError(e.what());
        return E_FAIL;
    } catch (...) {
        SetError("Could not open \"" + std::string(fileName) + "\"");
        return E_FAIL;
    }
}

HRESULT CStreamManager::GetSize(std::int64_t* bytes) noexcept
{
    if (!bytes) return E_POINTER;
    std::lock_guard lock(m_lock);
    *bytes = 0;
    if (!m_graph) return E_FAIL;
    *bytes = m_graph->LengthFrames() * m_blockAlign;
    return S_OK;
}

// The caller must hold m_stateMutex in lock. This asks the decode thread to stop at its next wait
// and waits up to kParkTimeout for it to report parked; a thread that has ended counts as parked.
// It returns false on timeout and leaves m_hold for the caller to clear.
bool CStreamManager::Park(std::unique_lock<std::mutex>& lock)
{
    m_hold = true;
    m_stateChanged.notify_all();
    return m_stateChanged.wait_for(lock, kParkTimeout, [&] { return m_parked || !m_thread.joinable(); });
}

HRESULT CStreamManager::Seek(std::int64_t* bytes) noexcept
{
    if (!bytes) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_graph || m_blockAlign <= 0) return E_FAIL;
    if (!m_graph->CanSeek()) {
        SetError("This source cannot seek");
        return E_FAIL; // the stream plays on where it was
    }
    const std::int64_t length = m_graph->LengthFrames();
    // The byte target is rounded down to a whole frame and kept within the length when one is
    // known. For example, 1000003 bytes at a block of 4 give frame 250000, reported back as
    // 1000000.
    std::int64_t frame = std::max<std::int64_t>(0, *bytes / m_blockAlign);
    if (length > 0) frame = std::min(frame, length);

    // The flush releases a callback blocked on a full queue and drops what is on its way.
    m_sink->BeginFlush();
    // The flush comes first so that a thread blocked in DeliverData can return and reach its wait
    // before Park times out.
    std::unique_lock state(m_stateMutex);
    m_abort = true;
    const bool parked = Park(state);
    m_abort = false;
    // The target is stored only once the thread is parked, and clearing m_ended lets a finished
    // song play again from it.
    if (parked) {
        m_seekFrame = frame;
        m_ended = false;
    }
    // The state mutex is released around EndFlush, which calls into the callback.
    state.unlock();
    m_sink->EndFlush();
    state.lock();
    // Hold is released only after the flush has ended, so the first buffer after the seek is not
    // dropped as flushed.
    m_hold = false;
    m_stateChanged.notify_all();
    if (!parked) {
        SetError("The decoder did not respond to a seek");
        return E_FAIL;
    }
    *bytes = frame * m_blockAlign;
    return S_OK;
}

HRESULT CStreamManager::Run() noexcept { return SetRunState(TRunState::Running); }

HRESULT CStreamManager::Pause() noexcept { return SetRunState(TRunState::Paused); }

HRESULT CStreamManager::SetRunState(TRunState runState) noexcept
{
    std::lock_guard lock(m_lock);
    if (!m_graph) return E_FAIL;
    std::lock_guard state(m_stateMutex);
    m_state = runState;
    m_stateChanged.notify_all();
    return S_OK;
}

HRESULT CStreamManager::Stop() noexcept
{
    std::lock_guard lock(m_lock);
    if (!m_graph) return S_FALSE;
    std::unique_lock state(m_stateMutex);
    // Once parked, the thread stays idle because the state is Stopped; Run resumes decoding from
    // where it left off.
    m_state = TRunState::Stopped;
    m_abort = true;
    const bool parked = Park(state);
    m_abort = false;
    m_hold = false;
    m_stateChanged.notify_all();
    return parked ? S_OK : E_FAIL;
}

void CStreamManager::StartThread()
{
    {
        std::lock_guard state(m_stateMutex);
        // The thread starts Stopped and marked parked, so nothing is decoded until Run or a seek,
        // and a Seek made before the thread first waits finds it parked at once.
        m_state = TRunState::Stopped;
        m_quit = m_hold = m_ended = false;
        m_parked = true;
        m_seekFrame.reset();
    }
    m_thread = std::thread([this] { DecodeLoop(); });
}

void CStreamManager::StopThread()
{
    if (!m_thread.joinable()) return;
    {
        std::lock_guard state(m_stateMutex);
        // m_quit makes the loop return at its next wait. Abort cuts short a blocking read, and the
        // flush frees a blocked DeliverData, so the join can finish.
        m_quit = true;
        m_abort = true;
        m_stateChanged.notify_all();
    }
    // Releases a callback that may be blocked waiting for its consumer.
    m_sink->BeginFlush();
    m_thread.join();
    m_sink->EndFlush();
    // Abort is cleared so the next graph does not start already aborted.
    m_abort = false;
}

void CStreamManager::DecodeLoop()
{
    std::vector<std::uint8_t> chunk;
    // Starts true and is set again after each seek, so the first non-empty buffer after the start
    // or a seek goes out as a discontinuity.
    bool discontinuity = true;
    for (;;) {
        std::optional<std::int64_t> seek;
        {
            std::unique_lock state(m_stateMutex);
            m_parked = true;
            m_stateChanged.notify_all();
            // The thread waits without hold for a quit, a pending seek, or Running with the song
            // not ended; a seek is handled before any further decoding.
            m_stateChanged.wait(state, [&] {
                return m_quit || (!m_hold && (m_seekFrame || (m_state == TRunState::Running && !m_ended)));
            });
            if (m_quit) return;
            m_parked = false;
            seek = std::exchange(m_seekFrame, std::nullopt);
        }
        if (seek) {
            try {
                m_graph->Seek(*seek);
                discontinuity = true;
            } catch (const std::exception& e) {
                SetError(e.what());
                // A failed seek ends the stream with an error delivery; m_ended then keeps the
                // thread waiting until another seek arrives.
                m_sink->EndOfStream(E_FAIL);
                std::lock_guard state(m_stateMutex);
                m_ended = true;
            }
            continue;
        }

        TDecodeGraph::TStep step;
        try {
            step = m_graph->Next(chunk);
        } catch (const std::exception& e) {
            SetError(e.what());
            // An exception from Next is handled like a source failure, with its message as the
            // error text.
            step = TDecodeGraph::TStep::Failed;
        }
        switch (step) {
        case TDecodeGraph::TStep::Data:
            if (!chunk.empty()) {
                m_sink->Receive(chunk.data(), static_cast<std::int32_t>(chunk.size()), discontinuity);
                discontinuity = false;
            }
            break;
        case TDecodeGraph::TStep::End:
        case TDecodeGraph::TStep::Failed: {
            const bool failed = step == TDecodeGraph::TStep::Failed;
            if (failed && !m_graph->ErrorText().empty()) SetError(m_graph->ErrorText());
            m_sink->EndOfStream(failed ? E_FAIL : S_OK);
            std::lock_guard state(m_stateMutex);
            // After an end or a failure the loop waits for a seek, a stop or a quit instead of
            // calling Next again.
            m_ended = true;
            break;
        }
        case TDecodeGraph::TStep::Interrupted:
            // An interrupted read is dropped, and the loop returns to its wait, where hold or quit
            // take effect.
            break;
        }
    }
}

HRESULT CStreamManager::GetTag(const char* name, char* buffer, std::int32_t* size) noexcept
{
    if (!name || !size) return E_POINTER;
    try {
        std::lock_guard lock(m_lock);
        if (!m_graph) return E_FAIL;
        bool known = false;
        const std::string value = m_graph->Tag(name, &known);
        // A name the graph does not know is E_STREAMER_FORMAT; a known but absent tag gives
        // S_FALSE with empty text and size 1.
        if (!known) return com::E_STREAMER_FORMAT;
        return CopyText(value, buffer, size, value.empty() ? S_FALSE : S_OK);
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CStreamManager::GetErrorText(char* buffer, std::int32_t* size) noexcept
{
    try {
        // Only m_errorMutex is taken, not m_lock, so this answers even while Open or Seek holds
        // m_lock.
        std::lock_guard lock(m_errorMutex);
        return CopyText(m_errorText, buffer, size, S_OK);
    } catch (...) {
        return E_FAIL;
    }
}

} // namespace tornel::plugins
