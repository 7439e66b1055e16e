// The performance controls heard through tornel-headless on the file device: beat loops, rolls,
// beat jumps, quantize and hot cues on a generated 128 BPM song whose kicks lie on a known grid
// (beat k at k x 60/128 s, from the song's first sample).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "tests/deck/objects/SongWalk.h"
#include "tests/support/HeadlessRun.h"
#include "tools/songgen/SongSynth.h"

namespace tornel::test {
namespace {

constexpr double kBeatFrames = 44100.0 * 60 / 128; // 20671.875
constexpr std::int64_t kMsFrames = 44;              // 1 ms at 44.1 kHz

const TFixture& Song128()
{
    static const TFixture song = MakeFixture("perform128.wav", 7, 0.7, 60, 128);
    return song;
}

// The printed values of a run, in order.
std::vector<double> Printed(const std::string& out)
{
    std::vector<double> values;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        const std::string v = line.substr(eq + 3);
        values.push_back(v == "true" ? 1 : v == "false" ? 0 : std::stod(v));
    }
    return values;
}

TRender RenderPrinting(const std::string& script, std::vector<double>& printed)
{
    const auto wav = MakeTempFolder("render") / "perform.wav";
    const TRun run = RunHeadless(script, "--sound wav:" + wav.string() + " --clock test", kRate44);
    EXPECT_EQ(run.status, 0) << run.err;
    printed = Printed(run.out);
    TRender r;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    r.x = ReadSamples(wav, rate, channels);
    return r;
}

// Where within tolerance of expected the output from frame on is the song, as the offset found
// minus expected; nothing when it is not the song anywhere there.
std::optional<std::int64_t> LandsNear(const TRender& r, const TFixture& f, std::size_t frame, std::int64_t expected,
                                      std::int64_t tolerance)
{
    for (std::int64_t d = 0; d <= tolerance; ++d)
        for (const std::int64_t s : {d, -d})
            if (Same(r, f, frame, expected + s, 2048)) return s;
    return std::nullopt;
}

// The distance (frames) of a song frame from the nearest beat of the known grid.
double OffBeat(double songFrame)
{
    return songFrame - std::round(songFrame / kBeatFrames) * kBeatFrames;
}

// What a run under the null device and the test clock printed, in order (nothing when it failed).
std::vector<double> PrintedBy(const std::string& script)
{
    const TRun run = RunHeadless(script);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? Printed(run.out) : std::vector<double>{};
}

// A generated song of 20 s, written as name + its tempo + ".wav".
std::string TwentySecondSong(const std::string& name, double bpm, std::uint64_t seed)
{
    tools::TSongSettings s;
    s.tempoBpm = bpm;
    s.seed = seed;
    s.lengthSeconds = 20;
    const auto path = MakeTempFolder("songs") / (name + std::to_string(int(bpm)) + ".wav");
    std::string error;
    EXPECT_TRUE(tools::WriteWav(path.string(), tools::RenderSong(s), s.rate, error)) << error;
    return path.string();
}

// ---- Beat loops: the period of what is heard ----------------------------------------------------

// The mono sum of the output.
std::vector<double> Mono(const TRender& r)
{
    std::vector<double> m(r.Frames());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = r.At(i, 0) + r.At(i, 1);
    return m;
}

// The first kick at or after frame: where the low band's energy (one-pole low-pass at 150 Hz,
// 1 ms steps) first rises above eight times its mean over the previous 20 ms.
std::size_t FirstKick(const std::vector<double>& x, std::size_t from)
{
    const double a = 1 - std::exp(-2 * M_PI * 150.0 / 44100);
    double low = 0, sum = 0;
    std::vector<double> energy;
    for (std::size_t i = from; i < x.size(); ++i) {
        low += a * (x[i] - low);
        sum += low * low;
        if ((i - from + 1) % 44 == 0) {
            energy.push_back(sum);
            sum = 0;
            const std::size_t k = energy.size() - 1;
            if (k >= 20) {
                double mean = 0;
                for (std::size_t j = k - 20; j < k; ++j) mean += energy[j] / 20;
                if (energy[k] > 8 * mean + 1e-9) return from + (k - 1) * 44;
            }
        }
    }
    return x.size();
}

// Where the template (a piece of an earlier lap) matches x best within search frames of guess, to
// a fraction of a frame (parabola through the best correlation and its neighbours).
double Match(const std::vector<double>& x, const std::vector<double>& tpl, double guess, int search)
{
    const auto centre = static_cast<std::int64_t>(std::llround(guess));
    std::vector<double> score(2 * search + 1, -1e300);
    for (int d = -search; d <= search; ++d) {
        const std::int64_t at = centre + d;
        if (at < 0 || at + std::int64_t(tpl.size()) > std::int64_t(x.size())) continue;
        double c = 0, e = 0;
        for (std::size_t i = 0; i < tpl.size(); ++i) {
            c += tpl[i] * x[at + i];
            e += x[at + i] * x[at + i];
        }
        score[d + search] = e > 0 ? c / std::sqrt(e) : -1e300;
    }
    const auto best = static_cast<int>(std::max_element(score.begin(), score.end()) - score.begin());
    double frac = 0;
    if (best > 0 && best < 2 * search) {
        const double l = score[best - 1], m = score[best], r = score[best + 1];
        const double den = l - 2 * m + r;
        if (den < 0) frac = 0.5 * (l - r) / den;
    }
    return double(centre + best - search) + frac;
}

struct TLaps
{
    std::vector<double> starts; // output frame where each lap's kick body matches the first lap's
    double period = 0;          // least-squares slope, frames a lap
    double worstResidual = 0;   // frames
};

// The laps of a loop heard from `from`: `laps` laps of about `expected` frames.
TLaps MeasureLaps(const std::vector<double>& x, std::size_t from, double expected, int laps)
{
    TLaps result;
    const std::size_t kick = FirstKick(x, from);
    // The body of the kick, after the seam's fade (8 ms) into the lap's start.
    const std::size_t body = kick + 441;
    const std::size_t length = std::min<std::size_t>(1536, static_cast<std::size_t>(expected / 2));
    if (body + length >= x.size()) return result;
    const std::vector<double> tpl(x.begin() + std::ptrdiff_t(body), x.begin() + std::ptrdiff_t(body + length));
    double at = double(body);
    for (int k = 0; k <= laps; ++k) {
        at = k == 0 ? at : Match(x, tpl, at + expected, 330);
        result.starts.push_back(at);
    }
    const double n = double(result.starts.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t k = 0; k < result.starts.size(); ++k) {
        sx += double(k);
        sy += result.starts[k];
        sxx += double(k) * k;
        sxy += double(k) * result.starts[k];
    }
    result.period = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    const double intercept = (sy - result.period * sx) / n;
    for (std::size_t k = 0; k < result.starts.size(); ++k)
        result.worstResidual = std::max(result.worstResidual, std::fabs(result.starts[k] - intercept - result.period * k));
    return result;
}

struct TLoopCase
{
    const char* name;
    const char* size; // the pad's name ending
    double beats;
    bool keyLock;
};

class BeatLoops : public ::testing::TestWithParam<TLoopCase>
{
};

// At +6 % the loop's lap is its length in song frames (beats x 60/128 s, to the frame) played
// 6 % faster: a 1-beat lap is 20672 / 1.06 = 19501.9 frames of output. Over 50 laps the heard
// period is that to a frame, with key lock (time stretch) and without (resampling).
TEST_P(BeatLoops, RepeatWithTheLoopsLengthAtTheTempo)
{
    const TLoopCase& c = GetParam();
    const TFixture& song = Song128();
    const double lap = std::round(c.beats * kBeatFrames);
    const double expected = lap / 1.06;
    const int laps = 50;
    const int waitMs = static_cast<int>((laps + 3) * expected / 44.1) + 500;
    std::vector<double> printed;
    const TRender r = RenderPrinting("load Player1 " + song.path + "\nPlayer1.MainVolume = 100\nPlayer1.Pitch = 0.5\n" +
                                         (c.keyLock ? "" : "Player1.UseTempo\n") +
                                         "print Player1.ViewPitch\nprint Player1.UseTempo\nPlayer1.Quantize\n"
                                         "Player1.Play\nwait 2000\nPlayer1.BeatLoop" + c.size +
                                         "\nprint Player1.ViewLoopBeats\nwait " + std::to_string(waitMs) + "\n",
                                     printed);
    ASSERT_EQ(printed.size(), 3u);
    EXPECT_NEAR(printed[0], 6, 1e-6) << "pitch +6 %";
    EXPECT_EQ(printed[1], c.keyLock ? 1 : 0) << "key lock";
    EXPECT_DOUBLE_EQ(printed[2], c.beats) << "the loop's size in beats";
    const std::vector<double> x = Mono(r);
    const TLaps measured = MeasureLaps(x, 2000 * 44, expected, laps);
    ASSERT_EQ(measured.starts.size(), std::size_t(laps + 1));
    std::printf("%s: %d laps, period %.3f frames (expected %.3f), worst lap %.1f frames off the line\n", c.name, laps,
                measured.period, expected, measured.worstResidual);
    EXPECT_NEAR(measured.period, expected, 1.0) << "a frame a lap";
    // Each lap where the line puts it: no lap lost or doubled. Key lock places each attack
    // within a few milliseconds of where the tempo wants it (as for two synced decks' kicks).
    EXPECT_LT(measured.worstResidual, c.keyLock ? 5 * kMsFrames : 2);
}

INSTANTIATE_TEST_SUITE_P(Deck, BeatLoops,
                         ::testing::Values(TLoopCase{"OneBeatKeyLock", "1", 1, true},
                                           TLoopCase{"QuarterBeatKeyLock", "1_4", 0.25, true},
                                           TLoopCase{"OneBeatResampled", "1", 1, false},
                                           TLoopCase{"QuarterBeatResampled", "1_4", 0.25, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Halving a 1-beat loop: the lap heard when it is pressed ends where it would have, every lap
// after it is half as long; doubling brings the whole beat back at the next lap. Without key
// lock, so that every lap's length is exact to the frame.
TEST(BeatLoop, HalveAndDoubleTakeEffectAtTheNextLap)
{
    const TFixture& song = Song128();
    const double lap = std::round(kBeatFrames) / 1.06;
    std::vector<double> printed;
    const TRender r = RenderPrinting("load Player1 " + song.path +
                                         "\nPlayer1.MainVolume = 100\nPlayer1.Pitch = 0.5\nPlayer1.UseTempo\nPlayer1.Quantize\n"
                                         "Player1.Play\nwait 2000\nPlayer1.BeatLoop1\nwait 2500\nPlayer1.LoopHalve\n"
                                         "print Player1.ViewLoopBeats\nwait 2500\nPlayer1.LoopDouble\n"
                                         "print Player1.ViewLoopBeats\nwait 2500\n",
                                     printed);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_DOUBLE_EQ(printed[0], 0.5);
    EXPECT_DOUBLE_EQ(printed[1], 1);
    const std::vector<double> x = Mono(r);
    // Every kick heard from the loop on, to the frame by the first lap's kick body.
    const std::size_t kick = FirstKick(x, 2000 * 44);
    const std::vector<double> tpl(x.begin() + std::ptrdiff_t(kick + 441), x.begin() + std::ptrdiff_t(kick + 441 + 1536));
    std::vector<double> starts{double(kick + 441)};
    while (starts.back() + lap + 4000 < double(x.size()) - 44100) {
        // The next lap is a whole or a half beat on.
        const double whole = Match(x, tpl, starts.back() + lap, 40), half = Match(x, tpl, starts.back() + lap / 2, 40);
        auto score = [&](double at) {
            double c = 0;
            const auto from = static_cast<std::size_t>(std::llround(at));
            for (std::size_t i = 0; i < tpl.size(); ++i) c += tpl[i] * x[from + i];
            return c;
        };
        starts.push_back(score(half) > score(whole) ? half : whole);
    }
    const double halveAt = 4500 * 44.1, doubleAt = 7000 * 44.1;
    // A lap's length is decided when it begins: the lap that holds a press keeps its length, the
    // laps begun after it have the new one. A lap begun within the read's lead (50 ms) after a
    // press may have been read already: either length.
    const double lead = 50 * 44.1;
    std::string heard, want;
    for (std::size_t k = 1; k < starts.size(); ++k) {
        const double length = starts[k] - starts[k - 1], begun = starts[k - 1];
        const bool isHalf = std::fabs(length - lap / 2) < 2;
        EXPECT_TRUE(isHalf || std::fabs(length - lap) < 2) << "lap " << k << " is " << length << " frames";
        heard += isHalf ? 'h' : 'W';
        const bool nearPress = (begun > halveAt && begun < halveAt + lead) || (begun > doubleAt && begun < doubleAt + lead);
        want += nearPress ? heard.back() : begun > halveAt && begun <= doubleAt ? 'h' : 'W';
    }
    EXPECT_EQ(heard, want);
    EXPECT_GE(std::count(heard.begin(), heard.end(), 'h'), 5);
}

// A 2-beat roll released after three laps: the deck goes on exactly where the song would have
// been had it never looped (within 1 ms), and every seam and the return fade cleanly.
TEST(BeatLoop, ARollReturnsWhereTheSongWouldHaveBeen)
{
    const TFixture& song = Song128();
    // Pressed at 3 s, the roll starts on the next beat (3281.25 ms); released 150 ms into its
    // fourth lap.
    const int rollMs = 3250;
    std::vector<double> printed;
    const TRender r = RenderPrinting("load Player1 " + song.path + "\nPlayer1.MainVolume = 100\nPlayer1.Quantize\n"
                                         "Player1.Play\nwait 3000\npress Player1.LoopRoll2\nprint Player1.ViewLoopBeats\n"
                                         "wait " + std::to_string(rollMs) + "\nrelease Player1.LoopRoll2\n"
                                         "print Player1.ViewLoopBeats\nwait 3000\n",
                                     printed);
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_DOUBLE_EQ(printed[0], 2) << "rolling";
    EXPECT_DOUBLE_EQ(printed[1], 0) << "the roll ended with the release";
    const TJumps j = Walk(r, song, 44100, r.Frames());
    ExpectCleanJumps(j, song, 4, "a 2-beat roll");
    ASSERT_GE(j.landings.size(), 4u);
    // Before the roll the output is the song at offset `before`; after the release at the same.
    const auto before = FindOffset(r, song, 2 * 44100);
    ASSERT_TRUE(before && *before != kSilence);
    const std::size_t after = j.landings.back().first + 441;
    const auto lands = LandsNear(r, song, after, *before, 3 * kMsFrames);
    ASSERT_TRUE(lands) << "the song is heard after the roll";
    std::printf("the roll returned %+lld frames (%.2f ms) from where the song would have been\n",
                static_cast<long long>(*lands), *lands / 44.1);
    EXPECT_LE(std::llabs(*lands), kMsFrames);
}

// ---- Beat jumps and quantize -------------------------------------------------------------------

// Beat jumps while playing keep the beat: +16 from a beat lands on the beat 16 later, -4 on the
// beat 4 earlier (each within 1 ms of the known grid), through the deck's click-free jump.
TEST(BeatJump, LandsOnTheBeatSoManyBeatsAway)
{
    const TFixture& song = Song128();
    std::vector<double> printed;
    // Quantized play from the start: the song's first beat is frame 0.
    const TRender r = RenderPrinting("load Player1 " + song.path + "\nPlayer1.MainVolume = 100\nPlayer1.Quantize\n"
                                         "Player1.Play\nwait 2000\nPlayer1.BeatJumpForward16\nwait 2000\n"
                                         "Player1.BeatJumpBack4\nwait 2000\n",
                                     printed);
    const TJumps j = Walk(r, song, 22050, r.Frames());
    ExpectCleanJumps(j, song, 2, "beat jumps");
    ASSERT_EQ(j.landings.size(), 2u);
    const auto before = FindOffset(r, song, 44100);
    ASSERT_TRUE(before && *before != kSilence);
    const double jumps[] = {16, -4};
    std::int64_t from = *before;
    for (std::size_t k = 0; k < 2; ++k) {
        const std::int64_t expected = from + std::llround(jumps[k] * kBeatFrames);
        const auto lands = LandsNear(r, song, j.landings[k].first + 441, expected, 3 * kMsFrames);
        ASSERT_TRUE(lands) << "jump " << jumps[k];
        std::printf("beat jump %+g: %+lld frames (%.2f ms) from %g beats away\n", jumps[k],
                    static_cast<long long>(*lands), *lands / 44.1, jumps[k]);
        EXPECT_LE(std::llabs(*lands), kMsFrames) << "jump " << jumps[k];
        from = expected + *lands;
    }
}

// Play from a pause between two beats: with quantize the song starts on the beat nearest the
// pause (within 1 ms), without it where it was paused.
TEST(Quantize, PlayFromAPauseStartsOnTheBeat)
{
    const TFixture& song = Song128();
    for (const bool quantize : {true, false}) {
        SCOPED_TRACE(quantize ? "quantize on" : "quantize off");
        std::vector<double> printed;
        // About 11.3 s into the song: 24.1 beats.
        const TRender r = RenderPrinting("load Player1 " + song.path + "\nPlayer1.MainVolume = 100\n" +
                                             (quantize ? "Player1.Quantize\n" : "") +
                                             "Player1.ProgressBar = 94.1666\nprint Player1.ViewPositionMs\nwait 500\n"
                                             "Player1.Play\nwait 1000\n",
                                         printed);
        ASSERT_EQ(printed.size(), 1u);
        std::size_t first = 0;
        while (first < r.Frames() && r.At(first, 0) == 0 && r.At(first, 1) == 0) ++first;
        ASSERT_LT(first + 4410, r.Frames()) << "the deck played";
        const auto offset = FindOffset(r, song, first + 2205);
        ASSERT_TRUE(offset && *offset != kSilence);
        const double start = double(first) + double(*offset);
        std::printf("play from %.1f ms started at song frame %.0f, %+.2f ms off the beat\n", printed[0], start,
                    OffBeat(start) / 44.1);
        if (quantize) EXPECT_LE(std::fabs(OffBeat(start)), kMsFrames);
        else EXPECT_NEAR(start / 44.1, printed[0], 1.0) << "where it was paused";
    }
}

// Loop IN and OUT pressed off the beat with quantize on: the loop runs from the beat nearest IN
// to the beat nearest OUT, every lap a whole number of beats that starts on a beat.
TEST(Quantize, LoopInAndOutLandOnTheBeat)
{
    const TFixture& song = Song128();
    std::vector<double> printed;
    // IN at 2100 ms (nearest beat: 1875), OUT at 3200 ms (nearest beat: 3281.25): three beats.
    const TRender r = RenderPrinting("load Player1 " + song.path + "\nPlayer1.MainVolume = 100\nPlayer1.Quantize\n"
                                         "Player1.Play\nwait 2100\nPlayer1.LoopIn\nwait 1100\nPlayer1.LoopOut\n"
                                         "print Player1.ViewLoopBeats\nwait 3000\n",
                                     printed);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_NEAR(printed[0], 3, 0.001) << "three beats";
    const TJumps j = Walk(r, song, 22050, r.Frames());
    ExpectCleanJumps(j, song, 2, "a quantized loop");
    ASSERT_GE(j.landings.size(), 2u);
    for (std::size_t k = 0; k < j.landings.size(); ++k) {
        const double start = double(j.leaves[k]) + double(j.landings[k].second);
        std::printf("lap %zu from song frame %.0f, %+.2f ms off the beat\n", k + 1, start, OffBeat(start) / 44.1);
        EXPECT_LE(std::fabs(OffBeat(start)), kMsFrames) << "the loop starts on a beat";
        EXPECT_NEAR(start / kBeatFrames, 4, 0.01) << "the beat nearest IN";
        if (k == 0) continue;
        const double lap = double(j.landings[k - 1].second - j.landings[k].second);
        EXPECT_NEAR(lap, 3 * kBeatFrames, kMsFrames) << "three beats a lap, to 1 ms";
    }
}

// ---- Hot cues -----------------------------------------------------------------------------------

// A hot cue set with quantize on lands on a beat of the song (within 1 ms); pressed while playing
// it jumps there through the deck's click-free jump and plays on, on the beat; the cues, their
// colour and label, are read back from the song database by a new process, and a cleared one
// stays cleared.
TEST(HotCues, SetOnTheBeatJumpCleanlyAndComeBackAfterARestart)
{
    const TFixture& song = Song128();
    std::vector<double> printed;
    const TRender r = RenderPrinting("load Player1 " + song.path + "\nPlayer1.MainVolume = 100\nPlayer1.Quantize\n"
                                         "Player1.Play\nwait 2010\nPlayer1.HotCue1\nprint Player1.ViewHotCueMs1\n"
                                         "wait 1000\nPlayer1.HotCue2\nPlayer1.HotCueLabel2 = drop\n"
                                         "Player1.HotCueColour2 = 255\nPlayer1.HotCue3\nPlayer1.HotCueClear3\n"
                                         "wait 2000\nPlayer1.HotCue1\nprint Player1.ViewPlayIndicator\nwait 2000\n",
                                     printed);
    ASSERT_EQ(printed.size(), 2u);
    const double cueFrame = printed[0] * 44.1;
    std::printf("hot cue 1 at %.3f ms, %+.3f ms off the song's beat\n", printed[0], OffBeat(cueFrame) / 44.1);
    EXPECT_LE(std::fabs(OffBeat(cueFrame)), kMsFrames) << "on a beat";
    EXPECT_EQ(printed[1], 1) << "playing on after the jump";

    const TJumps j = Walk(r, song, 22050, r.Frames());
    ExpectCleanJumps(j, song, 1, "a hot cue jump");
    ASSERT_EQ(j.landings.size(), 1u);
    const auto before = FindOffset(r, song, 44100);
    ASSERT_TRUE(before && *before != kSilence);
    const std::int64_t moved = j.landings[0].second - *before;
    const double landed = double(j.landings[0].first) + double(j.landings[0].second);
    std::printf("the jump moved %lld frames, %+.2f ms from a whole number of beats, landing %.1f ms from the cue\n",
                static_cast<long long>(moved), OffBeat(double(moved)) / 44.1, (landed - cueFrame) / 44.1);
    EXPECT_LE(std::fabs(OffBeat(double(moved))), kMsFrames) << "the beat goes on through the jump";
    EXPECT_LE(std::fabs(landed - cueFrame), kBeatFrames / 2) << "at the cue's beat";

    // A new process: the song's cues are back.
    const TRun again = RunHeadless("load Player1 " + song.path +
                                   "\nprint Player1.ViewHotCueMs1\nprint Player1.HotCue2\nprint Player1.HotCueLabel2\n"
                                   "print Player1.HotCueColour2\nprint Player1.HotCue3\n");
    ASSERT_EQ(again.status, 0) << again.err;
    std::istringstream lines(again.out);
    std::string first, rest;
    std::getline(lines, first);
    std::getline(lines, rest, '\0');
    EXPECT_EQ(rest, "Player1.HotCue2 = true\nPlayer1.HotCueLabel2 = drop\nPlayer1.HotCueColour2 = 255\n"
                    "Player1.HotCue3 = false\n");
    const std::vector<double> back = Printed(first);
    ASSERT_EQ(back.size(), 1u) << again.out;
    EXPECT_DOUBLE_EQ(back[0], printed[0]) << "cue 1 where it was set";
}

// ---- Sync lock ----------------------------------------------------------------------------------

// Deck 2 (a 128 BPM song, right) locked to deck 1 (120 BPM, left); deck 1's pitch goes up by
// 4 % in eight steps over 10 s. A display tick after each step deck 2 plays at deck 1's tempo within 0.05 %,
// and for 60 s every kick of deck 1 has deck 2's within 5 ms, deck 2 with key lock on and off.
// With key lock on both decks, each time stretch places its attacks within a couple of
// milliseconds of where the tempo wants them; the two add up to 6 ms at most.
TEST(SyncLock, TheLockedDeckFollowsTheLeadersTempoAndKeepsItsBeat)
{
    // The generator's songs break (no kick) for eight bars from bar 24: the break is cut out, so
    // the kick runs through the 60 s measured.
    auto song = [](double bpm, std::uint64_t seed, int silentSide) {
        tools::TSongSettings s;
        s.tempoBpm = bpm;
        s.seed = seed;
        s.lengthSeconds = 100;
        std::vector<std::int16_t> samples = tools::RenderSong(s);
        const double bar = 4 * 60 / bpm * s.rate;
        samples.erase(samples.begin() + 2 * std::llround(24 * bar), samples.begin() + 2 * std::llround(32 * bar));
        for (std::size_t i = silentSide; i < samples.size(); i += 2) samples[i] = 0;
        const auto path = MakeTempFolder("songs") / ("lock" + std::to_string(int(bpm)) + ".wav");
        std::string error;
        EXPECT_TRUE(tools::WriteWav(path.string(), samples, s.rate, error)) << error;
        return path.string();
    };
    const std::string a = song(120, 3, 1), b = song(128, 5, 0);
    struct
    {
        const char* name;
        const char* keyLocks; // what the script switches off (key lock is on by default)
        double worstMs;
    } cases[] = {{"key lock on deck 2", "Player1.UseTempo\n", 5},
                 {"key lock off", "Player1.UseTempo\nPlayer2.UseTempo\n", 5},
                 {"key lock on both decks", "", 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = "load Player1 " + a + "\nload Player2 " + b +
                             "\nPlayer1.MainVolume = 100\nPlayer2.MainVolume = 100\n" +
                             c.keyLocks +
                             "Player1.Play\nwait 1370\nPlayer2.Play\nwait 630\nPlayers.SyncLock2\n"
                             "print Players.SyncLock2\nprint Players.ViewSyncLeader\nwait 2000\n";
        // Eight steps of 0.5 % (a twelfth of the 12 % range is 1 %), 1.25 s apart.
        for (int step = 1; step <= 8; ++step)
            script += "Player1.Pitch = " + std::to_string(step * 0.5 / 12) +
                      "\nwait 50\nprint Player1.ViewBPM\nprint Player2.ViewBPM\nwait 1200\n";
        script += "wait 50000\nPlayers.SyncLock2\nprint Players.SyncLock2\nprint Player2.ViewBPM\n";
        std::vector<double> printed;
        const auto wav = MakeTempFolder("render") / "lock.wav";
        const TRun run = RunHeadless(script, "--sound wav:" + wav.string() + " --clock test", kRate44);
        ASSERT_EQ(run.status, 0) << run.err;
        printed = Printed(run.out);
        ASSERT_EQ(printed.size(), 2u + 16u + 2u) << run.out;
        EXPECT_EQ(printed[0], 1) << "locked";
        EXPECT_EQ(printed[1], 1) << "deck 1 leads";
        double worstTempo = 0;
        for (int step = 0; step < 8; ++step) {
            const double leader = printed[2 + 2 * step], follower = printed[3 + 2 * step];
            EXPECT_NEAR(leader, 120 * (1 + 0.005 * (step + 1)), 0.05) << "step " << step + 1;
            worstTempo = std::max(worstTempo, std::fabs(follower / leader - 1) * 100);
        }
        EXPECT_LE(worstTempo, 0.05) << "% off the leader's tempo";
        EXPECT_EQ(printed[18], 0) << "unlocked";
        EXPECT_NEAR(printed[19], 124.8, 0.25) << "unlocking keeps the tempo";

        // 60 s from one second after the lock.
        const TKickPairs pairs = PairKicks(wav, 3.1, 63.1, c.worstMs / 1000);
        std::printf("%s: tempo within %.4f %% after each step; %d kicks over 60 s, the worst pair %.1f ms apart\n",
                    c.name, worstTempo, pairs.checked, pairs.worst * 1000);
        EXPECT_GE(pairs.checked, 110) << "deck 1's kicks were heard";
        EXPECT_EQ(pairs.matched, pairs.checked) << "the worst pair is " << pairs.worst * 1000 << " ms apart";
    }
}

// With both decks locked the deck that has been playing longest leads; the DJ may choose the
// other, and then it is the one followed.
TEST(SyncLock, TheDeckPlayingLongestLeadsUnlessTheDJChooses)
{
    auto song = [](double bpm, std::uint64_t seed) { return TwentySecondSong("lead", bpm, seed); };
    const std::string a = song(120, 3), b = song(126, 5);
    const std::vector<double> v = PrintedBy("load Player1 " + a + "\nload Player2 " + b +
                                 "\nPlayer2.Play\nwait 500\nPlayer1.Play\nwait 500\nPlayers.SyncLock1\nPlayers.SyncLock2\n"
                                 "print Players.ViewSyncLeader\nPlayer2.Pitch = 0.25\nwait 100\n"
                                 "print Player1.ViewBPM\nprint Player2.ViewBPM\n"
                                 "Players.SyncLeader\nprint Players.SyncLeader\nprint Players.ViewSyncLeader\n"
                                 "Player1.Pitch = -0.25\nwait 100\nprint Player1.ViewBPM\nprint Player2.ViewBPM\n");
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v[0], 2) << "deck 2 started first";
    EXPECT_NEAR(v[2], 126 * 1.03, 0.05) << "the leader's tempo, moved";
    EXPECT_NEAR(v[1], v[2], v[2] * 0.0005) << "deck 1 follows deck 2";
    EXPECT_EQ(v[3], 1) << "deck 1 chosen";
    EXPECT_EQ(v[4], 1);
    EXPECT_NEAR(v[6], v[5], v[5] * 0.0005) << "deck 2 follows deck 1";
    EXPECT_LT(v[5], v[1] - 1) << "deck 1 moved down on its own pitch";
}

// Locked at double time (an 82 BPM song to a 160 BPM leader: 80, half of it), the deck stays at
// that multiple while the leader's tempo moves, and keeps its tempo when unlocked.
TEST(SyncLock, ADeckLockedAtHalfTimeStaysAtHalfTime)
{
    auto song = [](double bpm, std::uint64_t seed) { return TwentySecondSong("multiple", bpm, seed); };
    const std::string a = song(160, 3), b = song(82, 5);
    const std::vector<double> v = PrintedBy("load Player1 " + a + "\nload Player2 " + b +
                                 "\nPlayer1.Play\nPlayer2.Play\nwait 500\nPlayers.SyncLock2\nwait 100\n"
                                 "print Player2.ViewBPM\nPlayer1.Pitch = 0.25\nwait 100\nprint Player1.ViewBPM\n"
                                 "print Player2.ViewBPM\nPlayers.SyncLock2\nPlayer1.Pitch = 0\nwait 100\n"
                                 "print Player2.ViewBPM\n");
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(v[0], 80, 0.05) << "half of 160";
    EXPECT_NEAR(v[1], 164.8, 0.05);
    EXPECT_NEAR(v[2], v[1] / 2, v[1] / 2 * 0.0005) << "still half of the leader";
    EXPECT_NEAR(v[3], v[2], 0.01) << "unlocked, the tempo stays";
}

} // namespace
} // namespace tornel::test
