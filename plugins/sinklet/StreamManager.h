#pragma once
// The graph manager ("DX Stream Manager"): owns a decoding graph that ends in the sink filter,
// and runs it on a decode thread of its own that hands PCM to the callback.
//
// Threads: the IAppStreamManager methods come from the user's thread and are serialised by the
// manager lock. The decode thread takes no caller lock; the caller parks it (seek, stop) through
// m_state under m_stateMutex, and every wait for it is bounded.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "plugins/sinklet/DecodeGraph.h"

namespace tornel::plugins {

class CStreamManager final : public com::TComObject<IAppStreamManager, IAppStreamInfo>
{
public:
    CStreamManager();
    ~CStreamManager() override;

    HRESULT SetCallback(IAppHook* callback) noexcept override;
    HRESULT Prepare() noexcept override;
    HRESULT Open(const char* fileName) noexcept override;
    HRESULT GetSize(std::int64_t* bytes) noexcept override;
    HRESULT Seek(std::int64_t* bytes) noexcept override;
    HRESULT Run() noexcept override;
    HRESULT Pause() noexcept override;
    HRESULT Stop() noexcept override;

    HRESULT GetTag(const char* name, char* buffer, std::int32_t* size) noexcept override;
    HRESULT GetErrorText(char* buffer, std::int32_t* size) noexcept override;

private:
    enum class TRunState
    {
        Stopped,
        Paused,
        Running
    };

    // Run and Pause: the decode thread is told the new state.
    HRESULT SetRunState(TRunState runState) noexcept;
    void StartThread();
    void StopThread();
    void DecodeLoop();
    // Asks the decode thread to park and waits for it (bounded); false when it did not.
    bool Park(std::unique_lock<std::mutex>& lock);
    void SetError(const std::string& text);

    std::mutex m_lock; // the manager lock
    com::TComPtr<CSinkFilter> m_sink;
    com::TComPtr<IAppHook> m_callback;
    std::unique_ptr<TDecodeGraph> m_graph;
    std::int32_t m_blockAlign = 0;

    std::thread m_thread;
    std::mutex m_stateMutex; // run state shared with the decode thread
    std::condition_variable m_stateChanged;
    TRunState m_state = TRunState::Stopped;
    bool m_quit = false;
    bool m_hold = false;   // the caller wants the decode thread parked
    bool m_parked = true;  // the decode thread waits and touches nothing
    bool m_ended = false;  // the end (or failure) was delivered; wait for a seek
    std::optional<std::int64_t> m_seekFrame;
    std::atomic<bool> m_abort{false}; // interrupts a blocking read of the source

    std::mutex m_errorMutex;
    std::string m_errorText;
};

} // namespace tornel::plugins
