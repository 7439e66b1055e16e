// tornel-deckplay: plays a song on one deck from the command line, on any sound backend, or
// renders a scripted run to a WAV file faster than real time.
//
//   tornel-deckplay song.mp3 play wait=5 pitch=8 wait=5
//   tornel-deckplay --sound null song.wav play seek=30 keylock=on pitch=-6 wait=3
//   tornel-deckplay --render out.wav song.wav play wait=2 loop=1-1.5 wait=2 loopoff reverse wait=1
//
// Commands run in order; times are seconds of the song (seek, loop) or of the run (wait).

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "deck/PlayerUIObject.h"
#include "engine/AppSoundDevices.h"
#include "engine/MainThreadPoster.h"
#include "platform/sound/SoundSystem.h"

namespace {

using tornel::deck::TPlayerUIObject;
using namespace tornel::platform::sound;

// Also used for --help, so the help text goes to standard error as well.
void Usage()
{
    std::fputs(
        "Usage: tornel-deckplay [--sound BACKEND] [--render OUT.wav] SONG [COMMAND...]\n"
        "  --sound BACKEND     pulse, portaudio, null or wav:PATH (default: TORNEL_SOUND, else automatic)\n"
        "  --render OUT     render the run into OUT.wav as fast as the machine allows\n"
        "Commands:\n"
        "  play | pause | stop | cue          transport (play while playing pauses at the cue)\n"
        "  seek=S                             jump to S seconds into the song\n"
        "  pitch=P                            pitch in percent (fader of the current range)\n"
        "  range=12|24|50                     pitch range\n"
        "  keylock=on|off                     keep the key while the tempo changes\n"
        "  loop=A-B | loopoff                 loop from A to B seconds; end the loop\n"
        "  reverse | forward                  play direction\n"
        "  coast=on|off                       motor start and stop ramps\n"
        "  bass=V | medium=V | treble=V       equaliser, -0.5 to 0.5\n"
        "  volume=P                           main volume, 0 to 100\n"
        "  wait=S                             let S seconds play (omitted at the end: until the song ends)\n",
        stderr);
}

// Accepts text only when strtod used all of it. For example, "5s" fails because end stops at 's',
// empty text fails, and inf or nan are rejected by isfinite.
bool Number(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end && *end == '\0' && !text.empty() && std::isfinite(out);
}

// Drives one deck in 20 ms steps. Under a test clock it fills the player itself and advances the
// clock by m_frames each step; otherwise it sleeps in real time.
class TRunner
{
public:
    TRunner(TPlayerUIObject& deck, TTestClock* clock, tornel::engine::TQueuedPoster& poster)
        : m_deck(deck), m_clock(clock), m_poster(poster)
    {
        // The deck's navigate callback serves as the end signal. Once it fires, Wait and UntilEnd
        // stop stepping.
        deck.SetNavigate([this](TPlayerUIObject&, std::int32_t, bool) { m_ended.store(true); });
        // Under a test clock the player gets no timer of its own; Step calls TimerTick instead.
        if (m_clock) deck.Player().SetExternalTick(true);
    }

    // Lets seconds of the run pass: ticks the deck every 20 ms (rendering under the test clock).
    void Wait(double seconds)
    {
        // Fifty steps a second, rounded to the nearest step, so wait=0.03 gives 1.5, which rounds
        // to 2 steps.
        const auto ticks = static_cast<long>(std::llround(seconds * 50));
        for (long i = 0; i < ticks && !m_ended.load(); ++i) Step();
    }
    void UntilEnd(double limitSeconds)
    {
        // Truncated rather than rounded. The loop also stops as soon as the player is not playing,
        // so a paused or stopped deck returns at once.
        const auto ticks = static_cast<long>(limitSeconds * 50);
        for (long i = 0; i < ticks && !m_ended.load() && m_deck.Player().State() == tornel::engine::psPlaying; ++i) Step();
    }
    bool Ended() const { return m_ended.load(); }

private:
    // The deck ticks first, then the player fills, and only then does the clock move, so each 20
    // ms of output is filled before it is consumed.
    void Step()
    {
        m_deck.Tick(20);
        if (m_clock) {
            m_deck.Player().TimerTick();
            // m_frames is rate/50, one step's worth of audio: 882 frames at 44100 Hz.
            m_clock->Advance(m_frames);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // What the deck's timer thread handed to this thread (the song's end).
        m_poster.Drain();
    }

public:
    // The default suits 44100 Hz; main overwrites it with rate/50 before any step runs.
    std::uint32_t m_frames = 882;

private:
    TPlayerUIObject& m_deck;
    TTestClock* m_clock;
    tornel::engine::TQueuedPoster& m_poster;
    std::atomic<bool> m_ended{false};
};

} // namespace

int main(int argc, char** argv)
{
    std::string soundSpec;
    std::string renderPath;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option with no value after it is kept as an ordinary argument, so a trailing
        // "--sound" would be taken as the song.
        if ((a == "--sound" || a == "--render") && i + 1 < argc) {
            (a == "--sound" ? soundSpec : renderPath) = argv[++i];
        } else if (a == "-h" || a == "--help") {
            Usage();
            return 0;
        } else {
            args.push_back(a);
        }
    }
    // Exit code 2 for a missing song, the same code used for bad commands.
    if (args.empty()) {
        Usage();
        return 2;
    }
    const std::string song = args.front();
    args.erase(args.begin());

    TTestClock* clock = nullptr;
    std::shared_ptr<TSoundSystem> system;
    // Read even when not rendering, because it also sets the frames advanced per step.
    const std::uint32_t rate = ClockedOptionsFromEnvironment().rate;
    if (!renderPath.empty()) {
        TClockedOptions options = ClockedOptionsFromEnvironment();
        options.path = renderPath;
        // The WAV backend runs on the test clock, so the file fills as fast as Step runs, not in
        // real time.
        options.testClock = true;
        system = std::make_shared<TSoundSystem>(MakeWavBackend(options));
        // The clock is non-null only when rendering, which is what switches TRunner to its clocked
        // path.
        clock = system->TestClock();
    } else if (!soundSpec.empty()) {
        std::string notice;
        system = std::make_shared<TSoundSystem>(TSoundSystem::ChooseBackend(soundSpec, notice));
        if (!notice.empty()) std::fprintf(stderr, "%s\n", notice.c_str());
    }
    if (system) {
        TSoundSystem::SetDefault(system);
        // Done only when a system was chosen here; otherwise the defaults are left as they are.
        tornel::engine::SetAppSoundDevices(nullptr);
    }

    // This thread is the deck's main thread: what its timer thread posts waits for it. The
    // poster stays installed until every deck is gone, on every way out.
    tornel::engine::TQueuedPoster poster;
    // A guard that installs the poster and, on destruction, drains it both before and after
    // uninstalling. This runs posts already queued and any made while uninstalling. Declared
    // outside the deck's block, it outlives the deck even on the early returns.
    struct TInstalled
    {
        tornel::engine::TQueuedPoster& poster;
        explicit TInstalled(tornel::engine::TQueuedPoster& p) : poster(p) { tornel::engine::SetMainThreadPoster(&poster); }
        ~TInstalled()
        {
            poster.Drain();
            tornel::engine::SetMainThreadPoster(nullptr);
            poster.Drain();
        }
    } installed(poster);
    int status = 0;
    {
        // Kept in an inner scope so the deck is destroyed before the poster guard.
        TPlayerUIObject deck(0);
        deck.SetMessage([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
        deck.SetMainVolume(100);
        TRunner runner(deck, clock, poster);
        // For example, 48000 Hz gives 960 frames per 20 ms step.
        runner.m_frames = rate / 50;
        // The guard's destructor still runs on this return.
        if (!deck.OpenFile(song)) return 1; // the deck said why
        auto& player = deck.Player();
        // Converts song seconds into the player's byte positions by way of milliseconds.
        auto seconds = [&](double s) { return player.MsToBytes(false, s * 1000.0); };
        bool waitedLast = false;
        try {
            for (const std::string& command : args) {
                const auto eq = command.find('=');
                const std::string name = command.substr(0, eq);
                const std::string value = eq == std::string::npos ? "" : command.substr(eq + 1);
                double v = 0;
                // Reset for each command, so only a wait as the very last command skips the run to
                // the end.
                waitedLast = false;
                if (name == "play") {
                    // Skipped while playing, because pressing play during playback pauses at the
                    // cue.
                    if (player.State() != tornel::engine::psPlaying) deck.PressPlay();
                } else if (name == "pause") {
                    player.Pause();
                } else if (name == "stop") {
                    player.Stop();
                } else if (name == "cue") {
                    deck.PressCue();
                } else if (name == "seek" && Number(value, v)) {
                    player.SetPosition(seconds(v));
                } else if (name == "pitch" && Number(value, v)) {
                    // Turns percent into a fader position: when the current range entry is 12,
                    // pitch=6 gives 0.5.
                    deck.SetPitchSlider(static_cast<float>(v / TPlayerUIObject::kPitchRanges[deck.PitchRange()]));
                } else if (name == "range" && Number(value, v)) {
                    // Cycles at most three times looking for the wanted range; a value not in the
                    // table leaves whatever range the cycling ends on.
                    for (int guard = 0; guard < 3 && TPlayerUIObject::kPitchRanges[deck.PitchRange()] != float(v); ++guard)
                        deck.CyclePitchRange();
                } else if (name == "keylock" && (value == "on" || value == "off")) {
                    if (deck.KeyLock() != (value == "on")) deck.ToggleKeyLock();
                    // Checked again after the toggle, because the toggle can leave key lock
                    // unchanged outside the 12 % range.
                    if (deck.KeyLock() != (value == "on")) std::fprintf(stderr, "Key lock works on the 12 %% range only.\n");
                } else if (name == "loop") {
                    const auto dash = value.find('-');
                    double a = 0, b = 0;
                    if (dash == std::string::npos || !Number(value.substr(0, dash), a) || !Number(value.substr(dash + 1), b)) {
                        std::fprintf(stderr, "loop=A-B needs two times in seconds: %s\n", command.c_str());
                        return 2;
                    }
                    // The loop start is set through cue point 0, so that cue is overwritten with
                    // A.
                    player.CueSetAt(0, seconds(a));
                    player.LoopTo(seconds(b), 0);
                } else if (name == "loopoff") {
                    player.SetLooping(false);
                } else if (name == "reverse" || name == "forward") {
                    // Through the deck, which sets the player's speed on every tick.
                    deck.SetReverse(name == "reverse");
                } else if (name == "coast" && (value == "on" || value == "off")) {
                    if (deck.CoastEnabled() != (value == "on")) deck.ToggleCoast();
                } else if ((name == "bass" || name == "medium" || name == "treble") && Number(value, v)) {
                    if (name == "bass") deck.SetBass(float(v));
                    else if (name == "medium") deck.SetMedium(float(v));
                    else deck.SetTreble(float(v));
                } else if (name == "volume" && Number(value, v)) {
                    deck.SetMainVolume(static_cast<std::int32_t>(v));
                } else if (name == "wait" && Number(value, v) && v >= 0) {
                    runner.Wait(v);
                    waitedLast = true;
                } else {
                    std::fprintf(stderr, "Unknown command: %s\n", command.c_str());
                    Usage();
                    return 2;
                }
            }
            // Without a closing wait, a playing deck plays to the song's end (an hour at most).
            if (!waitedLast) runner.UntilEnd(3600);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 1;
        }
        // Stops playback inside the block, so the deck is idle when it is destroyed.
        player.Stop();
    }
    tornel::engine::SetAppSoundDevices(nullptr);
    // Resets the default only if this program installed one.
    if (system) TSoundSystem::SetDefault(nullptr);
    return status;
}
