#pragma once
// A live stream of the main output to an Icecast 2 server, in MP3 or Ogg/Opus.
//
// The device's mixing callback only copies each block it renders into the output's stream tap (a
// lock-free ring); the stream's own thread reads the tap, encodes, and sends through libshout.
// Nothing here ever waits on the audio, and the audio never waits on the network: when the
// thread falls behind by more than the tap holds, the oldest sound is dropped.
//
// A connection that drops (or a server that cannot be reached) is tried again after 1, 2, 4 and
// then every 8 s; the state says so (lamp: connecting) and the log hears each change once. A
// server that refuses the user name or password says so once and is asked again no more often
// than every kRefusedRetryMs. The password is never written to the log or a message.
//
// The now-playing title goes to the server as an update of the mount's song through libshout;
// the Ogg stream's own comments carry the title it started with.
//
// Threads: Start, Stop, SetNowPlaying and the getters on the GUI thread; the work on the
// stream's thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tornel::platform::sound {
class TOutputTap;
}

namespace tornel::recording {

enum class TStreamFormat : std::int32_t
{
    Mp3 = 0,
    OggOpus = 1,
};

struct TStreamSettings
{
    std::string server = "127.0.0.1";
    std::uint16_t port = 8000;
    std::string mount = "/tornel";
    std::string user = "source";
    std::string password; // never logged
    TStreamFormat format = TStreamFormat::OggOpus;
    std::int32_t bitrateKbps = 128;
    std::string title = "Tornel"; // the stream's name
};

enum class TStreamState : std::int32_t
{
    Off = 0,
    Connecting = 1, // first connection, or again after a drop (lamp blinks)
    OnAir = 2,
    Refused = 3, // the server refused the login; asked again every kRefusedRetryMs
};

class TLiveStream
{
public:
    static constexpr std::int64_t kRefusedRetryMs = 5000;
    static constexpr std::int64_t kMaxBackOffMs = 8000;
    // tellUser: the user must read it (a refused login); otherwise it is for the log.
    using TLog = std::function<void(const std::string& text, bool tellUser)>;

    // log: what the user and the log hear (called on the stream's thread).
    explicit TLiveStream(TLog log);
    ~TLiveStream();
    TLiveStream(const TLiveStream&) = delete;
    TLiveStream& operator=(const TLiveStream&) = delete;

    // Starts streaming what tap receives (a running stream stops first). The tap must outlive
    // the stream.
    void Start(platform::sound::TOutputTap& tap, const TStreamSettings& settings);
    void Stop();
    bool Running() const { return m_thread.joinable(); }
    TStreamState State() const { return m_state.load(); }
    void SetNowPlaying(const std::string& text);
    // Connection attempts since Start.
    std::uint32_t Attempts() const { return m_attempts.load(); }

private:
    void Run();
    // Waits up to ms, reading and dropping what the tap holds; false when Stop was asked.
    bool Idle(std::int64_t ms);
    void SetState(TStreamState state);

    TLog m_log;
    TStreamSettings m_settings;
    platform::sound::TOutputTap* m_tap = nullptr;
    std::thread m_thread;
    std::mutex m_lock; // m_nowPlaying and the stop signal
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::string m_nowPlaying;
    std::atomic<TStreamState> m_state{TStreamState::Off};
    std::atomic<std::uint32_t> m_attempts{0};
};

} // namespace tornel::recording
