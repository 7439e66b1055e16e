// tornel-headless: both decks, the crossfader and the effects without a window, driven by a
// script (see Script.h). Every name is reached exactly as the skin and the controller reach it.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app/AppRoot.h"
#include "settings/Settings.h"
#include "deck/PlayerObject.h"
#include "deck/PlayersObject.h"
#include "deck/UITimer.h"
#include "engine/AppSoundDevices.h"
#include "engine/MainThreadPoster.h"
#include "engine/MsClock.h"
#include "foundation/InterfacedObject.h"
#include "engine/AppParams.h"
#include "foundation/PropertyNotify.h"
#include "platform/capture/Capture.h"
#include "platform/sound/Backend.h"
#include "platform/sound/DeviceMixer.h"
#include "platform/sound/SoundSystem.h"
#include "recording/Microphone.h"
#include "recording/RecorderObject.h"
#include "tools/headless/LibraryHost.h"
#include "tools/headless/Script.h"

using namespace tornel;
using platform::sound::TClockedOptions;
using platform::sound::TSoundSystem;
using platform::sound::TTestClock;

namespace {

// The millisecond clock under --clock test: it moves only while the script waits.
std::atomic<std::uint32_t> g_scriptMs{1000000};
// The engine's millisecond clock under --clock test. It starts at 1000000 and advances only in
// TTimeKeeper::Wait.
std::uint32_t ScriptClock() { return g_scriptMs.load(); }

// Also used for --help, so help goes to standard error.
void Usage()
{
    std::fprintf(stderr,
                 "usage: tornel-headless [--sound BACKEND] [--clock test|real] [SCRIPT | -]\n"
                 "  --sound BACKEND   pulse, portaudio, null or wav:PATH (default: automatic)\n"
                 "  --clock test      time passes only in 'wait' statements, as fast as it renders (null or wav:)\n"
                 "  --clock real      time passes in real time (default)\n"
                 "  SCRIPT            the script file; standard input when '-' or absent\n"
                 "The microphone hears TORNEL_CAPTURE (under --clock test: null or wav:PATH, in step with the script;\n"
                 "with --sound null or wav:PATH and no TORNEL_CAPTURE: silence).\n");
}

// The capture backend of the microphone. Under the test clock it captures in step with the
// script's time: the frames of TORNEL_CAPTURE's wav:PATH, or silence.
std::shared_ptr<platform::capture::ICaptureBackend> CaptureBackend(bool testClock, const std::string& sound)
{
    using namespace platform::capture;
    const char* choice = std::getenv("TORNEL_CAPTURE");
    // Under the real clock, a null or WAV sound backend with no TORNEL_CAPTURE gives silence;
    // every other case uses the system's default capture.
    if (!testClock) {
        // Without sound hardware (--sound null or a file) the microphone hears silence too,
        // unless TORNEL_CAPTURE names an input.
        if ((!choice || !*choice) && (sound == "null" || sound.starts_with("wav:"))) return MakeNullCaptureBackend({});
        return TCaptureSystem::Default();
    }
    const std::string_view name = choice ? choice : "";
    TCaptureOptions options;
    options.testClock = true;
    // A bare "wav:" has no path, so it falls through to the null backend.
    if (name.starts_with("wav:") && name.size() > 4) {
        options.path = std::string(name.substr(4));
        return MakeWavCaptureBackend(options);
    }
    // Any other name is reported, and silence is used instead.
    if (!name.empty() && name != "null")
        std::fprintf(stderr, "tornel-headless: under --clock test the microphone hears null or wav:PATH, not \"%s\"\n",
                     choice);
    return MakeNullCaptureBackend(options);
}

// Lets time pass: fill passes every 10 ms and display ticks every 50 ms.
class TTimeKeeper
{
public:
    // One step is 10 ms; at 44100 Hz that advances the output clock by 441 frames.
    static constexpr std::int64_t kStepMs = 10;

    TTimeKeeper(TTestClock* clock, std::uint32_t rate, deck::TUITimer& timer, engine::TQueuedPoster& poster)
        : m_clock(clock), m_rate(rate), m_timer(timer), m_poster(poster)
    {
    }
    // Captures in step with the output (under the test clock); settle waits until what was
    // captured has reached its consumer.
    void SetCapture(platform::capture::TCaptureTestClock* capture, std::function<void()> settle)
    {
        m_capture = capture;
        m_settle = std::move(settle);
    }
    void AddPlayer(engine::TBaseStreamerPlayer& player)
    {
        m_players.push_back([&player] { player.TimerTick(); });
    }
    void AddPass(std::function<void()> pass) { m_players.push_back(std::move(pass)); }

    // Runs only whole steps. wait 25 runs two steps, and the leftover 5 ms is dropped rather than
    // carried into the next wait.
    void Wait(std::int64_t ms)
    {
        const std::int64_t end = m_elapsed + ms;
        const std::int64_t first = m_elapsed;
        const auto begin = std::chrono::steady_clock::now();
        while (m_elapsed + kStepMs <= end) {
            if (m_clock) {
                if (m_capture) {
                    // Capture moves first, by 10 ms at its format's rate, and settle waits until
                    // those frames are delivered, so the mic's fill pass in this step can use
                    // them.
                    m_capture->Advance(platform::capture::TCaptureFormat{}.rate / 100);
                    m_settle();
                }
                for (auto& pass : m_players) pass();
                // The output clock moves after every pass has filled, matching the 10 ms just
                // captured.
                m_clock->Advance(m_rate / 100);
            } else {
                // Deadlines, not naps: a long wait lasts what it says however long each step took.
                std::this_thread::sleep_until(begin + std::chrono::milliseconds(m_elapsed + kStepMs - first));
            }
            m_elapsed += kStepMs;
            // Only the test clock advances the script clock; under the real clock the engine keeps
            // its own time.
            if (m_clock) g_scriptMs.fetch_add(kStepMs);
            // What the decks' timer threads handed to the main thread (a song's end, volumes).
            m_poster.Drain();
            // Uses the total elapsed time, so display ticks stay on their grid across separate
            // waits; with a 50 ms period that is every fifth step.
            if (m_elapsed % deck::TUITimer::kPeriodMs == 0) m_timer.Tick(static_cast<std::int32_t>(deck::TUITimer::kPeriodMs));
        }
    }

private:
    TTestClock* m_clock;
    std::uint32_t m_rate;
    deck::TUITimer& m_timer;
    engine::TQueuedPoster& m_poster;
    platform::capture::TCaptureTestClock* m_capture = nullptr;
    std::function<void()> m_settle;
    std::vector<std::function<void()>> m_players; // fill passes every step under the test clock
    // Accumulates across every Wait since construction.
    std::int64_t m_elapsed = 0;
};

// The script reaches the objects by the names the application registers.
class TScriptRegistry final : public app::IObjectRegistry
{
public:
    explicit TScriptRegistry(headless::TScriptHost& host) : m_host(host) {}
    // Assignment, so registering an existing name replaces its object.
    void RegisterObject(const std::string& name, foundation::ISkinObject* object) override
    {
        m_host.objects[name] = com::TComPtr<foundation::ISkinObject>(object);
    }
    void UnregisterObject(const std::string& name) override { m_host.objects.erase(name); }

private:
    headless::TScriptHost& m_host;
};

} // namespace

int main(int argc, char** argv)
{
    std::string sound, clockName = "real", scriptPath;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--sound" || a == "--clock") && i + 1 < argc) {
            (a == "--sound" ? sound : clockName) = argv[++i];
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else if (a.starts_with("--") || !scriptPath.empty()) {
            std::fprintf(stderr, "tornel-headless: unknown argument \"%s\"\n", a.c_str());
            Usage();
            return 2;
        } else {
            scriptPath = a;
        }
    }
    if (clockName != "test" && clockName != "real") {
        std::fprintf(stderr, "tornel-headless: --clock is test or real, not \"%s\"\n", clockName.c_str());
        return 2;
    }
    const bool testClock = clockName == "test";

    // Both queue times are clamped to at least 1 ms, so a zero or negative setting never reaches
    // the sound server.
    platform::sound::SetServerQueue({static_cast<std::uint32_t>(std::max(settings::ServerLatencyMs(), 1)),
                                     static_cast<std::uint32_t>(std::max(settings::ServerRequestMs(), 1))});
    TClockedOptions options = platform::sound::ClockedOptionsFromEnvironment();
    std::shared_ptr<TSoundSystem> system;
    if (testClock) {
        options.testClock = true;
        // Swapped in before any object is built, so every reading of the engine clock comes from
        // the script's time.
        engine::SetClockSource(&ScriptClock);
        // Under the test clock only the null backend, which is the default, or wav:PATH is
        // accepted.
        if (sound.empty() || sound == "null") {
            system = std::make_shared<TSoundSystem>(platform::sound::MakeNullBackend(options));
        } else if (sound.starts_with("wav:") && sound.size() > 4) {
            options.path = sound.substr(4);
            system = std::make_shared<TSoundSystem>(platform::sound::MakeWavBackend(options));
        } else {
            std::fprintf(stderr, "tornel-headless: --clock test needs --sound null or wav:PATH\n");
            return 2;
        }
    } else if (!sound.empty()) {
        std::string notice;
        system = std::make_shared<TSoundSystem>(TSoundSystem::ChooseBackend(sound, notice));
        if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    }
    if (system) {
        TSoundSystem::SetDefault(system);
        engine::SetAppSoundDevices(nullptr);
    }

    std::ifstream file;
    std::istream* script = &std::cin;
    if (!scriptPath.empty() && scriptPath != "-") {
        file.open(scriptPath);
        if (!file) {
            std::fprintf(stderr, "tornel-headless: cannot read the script \"%s\"\n", scriptPath.c_str());
            return 2;
        }
        script = &file;
    }

    // The script's thread is the main thread: what timer threads post waits for it.
    engine::TQueuedPoster poster;
    // Installed before the root builds the decks; it is drained and removed only after the block
    // below has destroyed them.
    engine::SetMainThreadPoster(&poster);
    int status = 0;
    {
        // The display tick runs in step with the script's time, on this thread.
        auto timer = foundation::NewObject<deck::TUITimer>(false);
        // Published for the objects the root creates; cleared after the block once they are gone.
        deck::TUITimer::SetInstance(timer);
        headless::TScriptHost host;
        TScriptRegistry registry(host);
        // Installs itself as the library's UI for the length of this block.
        headless::TLibraryHost libraryUI(std::cout);

        app::TAppRootOptions rootOptions;
        rootOptions.externalTick = testClock;
        // Kept as a named local because its test clock is fetched from it again below.
        const auto captureBackend = CaptureBackend(testClock, sound);
        rootOptions.capture = captureBackend;
        // A simulated input has no mixer line to send straight to the output.
        rootOptions.micDirectMode = !testClock;
        rootOptions.controller = app::TControllerChoice::WhenAsked;
        rootOptions.welcomeSongs = false;
        rootOptions.message = [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); };
        rootOptions.log = [](const std::string& text) { std::fprintf(stderr, "tornel-headless: %s\n", text.c_str()); };
        app::TAppRoot root(std::move(rootOptions), registry, *timer);
        try {
            // A start failure sets status 1, so the script is skipped, but the block still unwinds
            // normally.
            root.Start();
        } catch (const app::EBadSystemComponents& e) {
            std::fprintf(stderr, "tornel-headless: %s\n", e.what());
            status = 1;
        }
        if (status == 0) {
            deck::TPlayerObject* player1 = root.Player1();
            deck::TPlayerObject* player2 = root.Player2();
            // With no sound system created here there is no test clock, so the keeper waits in
            // real time.
            TTimeKeeper keeper(system ? system->TestClock() : nullptr, options.rate, *timer, poster);
            // Both decks' players get a fill pass each step, though passes run only under the test
            // clock.
            keeper.AddPlayer(player1->Deck().Player());
            keeper.AddPlayer(player2->Deck().Player());
            if (testClock) {
                // The recorder and the microphone are filled by the keeper only under the test
                // clock.
                if (recording::TRecorderObject* recorder = root.GetRecorder())
                    keeper.AddPass([recorder] { recorder->Player().TimerTick(); });
                if (recording::TMicObject* mic = root.Mic()) {
                    if (recording::TWaveRecorder* capture = mic->GetMicPlayer()->Capture())
                        keeper.SetCapture(platform::capture::CaptureTestClockOf(*captureBackend),
                                          [capture] {
                                              if (!capture->AwaitDelivery())
                                                  std::fprintf(stderr,
                                                               "tornel-headless: the microphone's capture fell behind\n");
                                          });
                    keeper.AddPass([mic] { mic->GetMicPlayer()->TimerTick(); });
                }
            }
            // Only Player1 and Player2 can load songs; any other name, or a file that fails to
            // open, ends the script with an error.
            host.load = [&](const std::string& name, const std::string& path) {
                deck::TPlayerObject* deck = name == "Player1" ? player1 : name == "Player2" ? player2 : nullptr;
                if (!deck) throw headless::EScriptError("\"" + name + "\" is not a deck");
                if (!deck->Deck().OpenFile(path)) throw headless::EScriptError("cannot open \"" + path + "\"");
                // Under the test clock time stands still while the song is analysed, so every run
                // shows the same tempo at the same moment.
                if (testClock) deck->Deck().AwaitTempo();
            };
            host.wait = [&](std::int64_t ms) { keeper.Wait(ms); };
            host.untilTakesRealTime = testClock;
            libraryUI.Register(host);
            // Attached only after the script hooks are in place; detached once the script has
            // finished or failed.
            root.Attach();
            timer->Refresh();

            try {
                headless::RunScript(*script, host, std::cout);
            } catch (const headless::EScriptError& e) {
                std::fprintf(stderr, "tornel-headless: %s\n", e.what());
                status = 1;
            }
            root.Detach();
        }
    }
    // Shutdown order: the timer instance is cleared, then the poster is drained both before and
    // after removal, so nothing posted late is lost.
    deck::TUITimer::SetInstance(nullptr);
    poster.Drain();
    engine::SetMainThreadPoster(nullptr);
    poster.Drain();
    std::cout.flush();
    // Reported only when some frames were starved.
    if (const std::uint64_t starved = platform::sound::StarvedFramesTotal())
        std::fprintf(stderr, "tornel-headless: %llu frames played as silence because the decks were filled too late\n",
                     static_cast<unsigned long long>(starved));
    if (system) {
        engine::SetAppSoundDevices(nullptr);
        TSoundSystem::SetDefault(nullptr);
    }
    // Restored last, after all sound objects have been released.
    engine::SetClockSource(nullptr);
    return status;
}
