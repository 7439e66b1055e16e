// The generated song as a fixture: the same seed gives the same samples, and its beat is where
// the tempo asks for it, before and after key lock at +8 % (found from the level envelope).

#include <gtest/gtest.h>

#include <cstring>

#include "engine/BPMEngine.h"
#include "engine/StreamerWarper.h"
#include "tests/engine/dsp/DspFixtures.h"
#include "tools/songgen/SongSynth.h"

using namespace tornel::engine;
using tornel::test::TMemorySong;

namespace {

std::vector<std::uint8_t> AsBytes(const std::vector<std::int16_t>& samples)
{
    std::vector<std::uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size()); // little-endian machine
    return bytes;
}

// The beat period in 10 ms envelope windows: the lag of the largest autocorrelation of the
// envelope's rises between 0.3 and 0.6 s.
double BeatPeriodWindows(const std::vector<std::uint8_t>& song)
{
    TBPMEngine tempo;
    tempo.SetFormat(NewPcmFormat(44100, 16, 2).get());
    tempo.SetEnvelopeEnabled(true);
    tempo.SetEnvelopeLength(100); // 441 frames per value
    std::vector<double> envelope;
    TMemorySong source{song};
    std::vector<std::uint8_t> block(441 * 4 * 100);
    TSeekData entries;
    TEKGArray values;
    for (;;) {
        const std::uint32_t got = tempo.Process(block.data(), static_cast<std::uint32_t>(block.size()), &TMemorySong::Read, &source, entries);
        tempo.Envelope(values);
        for (std::size_t i = values.size() - got / (441 * 4); i < values.size(); ++i)
            envelope.push_back(EKGUpper(values[i]) + EKGLower(values[i]));
        tempo.ClearEnvelope();
        if (got < block.size()) break;
    }
    std::vector<double> rise(envelope.size(), 0.0);
    for (std::size_t i = 1; i < envelope.size(); ++i) rise[i] = std::max(0.0, envelope[i] - envelope[i - 1]);
    std::size_t best = 0;
    double bestValue = -1;
    // One octave of lags (100 to 200 BPM): the song's two-beat pattern must not stand for its beat.
    for (std::size_t lag = 30; lag <= 60; ++lag) {
        double sum = 0;
        for (std::size_t i = lag; i < rise.size(); ++i) sum += rise[i] * rise[i - lag];
        if (sum > bestValue) {
            bestValue = sum;
            best = lag;
        }
    }
    return static_cast<double>(best);
}

} // namespace

TEST(GeneratedSong, SameSeedSameSamplesOtherSeedOtherSong)
{
    tornel::tools::TSongSettings settings;
    settings.lengthSeconds = 3;
    settings.seed = 42;
    const auto a = tornel::tools::RenderSong(settings);
    EXPECT_EQ(a.size(), 3u * 44100 * 2);
    EXPECT_EQ(tornel::tools::RenderSong(settings), a);
    settings.seed = 43;
    EXPECT_NE(tornel::tools::RenderSong(settings), a);

    int root = 0;
    bool minor = false;
    ASSERT_TRUE(tornel::tools::ParseKey("C#m", root, minor));
    EXPECT_EQ(root, 1);
    EXPECT_TRUE(minor);
    ASSERT_TRUE(tornel::tools::ParseKey("Bb", root, minor));
    EXPECT_EQ(root, 10);
    EXPECT_FALSE(minor);
    EXPECT_FALSE(tornel::tools::ParseKey("H", root, minor));
    EXPECT_FALSE(tornel::tools::ParseKey("Am7", root, minor));
}

TEST(GeneratedSong, BeatAtTheTempoAndFasterUnderKeyLock)
{
    tornel::tools::TSongSettings settings;
    settings.tempoBpm = 128;
    settings.lengthSeconds = 14; // inside the first section: kick and hats
    settings.seed = 5;
    const auto song = AsBytes(tornel::tools::RenderSong(settings));
    // 60 / 128 s = 46.9 windows of 10 ms.
    EXPECT_NEAR(BeatPeriodWindows(song), 46.9, 1.0);

    TFormat format = NewPcmFormat(44100, 16, 2);
    TStreamerWarper warper(format.get(), 80, 100);
    TMemorySong source{song};
    std::vector<std::uint8_t> stretched(song.size());
    TSeekData entries;
    const std::uint32_t got = warper.Process(stretched.data(), static_cast<std::uint32_t>(stretched.size()), &TMemorySong::Read, &source, 0.08, entries);
    stretched.resize(got);
    EXPECT_NEAR(static_cast<double>(got) / song.size(), 1 / 1.08, 0.01);
    // 46.9 / 1.08 = 43.4 windows.
    EXPECT_NEAR(BeatPeriodWindows(stretched), 43.4, 1.0);
}
