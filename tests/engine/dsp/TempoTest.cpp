// Tap tempo, the level envelope and the beat list of the tempo stage.

#include <gtest/gtest.h>

#include "engine/BPMEngine.h"
#include "tests/engine/dsp/DspFixtures.h"

using namespace tornel::engine;
using tornel::test::TMemorySong;

// Four taps 500 ms apart give three intervals, and 60000 / 500 = 120 BPM, which the finder hands
// to its callback.
TEST(BPMFinder, TapsEvery500msGive120)
{
    float reported = 0;
    // The callback gets each new tempo; capturing by reference keeps the last one in reported for
    // the check below.
    TBPMFinder finder(16, [&](float bpm) { reported = bpm; });
    // Tap times are in milliseconds, as the 60000 / interval arithmetic further down shows.
    for (std::int64_t t : {10000, 10500, 11000, 11500}) finder.Tap(t);
    EXPECT_FLOAT_EQ(reported, 120.0f);
    EXPECT_EQ(finder.Intervals().size(), 3u);
}

TEST(BPMFinder, PausesOddTapsAndTheRecentTapsWeighMore)
{
    TBPMFinder finder(16);
    for (std::int64_t t : {10000, 10500, 11000}) finder.Tap(t);
    // Three regular taps leave a credit of 4, and each odd tap after them spends one.
    EXPECT_EQ(finder.Credit(), 4);
    finder.Tap(11600); // 600 differs from 500 by more than 50
    // The 600 ms interval is kept out of the list, so the list stays at two.
    EXPECT_EQ(finder.Intervals().size(), 2u);
    EXPECT_EQ(finder.Credit(), 3);
    // A gap this long clears the list instead of adding a 2500 ms interval.
    finder.Tap(14100); // 2.5 s later: start over
    EXPECT_TRUE(finder.Intervals().empty());
    // A zero interval adds nothing to the list.
    finder.Tap(14100); // no time passed
    EXPECT_TRUE(finder.Intervals().empty());

    // Five odd taps in a row: the fifth resets.
    TBPMFinder odd(16);
    for (std::int64_t t : {5000, 5500, 6000}) odd.Tap(t);
    std::int64_t t = 6000;
    // Each 700 ms interval is odd against 500, so these four taps spend the credit from 4 to 0
    // while the list stays at two.
    for (int i = 0; i < 4; ++i) odd.Tap(t += 700);
    EXPECT_EQ(odd.Intervals().size(), 2u);
    // With the credit spent, the fifth odd tap clears the list.
    odd.Tap(t += 700);
    EXPECT_TRUE(odd.Intervals().empty());

    // At most 16 intervals, oldest dropped; result is m(k) averaged in order.
    float reported = 0;
    TBPMFinder many(16, [&](float bpm) { reported = bpm; });
    t = 100000;
    many.Tap(t);
    many.Tap(t += 500);
    many.Tap(t += 520);
    EXPECT_EQ(many.Intervals().size(), 2u);
    // The first result is 60000 / 500 = 120. The second averages 120 and 60000 / 520 = 115.38,
    // giving 117.69. The reported value averages those two results, about 118.85.
    const double m1 = 60000.0 / 500, m2 = 60000.0 * (1.0 / 500 + 1.0 / 520) / 2;
    EXPECT_FLOAT_EQ(reported, static_cast<float>((m2 + m1) / 2));
    // 520 ms is within 50 ms of 500, so it was kept. Twenty more taps would make 22 intervals, and
    // only the newest 16 remain.
    for (int i = 0; i < 20; ++i) many.Tap(t += 500);
    EXPECT_EQ(many.Intervals().size(), 16u);
}

TEST(BPMEngine, TappedTempoIsTurnedBackIntoTheSongsTempo)
{
    TBPMEngine engine;
    // A fresh engine starts at 120 BPM.
    EXPECT_DOUBLE_EQ(engine.Bpm(), 120.0);
    engine.SetRate(1.1f);
    for (std::int64_t t : {20000, 20500, 21000, 21500}) engine.Tap(t);
    // Taps at 120 BPM, heard at rate 1.1, are stored as the song's own tempo: 120 / 1.1 = 109.09.
    EXPECT_NEAR(engine.Bpm(), 109.09, 0.01);
    EXPECT_NEAR(engine.Bpm() * 1.1, 120.0, 0.01) << "displayed";
    engine.SetAutomatic(true);
    // In automatic mode this tap does not change the stored tempo.
    engine.Tap(22000);
    EXPECT_NEAR(engine.Bpm(), 109.09, 0.01) << "taps are ignored in automatic mode";
    engine.SetBeatThreshold(5);
    EXPECT_EQ(engine.BeatThreshold(), 5);
    // A fresh engine's beat threshold is 75.
    EXPECT_EQ(TBPMEngine().BeatThreshold(), 75);
}

TEST(BPMEngine, EnvelopeOfAFullScaleSquareWave)
{
    TBPMEngine engine;
    engine.SetFormat(NewPcmFormat(44100, 16, 2).get());
    engine.SetEnvelopeEnabled(true);
    // The window is the rate over the envelope length: 44100 / 100 = 441 frames, so the 100 values
    // span one second.
    engine.SetEnvelopeLength(100);
    EXPECT_EQ(engine.Window(), 441);
    // Square wave of period 100 frames at full scale: +32767 / -32768.
    TMemorySong song;
    song.bytes.resize(44100 * 4);
    for (std::size_t i = 0; i < 44100; ++i) {
        // Fifty frames high, then fifty low, with the same value written to both channels.
        const std::int16_t v = (i / 50) % 2 ? -32768 : 32767;
        for (int c = 0; c < 2; ++c) {
            // Each sample is written little-endian, low byte first.
            song.bytes[i * 4 + c * 2] = static_cast<std::uint8_t>(v & 0xFF);
            song.bytes[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
    }
    // Thirty windows: 30 times 441 frames of 4 bytes each.
    std::vector<std::uint8_t> out(441 * 4 * 30);
    TSeekData entries;
    // Process pulls its data through TMemorySong::Read and returns the bytes it delivered, and it
    // takes the envelope on the way.
    ASSERT_EQ(engine.Process(out.data(), static_cast<std::uint32_t>(out.size()), &TMemorySong::Read, &song, entries), out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), song.bytes.begin())) << "the audio is not changed";
    TEKGArray envelope;
    engine.Envelope(envelope);
    ASSERT_EQ(envelope.size(), 100u);
    // The newest value sits at the end, so the 30 filled windows occupy slots 70 to 99.
    for (std::size_t i = 0; i < 70; ++i) EXPECT_EQ(envelope[i], 0) << "zeros before the stored values";
    for (std::size_t i = 70; i < 100; ++i) {
        // Levels come out halved, and both halves carry the same one: a full-scale peak of 32768
        // gives 16384.
        EXPECT_EQ(EKGUpper(envelope[i]), 16384) << i;
        EXPECT_EQ(EKGLower(envelope[i]), 16384) << i;
    }
    // More than N values keep the newest N.
    std::vector<std::uint8_t> rest(44100 * 4 - out.size());
    engine.Process(rest.data(), static_cast<std::uint32_t>(rest.size()), &TMemorySong::Read, &song, entries);
    engine.Envelope(envelope);
    // The first slot now holds a level. The packed value keeps one half in the top 16 bits and the
    // other in the bottom 16.
    EXPECT_EQ(envelope.front(), 16384 * 65536 + 16384);
}

TEST(BPMEngine, DisabledEnvelopePassesAudioUntouchedAndStoresNothing)
{
    // Each length gets a fresh engine; the audio must pass through unchanged whatever the envelope
    // settings are.
    for (std::int32_t length : {100, 0, -1}) {
        TBPMEngine engine;
        engine.SetFormat(NewPcmFormat(44100, 16, 1).get());
        engine.SetEnvelopeLength(length);
        engine.SetEnvelopeEnabled(length != 100); // only the valid length is disabled here
        TMemorySong song;
        song.bytes = tornel::test::Sine16(300, 44100, 20000, 1, 0.9);
        std::vector<std::uint8_t> out(song.bytes.size());
        TSeekData entries;
        ASSERT_EQ(engine.Process(out.data(), static_cast<std::uint32_t>(out.size()), &TMemorySong::Read, &song, entries), out.size());
        EXPECT_EQ(out, song.bytes);
        TEKGArray envelope;
        engine.Envelope(envelope);
        // A negative length gives an empty envelope, just as 0 does; a length of 100 gives 100
        // slots that stay zero.
        EXPECT_EQ(envelope.size(), static_cast<std::size_t>(std::max(length, 0)));
        EXPECT_TRUE(std::all_of(envelope.begin(), envelope.end(), [](std::int32_t v) { return v == 0; })) << length;
    }
}

TEST(BPMEngine, EightBitLevelsAndMono)
{
    TBPMEngine engine;
    engine.SetFormat(NewPcmFormat(8000, 8, 1).get());
    engine.SetEnvelopeEnabled(true);
    engine.SetEnvelopeLength(10); // 800 frames per value
    TMemorySong song;
    // 128 is the silence level of unsigned 8-bit PCM.
    song.bytes.assign(8000, 128);
    song.bytes[10] = 0;   // |0 - 128| + 1 = 129
    song.bytes[900] = 200; // 72
    std::vector<std::uint8_t> out(1600);
    TSeekData entries;
    // 1600 bytes of mono 8-bit audio are 1600 frames, which is two windows, stored in the last two
    // of the ten slots.
    engine.Process(out.data(), 1600, &TMemorySong::Read, &song, entries);
    TEKGArray envelope;
    engine.Envelope(envelope);
    // With integer halving, 129 gives 64 and 72 gives 36.
    EXPECT_EQ(envelope[8], 64 * 65536 + 64);
    EXPECT_EQ(envelope[9], 36 * 65536 + 36);
}

TEST(BPMEngine, BeatsNearAPositionAndInARange)
{
    TBPMEngine engine;
    engine.SetFormat(NewPcmFormat(44100, 16, 2).get());
    // Beat positions are byte offsets in the stream.
    for (std::int64_t p : {1000, 176400, 400000}) engine.AddBeat(p);
    // A beat counts only when it lies strictly less than the tolerance away: 1763 bytes matches,
    // 1764 does not.
    EXPECT_TRUE(engine.IsBeat(10, 176400 + 1763)); // 10 ms = 1764 bytes
    EXPECT_FALSE(engine.IsBeat(10, 176400 + 1764));
    // The range includes its start and excludes its end, so the beat at 400000 is left out.
    EXPECT_EQ(engine.BeatsBetween(1000, 400000), (std::vector<std::int64_t>{1000, 176400}));
    // The beats are the song's: a seek's reset keeps them, a new song's list replaces them.
    engine.Reset();
    EXPECT_EQ(engine.BeatCount(), 3u);
    // SetBeats replaces the whole list and sorts it.
    engine.SetBeats({800, 200, 500});
    EXPECT_EQ(engine.BeatsBetween(0, 1 << 30), (std::vector<std::int64_t>{200, 500, 800}));
    // An added beat takes its place in sorted order.
    engine.AddBeat(300);
    EXPECT_EQ(engine.BeatsBetween(250, 600), (std::vector<std::int64_t>{300, 500}));
    engine.ClearBeats();
    EXPECT_TRUE(engine.BeatsBetween(0, 1 << 30).empty());
}

TEST(BPMEngine, TheEnvelopeMarksTheWindowsThatHoldABeat)
{
    // 100 values a second at 44.1 kHz: 441 frames (1764 bytes) each.
    TBPMEngine engine;
    engine.SetFormat(NewPcmFormat(44100, 16, 2).get());
    engine.SetEnvelopeEnabled(true);
    engine.SetEnvelopeLength(100);
    engine.SetBeats({1764 * 10 + 400, 1764 * 55}); // inside window 10, and the start of window 55
    TMemorySong song{tornel::test::Sine16(440, 44100, 44100, 2, 0.5)};
    std::vector<std::uint8_t> out(44100 * 4);
    TSeekData entries;
    // Uneven reads, as a fill pass makes them.
    std::size_t done = 0;
    // 5000 + 70000 + 1236 + 100000 = 176236 bytes in four reads; the call after the loop reads the
    // remaining 164.
    for (std::uint32_t chunk : {5000u, 70000u, 1236u, 100000u})
        done += engine.Process(out.data() + done, std::min<std::uint32_t>(chunk, std::uint32_t(out.size() - done)), &TMemorySong::Read, &song, entries);
    done += engine.Process(out.data() + done, std::uint32_t(out.size() - done), &TMemorySong::Read, &song, entries);
    ASSERT_EQ(done, out.size());
    TEKGArray envelope;
    engine.Envelope(envelope);
    ASSERT_EQ(envelope.size(), 100u);
    std::vector<std::size_t> marked;
    for (std::size_t i = 0; i < envelope.size(); ++i)
        if (envelope[i] < 0) marked.push_back(i);
    EXPECT_EQ(marked, (std::vector<std::size_t>{10, 55}));
    // Marking keeps the window's level in the upper half.
    EXPECT_GT(EKGUpper(envelope[10]), 8000) << "a marked value keeps its level";
}
