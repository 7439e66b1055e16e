// The tempo and beat analysis on generated songs whose tempo and first beat are known: the
// table of tempos a DJ plays, with swing and tempo-free intros; songs without a beat; the
// storage form.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/TempoAnalyser.h"
#include "tools/songgen/SongSynth.h"

using namespace tornel::engine;
using tornel::tools::TSongSettings;

namespace {

TTempoAnalysis Analyse(const std::vector<std::int16_t>& samples, std::uint32_t rate = 44100)
{
    return AnalyseTempo(samples.data(), samples.size() / 2, 2, rate);
}

} // namespace

// Nine tempos, four songs each (keys, seeds, a hard swing, a tempo-free intro): the tempo within
// 0.5 BPM and the first beat within 15 ms on at least 95 % of the rows, and no octave error
// between 80 and 160 BPM.
TEST(TempoAnalysis, GeneratedSongsGiveTheirTempoAndFirstBeat)
{
    const double tempos[] = {70, 87.5, 100, 120, 124, 128, 140, 150, 174};
    int rows = 0, right = 0;
    std::string report;
    for (double bpm : tempos)
        for (int variant = 0; variant < 4; ++variant) {
            TSongSettings s;
            s.tempoBpm = bpm;
            s.keyRoot = (variant * 5 + int(bpm)) % 12;
            s.minor = variant % 2 == 0;
            s.seed = 4000 + variant * 31 + static_cast<std::uint64_t>(bpm * 2);
            s.lengthSeconds = 45;
            if (variant == 2) s.swing = 0.33;
            if (variant == 3) s.introSeconds = 6.5 + (int(bpm) % 5);
            const TTempoAnalysis a = Analyse(tornel::tools::RenderSong(s));
            const bool tempoRight = std::fabs(a.bpm - bpm) <= 0.5;
            const bool beatRight = std::fabs(a.FirstBeat() - s.introSeconds) <= 0.015;
            ++rows;
            right += tempoRight && beatRight ? 1 : 0;
            char line[200];
            std::snprintf(line, sizeof line, "%6.1f BPM variant %d: found %8.3f BPM, first beat %.4f s (truth %.2f), confidence %.2f\n",
                          bpm, variant, a.bpm, a.FirstBeat(), s.introSeconds, a.confidence);
            if (!tempoRight || !beatRight) report += line;
            if (bpm >= 80 && bpm <= 160) {
                const double ratio = a.bpm / bpm;
                EXPECT_FALSE(std::fabs(ratio - 2) < 0.04 || std::fabs(ratio - 0.5) < 0.02) << "octave error: " << line;
            }
            EXPECT_TRUE(a.steady) << line;
            EXPECT_GT(a.confidence, 0.5) << line;
        }
    EXPECT_GE(right * 100, rows * 95) << right << " of " << rows << " rows right; wrong:\n" << report;
}

// The envelope is computed as the song is decoded, in blocks of any size: the result must not
// depend on them. A song at 48 kHz gives the same tempo as at 44.1 kHz.
TEST(TempoAnalysis, BlockSizeAndRateDoNotMatter)
{
    TSongSettings s;
    s.tempoBpm = 126;
    s.lengthSeconds = 30;
    s.seed = 9;
    const auto samples = tornel::tools::RenderSong(s);
    const TTempoAnalysis whole = Analyse(samples);
    TTempoAnalyser pieces(44100);
    std::size_t frame = 0, step = 1;
    const std::size_t frames = samples.size() / 2;
    while (frame < frames) {
        const std::size_t n = std::min(step, frames - frame);
        pieces.PushPcm16(samples.data() + frame * 2, n, 2);
        frame += n;
        step = step * 7 % 5003 + 1; // 1 to 5003 frames, unevenly
    }
    const TTempoAnalysis split = pieces.Finish();
    EXPECT_EQ(split.bpm, whole.bpm);
    EXPECT_EQ(split.beats, whole.beats);
    EXPECT_NEAR(whole.bpm, 126, 0.05);

    s.rate = 48000;
    const TTempoAnalysis at48 = Analyse(tornel::tools::RenderSong(s), 48000);
    EXPECT_NEAR(at48.bpm, 126, 0.05);
    EXPECT_NEAR(at48.FirstBeat(), 0, 0.015);
}

// The grid's beats are where the kicks are all through the song, not only at its start: every
// beat of a 3-minute song within 10 ms of the truth (what beat sync relies on).
TEST(TempoAnalysis, TheGridStaysOnTheBeatToTheEnd)
{
    TSongSettings s;
    s.tempoBpm = 128;
    s.lengthSeconds = 180;
    s.seed = 77;
    const TTempoAnalysis a = Analyse(tornel::tools::RenderSong(s));
    ASSERT_TRUE(a.steady);
    ASSERT_GE(a.beats.size(), 380u);
    const double period = 60.0 / 128;
    for (std::size_t i = 0; i < a.beats.size(); i += 16) {
        const double truth = std::round(a.beats[i] / period) * period;
        EXPECT_NEAR(a.beats[i], truth, 0.010) << "beat " << i;
    }
    EXPECT_NEAR(a.bpm, 128, 0.01);
}

TEST(TempoAnalysis, NoBeatInSilenceASineOrATooShortSong)
{
    const std::vector<std::int16_t> silence(44100 * 2 * 20, 0);
    EXPECT_FALSE(Analyse(silence).Found());
    std::vector<std::int16_t> sine(44100 * 2 * 20);
    for (std::size_t i = 0; i < sine.size() / 2; ++i)
        sine[2 * i] = sine[2 * i + 1] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * double(i) / 44100));
    EXPECT_FALSE(Analyse(sine).Found());
    TSongSettings s;
    s.lengthSeconds = 2;
    EXPECT_FALSE(Analyse(tornel::tools::RenderSong(s)).Found());
    // An empty analyser, and one given nothing but rate 0.
    EXPECT_FALSE(TTempoAnalyser(0).Finish().Found());
}

TEST(TempoAnalysis, TheStorageFormReadsBackAndRefusesDamage)
{
    TTempoAnalysis grid;
    grid.bpm = 127.98765;
    grid.confidence = 0.93;
    grid.steady = true;
    for (int i = 0; i < 300; ++i) grid.beats.push_back(-0.002 + i * 60.0 / 127.98765);
    const std::string text = EncodeTempoAnalysis(grid);
    EXPECT_EQ(text.rfind("TB1 127.98765 0.93 G ", 0), 0u) << text;
    EXPECT_LT(text.size(), 80u);
    const auto back = DecodeTempoAnalysis(text);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->steady);
    ASSERT_EQ(back->beats.size(), grid.beats.size());
    for (std::size_t i = 0; i < grid.beats.size(); ++i) EXPECT_NEAR(back->beats[i], grid.beats[i], 1e-6);
    EXPECT_EQ(back->FirstBeat(), 0.0);

    TTempoAnalysis tracked;
    tracked.bpm = 96.5;
    tracked.confidence = 0.4;
    tracked.beats = {0.31, 0.93, 1.56, 2.2};
    const auto list = DecodeTempoAnalysis(EncodeTempoAnalysis(tracked));
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->steady);
    EXPECT_EQ(list->beats, tracked.beats);
    const auto none = DecodeTempoAnalysis(EncodeTempoAnalysis(TTempoAnalysis{}));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->Found());

    for (const char* damaged : {"", "TB2 120 1 L", "TB1 120 1 L 0.5 0.4", "TB1 120 1 G 0 0 10", "TB1 nan 1 L 1",
                                "TB1 120 2 L 1", "TB1 120 1 G 0 0.5 999999999", "TB1 120 1 L 1 x", "TB1 120 1 L",
                                "TB1 120 1 Q 1", "TB1 120 1 G 0 0.5 10 extra"})
        EXPECT_FALSE(DecodeTempoAnalysis(damaged)) << '"' << damaged << '"';
}
