// The sound of the mix, heard through tornel-headless and the file device at the song's rate
// (so every sample that is not part of a fade is the song's own, bit for bit): jumps and loop
// seams fade without a flam or a click, the recording is the main output, the main output never
// clips, the equaliser's kill removes a band.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "settings/Settings.h"
#include "tests/deck/DeckRig.h"
#include "tests/deck/objects/SongWalk.h"
#include "tests/support/HeadlessRun.h"
#include "tools/songgen/SongSynth.h"

namespace tornel::test {
namespace {

// Each test drives the headless player with a text script of commands and waits, renders what the
// main output played, and measures that against the fixture songs it generated: jump and loop
// tests hand the render to the song walk, the limiter test checks peaks, the recorder test
// correlates the recorded file with the output, and the equaliser and flanger tests measure tone
// levels per window. Jump cases share one parameter struct and one fixture built once for the
// whole suite. Recorder settings are written through the settings module before a render, so they
// are shared global state that the skip-silence test resets at its end. The reverse tests read a
// rendered WAV back and search the song for every output block played backwards.
struct TJumpCase
{
    // Also becomes the instantiated test's name through the naming lambda, so each name must be
    // unique and a valid identifier.
    const char* name;
    const char* before; // while paused at the start
    const char* jump;   // after two seconds of play
    int least;          // jumps expected
};

// Empty fixture, needed only so TEST_P can take a TJumpCase parameter.
class JumpKinds : public ::testing::TestWithParam<TJumpCase>
{
};

TEST_P(JumpKinds, FadeWithoutFlamOrClick)
{
    const TJumpCase& c = GetParam();
    // A function-local static, so the fixture is generated once and reused by every case of the
    // suite.
    static const TFixture song = MakeFixture("jumps.wav", 11, 0.7);
    // before and jump are spliced in as whole lines, so each must be empty or end with a newline;
    // the script loads, sets volume, runs before while paused, plays two seconds, jumps, then
    // plays 1.5 s more.
    const std::string script = "load Player1 " + song.path + "\nPlayer1.MainVolume = 100\n" + c.before +
                               "Player1.Play\nwait 2000\n" + c.jump + "wait 1500\n";
    const TRender r = Render(script);
    // 2000 ms of play plus 1500 ms of tail is at least 3 s, or 132300 frames; fewer means the
    // script did not run to its end.
    ASSERT_GT(r.Frames(), 44100u * 3);
    const TJumps j = Walk(r, song, 44100, r.Frames());
    // c.least is only a lower bound on how many jumps the walk must find.
    ExpectCleanJumps(j, song, c.least, c.name);
}

// The naming lambda gives test names such as Deck/JumpKinds.Seek.
INSTANTIATE_TEST_SUITE_P(
    Deck, JumpKinds,
    ::testing::Values(TJumpCase{"Seek", "", "Player1.ProgressBar = 300\n", 1},
                      // Play while playing: back to the cue and paused; the sound fades away.
                      TJumpCase{"Cue", "Player1.ProgressBar = 50\nPlayer1.Cue\n", "Player1.Play\n", 1},
                      TJumpCase{"Bop", "Player1.ProgressBar = 50\nPlayer1.Cue\n", "Player1.Bop\n", 1},
                      TJumpCase{"MemoryCue", "Player1.ViewModeIndicator\nPlayer1.ProgressBar = 120\nPlayer1.MemoryCue\nPlayer1.Flash1\n",
                                "Player1.Flash1\n", 1},
                      TJumpCase{"LoopFirstPass", "", "Player1.LoopIn\nwait 730\nPlayer1.LoopOut\n", 2},
                      TJumpCase{"ReLoop", "",
                                "Player1.LoopIn\nwait 470\nPlayer1.LoopOut\nwait 1000\nPlayer1.LoopOut\nwait 600\n"
                                "Player1.ReLoop\n",
                                3},
                      TJumpCase{"Previous", "", "wait 1000\nPlayer1.Previous\n", 1},
                      TJumpCase{"Search", "", "Player1.SearchWheel = 0.05\nwait 400\nPlayer1.SearchWheel = -0.1\nwait 300\n"
                                              "release Player1.SearchWheel\n",
                                5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LoopSeams, ShortAndLongLoopsAtAwkwardPointsFadeAtEverySeam)
{
    static const TFixture song = MakeFixture("loops.wav", 12, 0.7);
    struct TLoop
    {
        int inMs, lengthMs, laps;
    } loops[] = {{2130, 100, 12}, {2370, 1000, 3}, {2910, 2000, 2}};
    for (const TLoop& loop : loops) {
        const std::string script = "load Player1 " + song.path + "\nPlayer1.MainVolume = 100\nPlayer1.Play\nwait " +
                                   std::to_string(loop.inMs) + "\nPlayer1.LoopIn\nwait " + std::to_string(loop.lengthMs) +
                                   "\nPlayer1.LoopOut\nwait " + std::to_string(loop.lengthMs * loop.laps + 200) + "\n";
        const TRender r = Render(script);
        const TJumps j = Walk(r, song, 44100, r.Frames());
        // At least laps seams must be found, each fading cleanly.
        ExpectCleanJumps(j, song, loop.laps, "a loop of " + std::to_string(loop.lengthMs) + " ms");
    }
}

// ---- The main output's limiter --------------------------------------------------------------

TEST(MainLimiter, TwoLoudDecksNeverReachFullScaleAndAQuieterToneIsUntouched)
{
    const TFixture a = MakeFixture("loud1.wav", 21, 0.97, 12), b = MakeFixture("loud2.wav", 22, 0.97, 12);
    const TRender both = Render("load Player1 " + a.path + "\nload Player2 " + b.path +
                                "\nPlayers.CrossfaderPosition = 0\nPlayer1.MainVolume = 100\nPlayer2.MainVolume = 100\n"
                                "Player1.Play\nPlayer2.Play\nwait 8000\n");
    ASSERT_GT(both.Frames(), 44100u * 7);
    // peak is measured on the rendered output; sumPeak is the raw sum of the two fixtures, scaled
    // by 32768 to full scale.
    double peak = 0, sumPeak = 0;
    for (double v : both.x) peak = std::max(peak, std::fabs(v));
    // Samples are interleaved, so this walks both channels of the shorter fixture together.
    for (std::size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i)
        sumPeak = std::max(sumPeak, std::fabs(double(a.samples[i]) + b.samples[i]) / 32768.0);
    // Guards the test's premise: if the fixtures' sum stays under 1.2, a passing peak would prove
    // nothing about the limiter.
    ASSERT_GT(sumPeak, 1.2) << "the fixtures would clip without the limiter";
    // 0.8913 is 10^(-1/20), the linear level of -1 dBFS.
    EXPECT_LE(peak, 0.8913) << "nothing above -1 dBFS, nothing at full scale";

    // A tone at -6 dBFS passes sample for sample.
    TFixture tone;
    // 0.5012 is 10^(-6/20), that is -6 dBFS.
    const TStereo sine = Sine(441, 6.0, 0.5012);
    // Interleaves left and right so the fixture has the same layout as a generated one, indexed as
    // 2 * frame + channel.
    for (std::size_t i = 0; i < sine.Frames(); ++i) {
        tone.samples.push_back(sine.left[i]);
        tone.samples.push_back(sine.right[i]);
    }
    tone.path = WriteSong("tone.wav", sine);
    const TRender quiet = Render("load Player1 " + tone.path + "\nPlayer1.MainVolume = 100\nPlayer1.Play\nwait 4000\n");
    const auto offset = FindOffset(quiet, tone, 44100);
    // Fails both when no offset is found and when the match lies in silence.
    ASSERT_TRUE(offset && *offset != kSilence);
    // Compares two seconds starting at the offset found.
    EXPECT_TRUE(Same(quiet, tone, 44100, *offset, 44100 * 2)) << "bit for bit";
}

// The limiter reads 0 before anything plays and 1 once the two loud decks drive it into gain
// reduction.
TEST(MainLimiter, TheSkinSeesTheGainReduction)
{
    const TFixture a = MakeFixture("loud1.wav", 21, 0.97, 6), b = MakeFixture("loud2.wav", 22, 0.97, 6);
    const auto wav = MakeTempFolder("render") / "out.wav";
    const TRun run = RunHeadless("load Player1 " + a.path + "\nload Player2 " + b.path +
                                     "\nPlayers.CrossfaderPosition = 0\nPlayer1.MainVolume = 100\nPlayer2.MainVolume = 100\n"
                                     "print Players.Limiter\nPlayer1.Play\nPlayer2.Play\nwait 3000\nprint Players.Limiter\n",
                                 "--sound wav:" + wav.string() + " --clock test", kRate44);
    ASSERT_EQ(run.status, 0) << run.err;
    // Exact output: one print before play, one after three seconds of both decks.
    EXPECT_EQ(run.out, "Players.Limiter = 0\nPlayers.Limiter = 1\n");
}

// ---- The recording --------------------------------------------------------------------------

std::vector<double> ReadRecording(const std::filesystem::path& file, std::uint32_t& rate)
{
    // rate is an out parameter; a wrong channel count only fails an expectation, since ASSERT
    // cannot be used in a function that returns a value, and the samples are still returned.
    std::uint16_t channels = 0;
    auto x = ReadSamples(file, rate, channels);
    EXPECT_EQ(channels, 2u);
    return x;
}

TEST(Recording, SixtySecondsOfBusyMixingAreWhatTheMainOutputPlayed)
{
    const TFixture a = MakeFixture("rec1.wav", 31, 0.8, 70), b = MakeFixture("rec2.wav", 32, 0.8, 70);
    const auto folder = MakeTempFolder("mix");
    // Recorder settings are global and must be set before the render starts.
    settings::SetRecorderFileName((folder / "Mix.wav").string());
    settings::SetRecorderFormat(0);
    settings::SetRecorderSkipSilence(false);
    // Recording begins after 500 ms of play, the offset that pressMs must repeat.
    std::string script = "load Player1 " + a.path + "\nload Player2 " + b.path +
                         "\nPlayer1.MainVolume = 100\nPlayer2.MainVolume = 100\nPlayer1.Pitch = 0.4\n"
                         "Player2.Pitch = -0.3\nPlayer2.Flanger.Enabled\nPlayer1.Play\nPlayer2.Play\nwait 500\n"
                         "Recorder.Record\n";
    const int pressMs = 500;
    int elapsed = 0;
    // Fifty rounds alternate decks, seek to positions 37 to 436, set the crossfader from -90 to
    // 89, and add a search every fifth round and a cue and bop every seventh.
    for (int k = 0; k < 50; ++k) {
        script += "Player" + std::to_string(1 + k % 2) + ".ProgressBar = " + std::to_string(37 + (k * 53) % 400) + "\n";
        script += "Players.CrossfaderPosition = " + std::to_string(-90 + (k * 37) % 180) + "\nwait 400\n";
        if (k % 5 == 0) script += "Player1.SearchWheel = 0.1\nwait 200\nrelease Player1.SearchWheel\n";
        if (k % 7 == 0) script += "Player2.Cue\nwait 100\nPlayer2.Bop\n";
        // elapsed sums the waits: 50 * 400 = 20000, ten search rounds add 2000 and eight cue
        // rounds (k = 0, 7, ..., 49) add 800, so 22800 ms, leaving a final wait of 37200 ms to
        // reach 60 s.
        elapsed += 400 + (k % 5 == 0 ? 200 : 0) + (k % 7 == 0 ? 100 : 0);
    }
    // The second Recorder.Record stops the recording; the 200 ms tail keeps the output longer than
    // the recording.
    script += "wait " + std::to_string(60000 - elapsed) + "\nRecorder.Record\nwait 200\n";
    const TRender r = Render(script);
    std::uint32_t rate = 0;
    const auto rec = ReadRecording(folder / "Mix.wav", rate);
    ASSERT_EQ(rate, 44100u) << "recorded at the output's rate";
    const std::size_t frames = rec.size() / 2;
    // 60 s at 44100 Hz is 2646000 frames.
    const std::size_t expected = std::size_t(60000) * 44100 / 1000;
    // 441 frames is 10 ms.
    EXPECT_NEAR(double(frames), double(expected), 441.0) << "as long as what played, within one fill pass";
    // Where the recording lies in the output: the best match near the press.
    const std::size_t press = std::size_t(pressMs) * 44100 / 1000;
    double best = -1;
    std::size_t bestAt = 0;
    // Normalised correlation of the recording against the output from frame at, using every
    // stride-th frame and stopping at whichever ends first; 0 when either side is all zero.
    auto correlation = [&](std::size_t at, std::size_t stride) {
        double xy = 0, xx = 0, yy = 0;
        for (std::size_t i = 0; i < frames && at + i < r.Frames(); i += stride)
            for (int c = 0; c < 2; ++c) {
                const double x = rec[2 * i + c], y = r.At(at + i, c);
                xy += x * y;
                xx += x * x;
                yy += y * y;
            }
        return xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0.0;
    };
    // Searches ±2000 frames around the press, clamped at frame 0, with a stride of 97 to keep each
    // candidate cheap, then checks the best one at full resolution.
    for (std::size_t at = press > 2000 ? press - 2000 : 0; at < press + 2000; ++at) {
        const double c = correlation(at, 97);
        // Strict comparison keeps the earliest of equally good offsets.
        if (c > best) best = c, bestAt = at;
    }
    const double whole = correlation(bestAt, 1);
    std::printf("recording: %zu frames for %zu played, starts %+lld frames from the press, correlation %.6f\n", frames,
                expected, static_cast<long long>(bestAt) - static_cast<long long>(press), whole);
    EXPECT_LE(std::llabs(std::int64_t(bestAt) - std::int64_t(press)), 441) << "starts within 10 ms of the press";
    EXPECT_GE(whole, 0.999);
}

TEST(Recording, SkipSilenceLeavesOutWhatNothingPlayed)
{
    const TFixture a = MakeFixture("rec1.wav", 31, 0.5, 10);
    const auto folder = MakeTempFolder("mix");
    // Play toggles the deck: one second playing, one paused, one playing, all inside the
    // recording, so the middle second is silence.
    const std::string script = "load Player1 " + a.path +
                               "\nPlayer1.MainVolume = 100\nRecorder.Record\nPlayer1.Play\nwait 1000\nPlayer1.Play\n"
                               "wait 1000\nPlayer1.Play\nwait 1000\nRecorder.Record\n";
    // The same script renders twice, to a different file each time.
    for (bool skip : {false, true}) {
        const auto file = folder / (skip ? "Skip.wav" : "Keep.wav");
        settings::SetRecorderFileName(file.string());
        settings::SetRecorderSkipSilence(skip);
        // The render itself is unused; only the recorder's file is measured.
        Render(script);
        std::uint32_t rate = 0;
        // Length in seconds assumes 44100 frames per second rather than the rate read back.
        const double seconds = double(ReadRecording(file, rate).size() / 2) / 44100.0;
        // 0.06 s is the tolerance either way.
        EXPECT_NEAR(seconds, skip ? 2.0 : 3.0, 0.06) << (skip ? "the pause left out" : "the pause kept");
    }
    // Restores the shared setting so later tests record silence again.
    settings::SetRecorderSkipSilence(false);
}

// ---- The equaliser's kill -------------------------------------------------------------------

TEST(EqualiserKill, EachKnobAtItsMinimumTakesItsBandOut)
{
    // Three tones at the bands' frequencies.
    TStereo song = Sine(170, 6.0, 0.2);
    // At 0.2 each, the three tones sum to at most 0.6 of full scale, so the int16 cast at the sum
    // cannot overflow.
    const TStereo mid = Sine(770, 6.0, 0.2), high = Sine(7500, 6.0, 0.2);
    for (std::size_t i = 0; i < song.Frames(); ++i) {
        // Both channels get the same mix.
        song.left[i] = song.right[i] = static_cast<std::int16_t>(song.left[i] + mid.left[i] + high.left[i]);
    }
    const std::string path = WriteSong("bands.wav", song);
    // Second 0 is flat, then bass, medium and treble go to -0.5 one per second, each knob
    // returning to 0 as the next goes down.
    const TRender r = Render("load Player1 " + path +
                             "\nPlayer1.MainVolume = 100\nPlayer1.Play\nwait 1000\nPlayer1.Bass = -0.5\nwait 1000\n"
                             "Player1.Bass = 0\nPlayer1.Medium = -0.5\nwait 1000\nPlayer1.Medium = 0\nPlayer1.Treble = -0.5\n"
                             "wait 1000\n");
    std::vector<double> left;
    // Only the left channel is measured.
    for (std::size_t n = 0; n < r.Frames(); ++n) left.push_back(r.At(n, 0));
    const double tones[] = {170, 770, 7500};
    // Measures only the second half of each second, skipping the half second after each knob
    // change.
    auto level = [&](int second, double hz) { return Amplitude(left, second * 44100 + 22050, (second + 1) * 44100, hz, 44100); };
    for (int band = 0; band < 3; ++band) {
        for (int t = 0; t < 3; ++t) {
            // Each second's level is compared with the flat second 0: the killed band must drop by
            // at least 40 dB, the other two stay within 0.5 dB.
            const double db = Db(level(band + 1, tones[t]) / level(0, tones[t]));
            if (t == band)
                EXPECT_LE(db, -40.0) << "band " << band << " killed";
            else
                EXPECT_NEAR(db, 0.0, 0.5) << "band " << band << " killed, tone " << tones[t] << " stays";
        }
    }
}

// ---- The deck's effects ----------------------------------------------------------------------

// The flanger as the deck runs it (on float blocks between the effect chain's one conversion in
// and one out): at its defaults the delay sweeps from 0 to 4 ms and back every 4 s, so a 100 Hz
// tone's level falls and rises by about 1.7 dB once every 4 s. A chain that let the song
// through untouched, or swept at another rate, fails.
TEST(DeckEffects, TheFlangerSweepsAToneOnceEveryFourSeconds)
{
    const std::string path = WriteSong("flanged.wav", Sine(100, 14.0, 0.4));
    const TRender r = Render("load Player1 " + path + "\nPlayer1.MainVolume = 100\nPlayer1.Flanger.Enabled\n"
                             "Player1.Play\nwait 12600\n");
    constexpr std::size_t kWindow = 44100 / 20; // 50 ms: five periods of the tone
    std::vector<double> levels;
    // Windows run from 0.5 s to 12.5 s: 12 s / 50 ms = 240 windows, the count asserted below.
    for (std::size_t at = 44100 / 2; at + kWindow <= std::min<std::size_t>(r.Frames(), 12 * 44100 + 44100 / 2); at += kWindow) {
        double sum = 0;
        for (std::size_t n = at; n < at + kWindow; ++n) sum += r.At(n, 0) * r.At(n, 0);
        // The 1e-20 keeps the logarithm finite over a silent window.
        levels.push_back(10 * std::log10(sum / kWindow + 1e-20));
    }
    ASSERT_EQ(levels.size(), 240u);
    const auto [low, high] = std::minmax_element(levels.begin(), levels.end());
    EXPECT_NEAR(*high - *low, 1.7, 0.5) << "dB the level swings";
    // The sweep's period: the lag (1.5 to 6 s) at which the level pattern best repeats.
    double mean = 0;
    for (double v : levels) mean += v / levels.size();
    std::size_t bestLag = 0;
    double best = -1e300;
    // Lags of 30 to 120 windows; each sum is divided by its pair count so short lags, with more
    // pairs, are not favoured.
    for (std::size_t lag = 30; lag <= 120; ++lag) {
        double c = 0;
        for (std::size_t i = 0; i + lag < levels.size(); ++i) c += (levels[i] - mean) * (levels[i + lag] - mean);
        c /= double(levels.size() - lag);
        if (c > best) best = c, bestLag = lag;
    }
    // A lag of 80 windows is 4 s; 0.1 s allows two windows either way.
    EXPECT_NEAR(bestLag * 0.05, 4.0, 0.1) << "s between sweeps";
}

// ---- Small faults ---------------------------------------------------------------------------

TEST(SmallFaults, TheMicrophoneStartsAtItsStoredVolumeAndHearsACaptureFileAtAnotherRate)
{
    // 1 kHz captured at 48 kHz.
    std::vector<std::int16_t> voice;
    // Three seconds at 48 kHz, the same sample on both interleaved channels.
    for (int i = 0; i < 48000 * 3; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(0.4 * 32767 * std::sin(2 * M_PI * 1000.0 * i / 48000.0)));
        voice.push_back(v);
        voice.push_back(v);
    }
    const std::string voicePath = (MakeTempFolder("voice") / "voice48.wav").string();
    std::string error;
    ASSERT_TRUE(tools::WriteWav(voicePath, voice, 48000, error)) << error;
    // A fresh store says 80; a stored level comes back.
    for (const settings::TSetting& setting : settings::AllSettings())
        if (std::string(setting.path) == "Microphone\\Volume") {
            EXPECT_EQ(setting.integerDefault, 80);
        }
    // Stores 80 so the printed volume must come from the stored value.
    settings::SetMicVolume(80);
    const auto wav = MakeTempFolder("render") / "out.wav";
    // The environment prefix sets the output rate and points capture at the 48 kHz file.
    const TRun run = RunHeadless("print Mic.Volume\nMic.Play\nwait 2000\n", "--sound wav:" + wav.string() + " --clock test",
                                 std::string(kRate44) + "TORNEL_CAPTURE=wav:" + voicePath + " ");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Mic.Volume = 80\n");
    // stderr must not mention silence.
    EXPECT_EQ(run.err.find("silent"), std::string::npos) << run.err;
    std::uint32_t rate = 0;
    const auto left = ReadLeft(wav, rate);
    ASSERT_GE(left.size(), std::size_t(rate) * 2);
    // Amplitude at 1 kHz between the first and second second of output.
    const double at1k = Amplitude(left, rate, 2 * rate, 1000, rate);
    EXPECT_GT(at1k, 0.1) << "the voice is heard at its own pitch";
    // 1000 * 48000 / 44100 ≈ 1088.4 Hz, the pitch the voice would have if its 48 kHz samples were
    // played at 44.1 kHz.
    EXPECT_LT(Amplitude(left, rate, 2 * rate, 1000.0 * 48000 / 44100, rate), at1k / 10) << "not played at the wrong rate";
}

// Of the hundred 10 ms blocks in the render's last second, how many are a stretch of the song
// played backwards, sample for sample.
int BackwardBlocksInTheLastSecond(const TRender& r, const TFixture& song)
{
    // A block matches song frame k when its 441 frames equal song frames k, k-1, ..., k-440 within
    // 1e-7 after scaling by 32768; every k is tried in turn.
    auto backwardAt = [&](std::size_t start) {
        // Starting k at 441 keeps k - i at 1 or above for every i up to 440.
        for (std::int64_t k = 441; k < std::int64_t(song.Frames()); ++k) {
            bool same = true;
            for (std::int64_t i = 0; i < 441 && same; ++i)
                for (int c = 0; c < 2 && same; ++c)
                    same = std::fabs(r.At(start + std::size_t(i), c) - song.samples[2 * (k - i) + c] / 32768.0) < 1e-7;
            if (same) return true;
        }
        return false;
    };
    int backwards = 0;
    // Blocks of 441 frames cover the last 44100 frames, so the render must be at least one second
    // long, as both callers assert.
    for (std::size_t b = 0; b < 100; ++b) backwards += backwardAt(r.Frames() - 44100 + b * 441);
    return backwards;
}

TEST(SmallFaults, DeckplayReverseKeepsPlayingBackwards)
{
    const TFixture song = MakeFixture("reverse.wav", 41, 0.7, 10);
    const auto out = MakeTempFolder("render") / "reverse.wav";
    // Runs the deck player directly with its output rate set by the environment prefix: seek to 4,
    // play one second, reverse, then wait 1.5 s; its console output is discarded.
    const std::string command = std::string(kRate44) + (BuildTree() / "bin" / "tornel-deckplay").string() + " --render " +
                                out.string() + " " + song.path + " seek=4 play wait=1 reverse wait=1.5 >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    TRender r;
    // Only the samples are filled in, interleaved as the block search expects.
    r.x = ReadSamples(out, rate, channels);
    ASSERT_GT(r.Frames(), 44100u * 2);
    // 99 of 100 allows a single block to miss, such as one crossing a fade.
    EXPECT_GE(BackwardBlocksInTheLastSecond(r, song), 99) << "still backwards a second later";
}

// The deck's reverse switch, as a skin button or a key reaches it: the song plays backwards
// until the switch goes off or another song loads.
TEST(Reverse, TheSwitchPlaysBackwardsAndTheNextSongStartsForwards)
{
    const TFixture song = MakeFixture("reverse.wav", 42, 0.7, 10);
    const auto wav = MakeTempFolder("render") / "out.wav";
    // Starts at ProgressBar 200, plays one second, switches reverse on, then prints the switch and
    // the position twice, 1.5 s apart.
    const std::string start = "load Player1 " + song.path + "\nPlayer1.MainVolume = 100\nPlayer1.ProgressBar = 200\n"
                              "Player1.Play\nwait 1000\nPlayer1.ReversePlay\nwait 500\nprint Player1.ReversePlay\n"
                              "print Player1.ProgressBar\nwait 1500\nprint Player1.ProgressBar\n";
    const TRun run = RunHeadless(start, "--sound wav:" + wav.string() + " --clock test", kRate44);
    ASSERT_EQ(run.status, 0) << run.err;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    TRender r;
    r.x = ReadSamples(wav, rate, channels);
    ASSERT_GT(r.Frames(), 44100u * 2);
    // run.out is shown on failure to give the printed positions.
    EXPECT_GE(BackwardBlocksInTheLastSecond(r, song), 99) << run.out;
    EXPECT_NE(run.out.find("Player1.ReversePlay = true"), std::string::npos) << run.out;

    // A second run switches reverse on, then reloads the song; with no sound device, only the
    // printed state matters.
    const TRun next = RunHeadless("load Player1 " + song.path + "\nPlayer1.ReversePlay\nload Player1 " + song.path +
                                      "\nprint Player1.ReversePlay\n",
                                  "--sound null --clock test", kRate44);
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "Player1.ReversePlay = false\n");
}

} // namespace
} // namespace tornel::test
