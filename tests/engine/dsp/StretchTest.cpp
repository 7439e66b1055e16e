// Key lock: factor 0 is byte-identical, the read index follows the segment and jump rule, a
// tone keeps its pitch, the seek entries trace the song, and the song's end stops the output.

#include <gtest/gtest.h>

#include "engine/StreamerWarper.h"
#include "tests/engine/dsp/DspFixtures.h"

using namespace tornel::engine;
using tornel::test::TMemorySong;

namespace {

// Runs the warper over the whole song in calls of `chunk` bytes; collects output and entries
// (shifted to the output offset of each call).
std::vector<std::uint8_t> Stretch(TStreamerWarper& warper, TMemorySong& song, double factor, std::uint32_t chunk,
                                  std::size_t maxBytes, TSeekData* allEntries = nullptr)
{
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> block(chunk);
    TSeekData entries;
    while (out.size() < maxBytes) {
        const std::uint32_t got = warper.Process(block.data(), chunk, &TMemorySong::Read, &song, factor, entries);
        if (allEntries) allEntries->SeekMerge(entries, static_cast<std::int32_t>(out.size()));
        out.insert(out.end(), block.begin(), block.begin() + got);
        if (got < chunk) break;
    }
    return out;
}

} // namespace

TEST(StreamerWarper, TablesAndLengthsAt44100)
{
    TFormat format = NewPcmFormat(44100, 16, 2);
    TStreamerWarper warper(format.get(), 80, 100);
    EXPECT_EQ(warper.SegmentFrames(), 4410u);
    EXPECT_EQ(warper.CrossfadeFrames(), 3528u);
    EXPECT_EQ(warper.FadeIn().front(), 0);
    EXPECT_EQ(warper.FadeIn().back(), 32768);
    EXPECT_EQ(warper.FadeOut().front(), 32768);
    EXPECT_EQ(warper.FadeOut().back(), 0);
    EXPECT_EQ(warper.FadeIn()[1764], static_cast<std::int32_t>(std::lround(std::sin(1764 * std::numbers::pi / 2 / 3527) * 32768)));
}

TEST(StreamerWarper, FactorZeroIsByteIdentical)
{
    const struct
    {
        std::uint16_t bits, channels;
        std::uint32_t chunk;
    } cases[] = {{16, 2, 3528}, {16, 2, 1}, {16, 1, 7000}, {8, 1, 333}, {8, 2, 65536}};
    for (const auto& c : cases) {
        TFormat format = NewPcmFormat(44100, c.bits, c.channels);
        TMemorySong song;
        song.bytes.resize(44100u * format->nBlockAlign * 2 + 6 * format->nBlockAlign);
        std::uint32_t x = 12345;
        for (auto& b : song.bytes) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 16);
        TStreamerWarper warper(format.get(), 80, 100);
        const std::uint32_t chunk = c.chunk - c.chunk % format->nBlockAlign + (c.chunk < format->nBlockAlign ? format->nBlockAlign : 0);
        EXPECT_EQ(Stretch(warper, song, 0.0, chunk, SIZE_MAX), song.bytes) << c.bits << " bit, " << c.channels << " ch";
    }
}

TEST(StreamerWarper, ReadIndexJumpsBySegmentFraction)
{
    // Factor 0.1 at 44100 Hz: every 4411 output frames the read index skips 441 frames, and the
    // first 3528 frames of the new segment blend the skipped-to audio in. Factor -0.5 repeats
    // 2205 frames (50 ms) at every boundary.
    for (double factor : {0.1, -0.5, 0.08, -0.08}) {
        TFormat format = NewPcmFormat(44100, 16, 2);
        TStreamerWarper warper(format.get(), 80, 100, TJumpMode::Fixed);
        TMemorySong song;
        song.bytes = tornel::test::NumberedFrames(44100 * 4);
        const std::int64_t a = std::llround(4410 * factor);
        const auto out = Stretch(warper, song, factor, 4096, 44100u * 4 * 2);
        const std::size_t frames = out.size() / 4;
        ASSERT_GT(frames, 44100u) << factor;
        for (std::size_t j = 0; j < frames; ++j) {
            const std::size_t m = j / 4411, p = j % 4411;
            if (m > 0 && p < 3528) continue; // crossfade
            ASSERT_EQ(tornel::test::FrameNumber(out, j), static_cast<std::uint32_t>(j + m * a)) << "factor " << factor << " frame " << j;
        }
        // Source frames per output frame over whole segments: (4411 + a) / 4411.
        const std::size_t segments = frames / 4411 - 1;
        const std::uint32_t lastRead = tornel::test::FrameNumber(out, segments * 4411 + 3600);
        EXPECT_EQ(lastRead, segments * 4411 + 3600 + segments * a);
    }
}

TEST(StreamerWarper, ToneKeepsItsPitch)
{
    // 1 kHz: a jump of 441 frames is ten whole periods, so even fixed jumps keep it in phase.
    for (TJumpMode mode : {TJumpMode::Fixed, TJumpMode::Aligned})
        for (double factor : {0.1, -0.1, 0.08, -0.08, 0.5, -0.5}) {
            TFormat format = NewPcmFormat(44100, 16, 2);
            TStreamerWarper warper(format.get(), 80, 100, mode);
            TMemorySong song;
            song.bytes = tornel::test::Sine16(1000.0, 44100, 44100 * 4, 2, 0.5);
            const auto out = Stretch(warper, song, factor, 3528, 44100u * 4 * 2);
            EXPECT_NEAR(tornel::test::ZeroCrossingHz(out, 2, 44100), 1000.0, 2.0) << "factor " << factor;
        }
}

TEST(StreamerWarper, AlignedJumpsKeepAnyToneWithinOneCent)
{
    // 440 Hz does not divide the jumps; aligned jumps still keep it within a cent (0.25 Hz).
    for (double hz : {440.0, 97.0, 1234.5})
        for (double factor : {0.08, -0.08, 0.02, -0.3}) {
            TFormat format = NewPcmFormat(44100, 16, 2);
            TStreamerWarper warper(format.get(), 80, 100);
            TMemorySong song;
            song.bytes = tornel::test::Sine16(hz, 44100, 44100 * 6, 2, 0.5);
            const auto out = Stretch(warper, song, factor, 3528, 44100u * 4 * 4);
            const double measured = tornel::test::ZeroCrossingHz(out, 2, 44100);
            EXPECT_LT(std::fabs(1200.0 * std::log2(measured / hz)), 1.0) << hz << " Hz, factor " << factor;
        }
}

TEST(StreamerWarper, AlignedJumpsConsumeTheSourceAtTheFactorsRate)
{
    // Outside the crossfades the output is a plain copy, so a frame-numbered source shows where
    // the read index is. Jumps land half a segment's drift beyond the rate's position, so within
    // a segment it runs from one side of the rate's position to the other: never further from
    // that than the search radius (25 ms, 1102 frames, and the coarse grid's step) and one
    // segment's drift (the jump that places an attack, and the ramp's wraps are attacks); and on
    // average within a few milliseconds of it, so the source is used up at the factor's rate.
    for (double factor : {0.1, -0.5, 0.08, -0.08}) {
        TFormat format = NewPcmFormat(44100, 16, 2);
        TStreamerWarper warper(format.get(), 80, 100);
        TMemorySong song;
        song.bytes = tornel::test::NumberedFrames(44100 * 8);
        const std::int64_t a = std::llround(4410 * factor);
        const auto out = Stretch(warper, song, factor, 4096, 44100u * 4 * 6);
        const std::size_t frames = out.size() / 4;
        double sum = 0;
        int count = 0;
        for (std::size_t j = 4411; j < frames; j += 97) {
            const std::size_t p = j % 4411;
            if (p < 3528) continue;
            const auto expected = std::llround(j * (1 + factor) + factor * (2205.5 - static_cast<double>(p)));
            const auto away = static_cast<std::int64_t>(tornel::test::FrameNumber(out, j)) - expected;
            ASSERT_LE(std::llabs(away), 1102 + 8 + std::llabs(a)) << "factor " << factor << " frame " << j;
            sum += static_cast<double>(away);
            ++count;
        }
        ASSERT_GT(count, 0);
        EXPECT_LT(std::fabs(sum / count), 441) << "factor " << factor;
    }
}

TEST(StreamerWarper, SeekEntriesTraceTheSongAndTheEndStopsShort)
{
    TFormat format = NewPcmFormat(44100, 16, 2);
    TStreamerWarper warper(format.get(), 80, 100, TJumpMode::Fixed);
    TMemorySong song;
    song.bytes = tornel::test::NumberedFrames(30000);
    TSeekData entries;
    std::vector<std::uint8_t> out(40000 * 4);
    const std::uint32_t got = warper.Process(out.data(), static_cast<std::uint32_t>(out.size()), &TMemorySong::Read, &song, 0.1, entries);
    // 30000 source frames at 4852 source frames per 4411 output frames, less the frames the
    // last jump skips past the end.
    ASSERT_LT(got, out.size());
    ASSERT_GE(entries.Count(), 2u);
    EXPECT_EQ(entries[0].offset, 0);
    EXPECT_EQ(std::int64_t(entries[0].position), 0);
    EXPECT_EQ(entries[0].step, 1);
    EXPECT_EQ(entries[1].offset, 4411 * 4);
    EXPECT_EQ(std::int64_t(entries[1].position), (4411 + 441) * 4);
    const TSeekEntry& last = entries[entries.Count() - 1];
    EXPECT_EQ(last.offset, static_cast<std::int32_t>(got));
    EXPECT_EQ(last.step, 0);
    // The output ends where the read index reaches the song's end, inside the seventh segment
    // (after six jumps of 441 frames), and the end entry holds the end position.
    EXPECT_EQ(got, (30000u - 6 * 441) * 4);
    EXPECT_EQ(std::int64_t(last.position), 30000 * 4);
    // Reset starts over from the stream's current position.
    warper.Reset();
    EXPECT_EQ(warper.Process(out.data(), 4096, &TMemorySong::Read, &song, 0.1, entries), 0u);
}

TEST(StreamerWarper, FormatsItCannotStretchProduceNothing)
{
    TFormat format = NewPcmFormat(44100, 24, 2);
    TStreamerWarper warper(format.get(), 80, 100);
    TMemorySong song;
    song.bytes.assign(60000, 1);
    std::vector<std::uint8_t> out(6000);
    TSeekData entries;
    EXPECT_EQ(warper.Process(out.data(), 6000, &TMemorySong::Read, &song, 0.0, entries), 0u);
    TStreamerWarper none(nullptr, 80, 100);
    EXPECT_EQ(none.Process(out.data(), 6000, &TMemorySong::Read, &song, 0.0, entries), 0u);
    // Tiny windows and wild factors are held to what the ring can serve.
    TFormat pcm = NewPcmFormat(8000, 16, 1);
    TStreamerWarper tiny(pcm.get(), 0, 0);
    song.bytes = tornel::test::Sine16(100, 8000, 8000, 1, 0.5);
    song.position = 0;
    EXPECT_GT(tiny.Process(out.data(), 6000, &TMemorySong::Read, &song, 7.0, entries), 0u);
    EXPECT_GT(tiny.Process(out.data(), 6000, &TMemorySong::Read, &song, std::nan(""), entries), 0u);
}
