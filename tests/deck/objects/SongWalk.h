#pragma once
// The output of tornel-headless on the file device at the song's rate, walked against the song it
// played: every frame that is not part of a fade is the song's own, bit for bit, so where the
// output leaves the song (a jump, a loop's seam) and where it lands are found to the frame, and
// each fade is measured for a flam or a click. And where the kicks of a rendered channel fall.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "tests/deck/DeckRig.h"
#include "tests/support/HeadlessRun.h"
#include "tools/songgen/SongSynth.h"

namespace tornel::test {

inline constexpr const char* kRate44 = "TORNEL_SOUND_RATE=44100 ";
inline constexpr std::int64_t kSilence = std::numeric_limits<std::int64_t>::min();

// A song of the generator (drums, bass, chords), peak at `peak` of full scale.
struct TFixture
{
    std::string path;
    std::vector<std::int16_t> samples; // interleaved stereo
    double stepP999 = 0;               // the song's own 99.9th percentile sample step
    std::size_t Frames() const { return samples.size() / 2; }
};

inline TFixture MakeFixture(const std::string& name, std::uint64_t seed, double peak, double seconds = 40, double bpm = 124)
{
    tools::TSongSettings settings;
    settings.tempoBpm = bpm;
    settings.lengthSeconds = seconds;
    settings.seed = seed;
    TFixture f;
    f.samples = tools::RenderSong(settings);
    int most = 1;
    for (std::int16_t s : f.samples) most = std::max(most, std::abs(int(s)));
    const double gain = peak * 32767.0 / most;
    for (std::int16_t& s : f.samples) s = static_cast<std::int16_t>(std::lround(s * gain));
    std::vector<double> steps;
    for (std::size_t i = 2; i < f.samples.size(); ++i) steps.push_back(std::fabs(double(f.samples[i]) - f.samples[i - 2]));
    std::nth_element(steps.begin(), steps.begin() + steps.size() * 999 / 1000, steps.end());
    f.stepP999 = steps[steps.size() * 999 / 1000] / 32768.0;
    f.path = (MakeTempFolder("songs") / name).string();
    std::string error;
    EXPECT_TRUE(tools::WriteWav(f.path, f.samples, 44100, error)) << error;
    return f;
}

// What the output played, interleaved stereo at 44.1 kHz.
struct TRender
{
    std::vector<double> x;
    std::size_t Frames() const { return x.size() / 2; }
    double At(std::size_t frame, int c) const { return x[2 * frame + c]; }
};

inline TRender Render(const std::string& script, const std::string& env = {})
{
    const auto wav = MakeTempFolder("render") / "out.wav";
    const TRun run = RunHeadless(script, "--sound wav:" + wav.string() + " --clock test", kRate44 + env);
    EXPECT_EQ(run.status, 0) << run.err;
    TRender r;
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    r.x = ReadSamples(wav, rate, channels);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(channels, 2u);
    return r;
}

// The song's sample (or silence) at frame + offset.
inline double Song(const TFixture& f, std::int64_t frame, std::int64_t offset, int c)
{
    if (offset == kSilence) return 0.0;
    const std::int64_t at = frame + offset;
    if (at < 0 || at >= std::int64_t(f.Frames())) return 0.0;
    return f.samples[2 * std::size_t(at) + c] / 32768.0;
}

inline bool Same(const TRender& r, const TFixture& f, std::size_t frame, std::int64_t offset, std::size_t frames = 1)
{
    for (std::size_t n = frame; n < frame + frames; ++n) {
        if (n >= r.Frames()) return false;
        for (int c = 0; c < 2; ++c)
            if (std::fabs(r.At(n, c) - Song(f, std::int64_t(n), offset, c)) > 1e-7) return false;
    }
    return true;
}

// The offset at which the output from frame on is the song itself (or silence), kSilence when
// silent, nullopt when neither.
inline std::optional<std::int64_t> FindOffset(const TRender& r, const TFixture& f, std::size_t frame)
{
    constexpr std::size_t kRun = 64;
    if (frame + kRun > r.Frames()) return std::nullopt;
    bool silent = true;
    for (std::size_t n = frame; n < frame + kRun; ++n) silent &= r.At(n, 0) == 0.0 && r.At(n, 1) == 0.0;
    if (silent) return kSilence;
    for (std::int64_t at = 0; at + std::int64_t(kRun) < std::int64_t(f.Frames()); ++at)
        if (Same(r, f, frame, at - std::int64_t(frame), kRun)) return at - std::int64_t(frame);
    return std::nullopt;
}

inline double Rms(const TRender& r, std::size_t from, std::size_t frames)
{
    double e = 0;
    for (std::size_t n = from; n < from + frames && n < r.Frames(); ++n) e += r.At(n, 0) * r.At(n, 0) + r.At(n, 1) * r.At(n, 1);
    return std::sqrt(e / (2.0 * frames));
}

inline double SongRms(const TFixture& f, std::size_t from, std::size_t frames, std::int64_t offset)
{
    double e = 0;
    for (std::size_t n = from; n < from + frames; ++n)
        for (int c = 0; c < 2; ++c) e += Song(f, std::int64_t(n), offset, c) * Song(f, std::int64_t(n), offset, c);
    return std::sqrt(e / (2.0 * frames));
}

struct TJumps
{
    int count = 0;
    std::size_t longestFade = 0; // frames
    double worstRiseDb = -100;   // 5 ms window over the louder side
    double worstStep = 0;        // largest sample step inside a fade
    std::string failure;
    // Where the output joined the song after each jump: (frame, song frame - output frame).
    std::vector<std::pair<std::size_t, std::int64_t>> landings;
    // Where it left the song for each jump (the fade's first frame, give or take one): the new
    // place's song frame there is this frame plus the landing's offset.
    std::vector<std::size_t> leaves;
};

// Walks the output from `from` to `to`: wherever it leaves the song, finds where it joins it
// again (or falls silent), and measures the fade in between.
inline TJumps Walk(const TRender& r, const TFixture& f, std::size_t from, std::size_t to)
{
    constexpr std::size_t kWindow = 220; // 5 ms
    constexpr std::size_t kSettle = 600; // past any fade
    TJumps j;
    to = std::min(to, r.Frames() - kSettle - 64);
    auto offset = FindOffset(r, f, from);
    if (!offset) return j.failure = "the output is not the song at the start", j;
    std::size_t n = from;
    while (n < to) {
        if (Same(r, f, n, *offset)) {
            ++n;
            continue;
        }
        // A generated song repeats itself exactly in places: the output may have been the same
        // sound from another place all along.
        if (const auto again = FindOffset(r, f, n); again && *again != kSilence) {
            offset = again;
            continue;
        }
        const auto next = FindOffset(r, f, n + kSettle);
        if (!next) {
            std::string around;
            for (std::size_t k = n + kSettle; k < n + kSettle + 8; ++k) around += " " + std::to_string(r.At(k, 0));
            return j.failure = "no song found after the jump at frame " + std::to_string(n) + ":" + around, j;
        }
        std::size_t m = n;
        while (m < n + kSettle && !Same(r, f, m, *next, 32)) ++m;
        ++j.count;
        j.landings.emplace_back(m, *next);
        j.leaves.push_back(n);
        j.longestFade = std::max(j.longestFade, m - n);
        for (std::size_t w = n > kWindow ? n - kWindow : 0; w <= m; w += 11) {
            const double louder = std::max(SongRms(f, w, kWindow, *offset), SongRms(f, w, kWindow, *next));
            if (louder < 1e-4) continue;
            j.worstRiseDb = std::max(j.worstRiseDb, Db(Rms(r, w, kWindow) / louder));
        }
        for (std::size_t k = n; k <= m; ++k)
            for (int c = 0; c < 2; ++c) j.worstStep = std::max(j.worstStep, std::fabs(r.At(k, c) - r.At(k - 1, c)));
        offset = next;
        n = m;
    }
    return j;
}

inline void ExpectCleanJumps(const TJumps& j, const TFixture& f, int least, const std::string& what)
{
    std::printf("%s: %d jumps, longest fade %.2f ms, worst 5 ms window %+.2f dB over the louder side, largest step "
                "%.4f (%.2f of the song's 99.9th percentile)\n",
                what.c_str(), j.count, j.longestFade / 44.1, j.worstRiseDb, j.worstStep, j.worstStep / f.stepP999);
    ASSERT_TRUE(j.failure.empty()) << what << ": " << j.failure;
    EXPECT_GE(j.count, least) << what;
    EXPECT_LE(j.longestFade, 441u + 8) << what << ": a fade of at most 10 ms";
    EXPECT_LE(j.worstRiseDb, 1.0) << what << ": never louder than the louder side by more than 1 dB";
    EXPECT_LE(j.worstStep, f.stepP999) << what << ": no step beyond the song's own 99.9th percentile";
}

// Kick onsets (seconds) of one channel: where the energy of the low band (a one-pole low-pass
// at 150 Hz, in 0.5 ms steps) jumps above four times its mean over the previous 20 ms and above
// 30 % of the loudest step within 2 s around it (a bass note's attack stays below; a song's
// quieter section keeps its kicks), at most one every 200 ms.
inline std::vector<double> KickOnsets(const std::vector<double>& x, std::uint32_t rate)
{
    const double a = 1 - std::exp(-2 * M_PI * 150.0 / rate);
    std::vector<double> energy;
    const std::size_t step = rate / 2000;
    double low = 0, sum = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        low += a * (x[i] - low);
        sum += low * low;
        if ((i + 1) % step == 0) {
            energy.push_back(sum);
            sum = 0;
        }
    }
    const std::size_t before = 40, around = 4000; // steps: 20 ms, 2 s
    std::vector<double> onsets;
    double last = -1, window = 0;
    for (std::size_t k = 0; k < energy.size(); ++k) {
        if (k >= before) {
            const double t = double(k * step) / rate;
            if (energy[k] > 4 * window / before && t - last > 0.2) {
                const double loudest = *std::max_element(energy.begin() + std::ptrdiff_t(k > around ? k - around : 0),
                                                         energy.begin() + std::ptrdiff_t(std::min(energy.size(), k + around)));
                if (energy[k] > 0.3 * loudest) {
                    onsets.push_back(t);
                    last = t;
                }
            }
            window -= energy[k - before];
        }
        window += energy[k];
    }
    return onsets;
}


// The kicks of two decks rendered one on each side of a stereo file: for every kick of the left
// side in [from, to] seconds, how far the right side's nearest kick is.
struct TKickPairs
{
    int checked = 0, matched = 0; // matched: within the tolerance
    double worst = 0;             // seconds
};

inline TKickPairs PairKicks(const std::filesystem::path& wav, double from, double to, double tolerance)
{
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    const auto samples = ReadSamples(wav, rate, channels);
    EXPECT_EQ(channels, 2);
    std::vector<double> left, right;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        left.push_back(samples[i]);
        right.push_back(samples[i + 1]);
    }
    const auto kicks1 = KickOnsets(left, rate), kicks2 = KickOnsets(right, rate);
    TKickPairs pairs;
    for (double t : kicks1) {
        if (t < from || t > to) continue;
        ++pairs.checked;
        double nearest = 1e9;
        for (double u : kicks2) nearest = std::min(nearest, std::fabs(u - t));
        pairs.worst = std::max(pairs.worst, nearest);
        pairs.matched += nearest <= tolerance + 1e-9 ? 1 : 0;
    }
    return pairs;
}

} // namespace tornel::test
