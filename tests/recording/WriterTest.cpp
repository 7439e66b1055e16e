// The WAV and WMA writers: round trips through the plug-ins and ffprobe, the header kept
// current while the file grows, and the continuation past the size a WAV file can describe.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "RecordingTestSupport.h"
#include "recording/FileWaveWriter.h"
#include "recording/WmaWriter.h"
#include "tests/support/TestFolders.h"

namespace tornel::recording {
namespace {

namespace fs = std::filesystem;
using test::Pcm;

std::vector<std::int16_t> Tone(std::uint64_t first, std::uint64_t frames)
{
    std::vector<std::int16_t> samples;
    for (std::uint64_t i = first; i < first + frames; ++i) {
        samples.push_back(test::TToneSink::Tone(i));
        samples.push_back(static_cast<std::int16_t>(i & 0x7FFF));
    }
    return samples;
}

std::uint32_t U32At(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (std::uint32_t(bytes[at + 3]) << 24);
}

// The data chunk size the header states (0 when there is no data chunk).
std::uint32_t StatedDataBytes(const fs::path& path)
{
    const auto bytes = tornel::test::ReadFile(path);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = U32At(bytes, at + 4);
        if (std::memcmp(&bytes[at], "data", 4) == 0) return size;
        at += 8 + size + (size & 1);
    }
    return 0;
}

TEST(FileWaveWriter, WritesFramesTimesFourDataBytesAndKeepsTheHeaderCurrent)
{
    const fs::path path = tornel::test::MakeTempFolder("wav") / "Mix.wav";
    const auto pcm = Pcm();
    {
        auto writer = com::MakeComObject<TFileWaveWriter>(path.string(), pcm, pcm);
        std::uint64_t frames = 0;
        for (std::uint32_t block : {441u, 1u, 8819u, 44100u}) { // uneven blocks, 1.23 s in all
            auto samples = Tone(frames, block);
            ASSERT_TRUE(writer->Write(samples.data(), block));
            frames += block;
        }
        EXPECT_EQ(StatedDataBytes(path), 0u) << "under two seconds: the header is not touched yet";
        auto more = Tone(frames, 44100);
        ASSERT_TRUE(writer->Write(more.data(), 44100));
        frames += 44100;
        EXPECT_EQ(StatedDataBytes(path), frames * 4) << "past two seconds the header tells what is on disk";
        auto tail = Tone(frames, 1000);
        ASSERT_TRUE(writer->Write(tail.data(), 1000));
    }
    const std::uint64_t total = 441 + 1 + 8819 + 44100 + 44100 + 1000;
    EXPECT_EQ(StatedDataBytes(path), total * 4);
    streams::WAVEFORMATEX format{};
    const auto samples = test::ReadSamples(path.string(), &format);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(samples, Tone(0, total)) << "bit-exact round trip through the WAV plug-in";
}

TEST(FileWaveWriter, GoesOnInANumberedFileBeforeTheSizesWouldOverflow)
{
    const fs::path folder = tornel::test::MakeTempFolder("wavsplit");
    const auto pcm = Pcm();
    TWaveWriterLimits limits;
    limits.maxDataBytes = 10000 * 4 + 2; // rounded down to whole frames
    auto writer = com::MakeComObject<TFileWaveWriter>((folder / "Mix.wav").string(), pcm, pcm, limits);
    auto samples = Tone(0, 25000);
    ASSERT_TRUE(writer->Write(samples.data(), 7000));
    ASSERT_TRUE(writer->Write(samples.data() + 2 * 7000, 18000));
    const auto files = writer->Files();
    writer = nullptr;
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(fs::path(files[1]).filename(), "Mix-part2.wav");
    EXPECT_EQ(fs::path(files[2]).filename(), "Mix-part3.wav");
    std::vector<std::int16_t> joined;
    for (const auto& file : files) {
        auto part = test::ReadSamples(file);
        EXPECT_LE(part.size(), 20000u) << file;
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, samples) << "no frame lost or doubled at the seams";
}

TEST(WmaWriter, TimeAdvancesByEachBlockRoundedByItself)
{
    const fs::path path = tornel::test::MakeTempFolder("wmatime") / "t.wma";
    TWmaWriter writer(Pcm(), path.string(), WmaProfileForFormat(1));
    auto samples = Tone(0, 441);
    writer.Write(samples.data(), 441 * 4);
    EXPECT_EQ(writer.TimeWrittenMs(), 10);
    writer.Write(samples.data(), 4);
    EXPECT_EQ(writer.TimeWrittenMs(), 10) << "one frame is 0.02 ms, rounded to 0";
    EXPECT_EQ(writer.BytesWritten(), 441u * 4 + 4);
}

TEST(WmaWriter, RefusesMissingProfileAndNonPcmSource)
{
    const std::string path = (tornel::test::MakeTempFolder("wmabad") / "t.wma").string();
    EXPECT_THROW(TWmaWriter(Pcm(), path, nullptr), EInvalidArgs);
    EXPECT_THROW(TWmaWriter(Pcm(44100, 8, 2), path, WmaProfileForFormat(2)), EInvalidArgs);
    EXPECT_EQ(WmaProfileForFormat(0), nullptr);
    EXPECT_EQ(WmaProfileForFormat(4), nullptr);
    EXPECT_FALSE(fs::exists(path));
}

TEST(WmaWriter, EveryProfileWritesAsfWmav2OfTheRightDurationThatDecodesBack)
{
    for (const TWmaProfile& profile : kWmaProfiles) {
        SCOPED_TRACE(profile.formatIndex);
        const fs::path path = tornel::test::MakeTempFolder("wma") / "Mix.wma";
        const std::uint64_t frames = 3 * 44100 + 1234; // 3.028 s
        {
            auto writer = com::MakeComObject<TFileWMAWriter>(path.string(), &profile, Pcm());
            for (std::uint64_t done = 0; done < frames;) {
                const std::uint64_t block = std::min<std::uint64_t>(8820, frames - done);
                auto samples = Tone(done, block);
                ASSERT_TRUE(writer->Write(samples.data(), static_cast<std::uint32_t>(block)));
                done += block;
            }
        }
        const std::string probe = test::Probe(path.string());
        EXPECT_NE(probe.find("codec_name=wmav2"), std::string::npos) << probe;
        EXPECT_NE(probe.find("format_name=asf"), std::string::npos) << probe;
        const auto at = probe.find("duration=");
        ASSERT_NE(at, std::string::npos) << probe;
        EXPECT_NEAR(std::stod(probe.substr(at + 9)), double(frames) / 44100, 0.050) << probe;

        const auto samples = test::ReadSamples(path.string());
        ASSERT_GT(samples.size(), 2 * 44100u * 2) << "decodes back through the decoding plug-in";
        // The 441 Hz tone on the left: its level after the codec, over whole periods of the middle.
        double energy = 0, reference = 0;
        double cross = 0;
        const std::size_t from = 44100, count = 44100;
        for (std::size_t i = from; i < from + count; ++i) energy += double(samples[2 * i]) * samples[2 * i];
        for (std::size_t i = 0; i < count; ++i) reference += double(test::TToneSink::Tone(i)) * test::TToneSink::Tone(i);
        // Correlation with the tone at the best lag (the codec delays by its frame).
        for (std::size_t lag = 0; lag < 100; ++lag) {
            double c = 0;
            for (std::size_t i = from; i < from + count; ++i) c += double(samples[2 * i]) * test::TToneSink::Tone(i + lag);
            cross = std::max(cross, c);
        }
        const double levelDb = 10 * std::log10(energy / reference);
        EXPECT_NEAR(levelDb, 0.0, 1.0) << "the tone keeps its level";
        EXPECT_GT(cross / std::sqrt(energy * reference), 0.98) << "and its shape";
    }
}

} // namespace
} // namespace tornel::recording
