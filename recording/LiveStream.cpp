/*
 * Runs a live stream on its own thread. Run connects to an Icecast server through libshout, then
 * feeds the tap's 16-bit stereo sound to a TEncodedWriter whose byte sink is shout_send, and after
 * a failed connection or send it waits and connects again. Start and Stop own the thread and the
 * tap's running. The thread and the GUI share m_stopping and m_nowPlaying under m_lock, and m_wake
 * cuts any wait short when Stop is asked. While off the air, Idle keeps draining the tap, so sound
 * that could not be sent is thrown away rather than sent late.
 */
#include "recording/LiveStream.h"

#include <pthread.h>
#include <shout/shout.h>

#include <csignal>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/formats/WaveFormats.h"
#include "platform/sound/OutputTap.h"
#include "recording/EncodedWriter.h"

namespace tornel::recording {

namespace {

// After failures the waits double from this value: 1, 2, 4 s, then 8 s at kMaxBackOffMs.
constexpr std::int64_t kFirstBackOffMs = 1000;
// How often the thread looks at the tap while on air.
constexpr auto kPollInterval = std::chrono::milliseconds(20);

struct TShoutLibrary
{
    // libshout is set up once, on first use, and shut down when static objects are destroyed at
    // exit.
    TShoutLibrary() { shout_init(); }
    ~TShoutLibrary() { shout_shutdown(); }
};

void UseShout()
{
    // A function-local static, so the first call from any thread initialises it exactly once.
    static TShoutLibrary library;
}

struct TShoutFree
{
    void operator()(shout_t* shout) const
    {
        // Closes the connection before freeing the handle; unique_ptr never calls this for a null
        // handle.
        shout_close(shout);
        shout_free(shout);
    }
};
using TShout = std::unique_ptr<shout_t, TShoutFree>;

std::string Where(const TStreamSettings& s)
{
    // E.g. server "radio", port 8000 and mount "live" give "radio:8000/live"; neither user nor
    // password is part of the text, so it can go to the log.
    return s.server + ":" + std::to_string(s.port) + (s.mount.starts_with("/") ? "" : "/") + s.mount;
}

} // namespace

TLiveStream::TLiveStream(TLog log) : m_log(std::move(log)) {}

TLiveStream::~TLiveStream() { Stop(); }

void TLiveStream::Start(platform::sound::TOutputTap& tap, const TStreamSettings& settings)
{
    // A running thread is joined first, so at most one thread reads the tap.
    Stop();
    UseShout();
    m_settings = settings;
    if (!m_settings.mount.starts_with("/")) m_settings.mount = "/" + m_settings.mount;
    m_tap = &tap;
    {
        std::lock_guard lock(m_lock);
        // Reset before the new thread exists; otherwise the flag left by an earlier Stop would end
        // the new thread at once.
        m_stopping = false;
    }
    m_attempts = 0;
    m_tap->Start(false);
    SetState(TStreamState::Connecting);
    m_thread = std::thread([this] { Run(); });
}

void TLiveStream::Stop()
{
    // With no thread running, Stop does nothing, which makes a second call and the destructor's
    // call harmless.
    if (!m_thread.joinable()) return;
    {
        std::lock_guard lock(m_lock);
        // Set under the lock, so a waiter cannot miss it between checking its predicate and
        // starting to wait.
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined before the tap stops, so the thread never reads a stopped tap.
    m_thread.join();
    if (m_tap) m_tap->Stop();
    SetState(TStreamState::Off);
}

void TLiveStream::SetNowPlaying(const std::string& text)
{
    std::lock_guard lock(m_lock);
    m_nowPlaying = text;
}

void TLiveStream::SetState(TStreamState state) { m_state.store(state); }

bool TLiveStream::Idle(std::int64_t ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<std::int16_t> drop(4096 * 2);
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            // Waits in slices of at most 100 ms (five poll intervals) and drains the tap after
            // each, so its ring does not fill with old sound; answers false as soon as Stop is
            // asked.
            if (m_wake.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + kPollInterval * 5),
                                  [this] { return m_stopping; }))
                return false;
        }
        // Off the air, the sound of the moment is not kept for later.
        while (m_tap->Read(drop.data(), 4096) > 0) {
        }
        if (std::chrono::steady_clock::now() >= until) return true;
    }
}

void TLiveStream::Run()
{
    // A server that goes away must fail the send, not end the program: this thread takes no
    // SIGPIPE (the send answers EPIPE instead).
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    const TStreamSettings& s = m_settings;
    const std::string where = Where(s);
    std::int64_t backOff = kFirstBackOffMs;
    std::string lastProblem;
    bool wasOnAir = false;
    WAVEFORMATEX pcm{};
    engine::FillPcmFormat(m_tap->Rate(), 16, 2, pcm);
    // The bit rate goes in as the quality, which MP3 (32 to 320) and Opus (6 to 510) both read as
    // kbit/s.
    const TEncoding encoding{s.format == TStreamFormat::Mp3 ? TEncodedFormat::Mp3 : TEncodedFormat::Opus,
                             s.bitrateKbps};
    std::vector<std::int16_t> block(4096 * 2);

    for (;;) {
        {
            std::lock_guard lock(m_lock);
            if (m_stopping) break;
        }
        ++m_attempts;
        TShout shout(shout_new());
        if (!shout) {
            // shout_new failed: wait with the current back-off and try again.
            if (!Idle(backOff)) break;
            continue;
        }
        shout_set_host(shout.get(), s.server.c_str());
        shout_set_port(shout.get(), s.port);
        shout_set_protocol(shout.get(), SHOUT_PROTOCOL_HTTP);
        shout_set_tls(shout.get(), SHOUT_TLS_DISABLED);
        shout_set_user(shout.get(), s.user.c_str());
        shout_set_password(shout.get(), s.password.c_str());
        shout_set_mount(shout.get(), s.mount.c_str());
        shout_set_content_format(shout.get(), s.format == TStreamFormat::Mp3 ? SHOUT_FORMAT_MP3 : SHOUT_FORMAT_OGG,
                                 SHOUT_USAGE_AUDIO, nullptr);
        shout_set_meta(shout.get(), SHOUT_META_NAME, s.title.c_str());
        shout_set_audio_info(shout.get(), SHOUT_AI_BITRATE, std::to_string(s.bitrateKbps).c_str());
        const int opened = shout_open(shout.get());
        if (opened != SHOUTERR_SUCCESS && opened != SHOUTERR_CONNECTED) {
            std::string problem;
            std::int64_t wait = backOff;
            if (opened == SHOUTERR_NOLOGIN) {
                problem = "The streaming server " + where +
                          " refused the user name or password. Check them in SETUP; Tornel keeps asking every " +
                          std::to_string(kRefusedRetryMs / 1000) + " s.";
                SetState(TStreamState::Refused);
                // A refused login waits at least kRefusedRetryMs and leaves the back-off as it is.
                wait = std::max(wait, kRefusedRetryMs);
            } else {
                problem = "The streaming server " + where + " cannot be reached (" + shout_get_error(shout.get()) +
                          "). Tornel keeps trying.";
                SetState(TStreamState::Connecting);
                // The wait uses the back-off from before this doubling, so the waits run 1, 2, 4,
                // 8, 8 s.
                backOff = std::min(backOff * 2, kMaxBackOffMs);
            }
            // Each new problem is logged once, and only a refused login is for the user. The
            // unreachable text carries libshout's error, so a different error is logged again.
            if (problem != lastProblem) m_log(problem, opened == SHOUTERR_NOLOGIN);
            lastProblem = problem;
            shout.reset();
            if (!Idle(wait)) break;
            continue;
        }

        m_log((wasOnAir ? "The stream is back on the air: " : "Streaming to ") + where + ".", false);
        lastProblem.clear();
        // A good connection resets the back-off, so the next drop waits 1 s again.
        backOff = kFirstBackOffMs;
        wasOnAir = true;
        SetState(TStreamState::OnAir);

        std::string sentTitle;
        {
            std::lock_guard lock(m_lock);
            sentTitle = m_nowPlaying;
        }
        shout_t* raw = shout.get();
        // Each writer sends its encoded bytes straight to the connection; a failed send makes
        // Write answer false, which ends this connection. The tags take the stream's name when
        // nothing is playing.
        auto open = [&](const std::string& title) {
            const TTakeTags tags{title.empty() ? s.title : title, {}};
            return com::MakeComObject<TEncodedWriter>(
                [raw](const std::uint8_t* data, std::size_t bytes) {
                    return shout_send(raw, data, bytes) == SHOUTERR_SUCCESS;
                },
                where, encoding, pcm, tags);
        };
        auto announce = [&](const std::string& title) {
            // The server is told beside the stream: MP3 carries no titles of its own. (An Ogg
            // stream's comments carry the title it started with; the server may keep to those.)
            if (title.empty()) return;
            shout_metadata_t* metadata = shout_metadata_new();
            if (!metadata) return;
            if (shout_metadata_add(metadata, "song", title.c_str()) == SHOUTERR_SUCCESS)
                (void)!shout_set_metadata_utf8(raw, metadata);
            shout_metadata_free(metadata);
        };
        bool dropped = false;
        try {
            auto writer = open(sentTitle);
            announce(sentTitle);
            for (;;) {
                std::string nowPlaying;
                {
                    std::unique_lock lock(m_lock);
                    // Waits up to 20 ms per round; a Stop leaves the loop with dropped still
                    // false.
                    if (m_wake.wait_for(lock, kPollInterval, [this] { return m_stopping; })) break;
                    nowPlaying = m_nowPlaying;
                }
                if (nowPlaying != sentTitle) {
                    sentTitle = nowPlaying;
                    // (Not a new link of an Ogg chain: a server starts the new link with no title.)
                    announce(sentTitle);
                }
                // All that the tap holds is encoded and sent before the next wait.
                for (std::uint32_t frames; (frames = m_tap->Read(block.data(), 4096)) > 0;) {
                    if (!writer->Write(block.data(), frames)) {
                        dropped = true;
                        break;
                    }
                }
                if (dropped) break;
            }
        } catch (const std::exception& e) {
            // A writer that could not be made counts as a drop and is tried again after the
            // back-off.
            dropped = true;
            m_log("The stream to " + where + " stopped: " + e.what(), false);
        }
        // Read before reset frees the handle the error text belongs to.
        const std::string error = shout_get_error(raw);
        shout.reset();
        if (!dropped) break; // Stop was asked
        SetState(TStreamState::Connecting);
        m_log("The stream to " + where + " dropped (" + error + "). Tornel reconnects.", false);
        if (!Idle(backOff)) break;
        // Doubled after the wait, so the first wait after a drop uses the back-off in force when
        // it happened.
        backOff = std::min(backOff * 2, kMaxBackOffMs);
    }
}

} // namespace tornel::recording
