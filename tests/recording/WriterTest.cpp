// The WAV and WMA writers: round trips through the plug-ins and ffprobe, the header kept
// current while the file grows, and the continuation past the size a WAV file can describe.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "RecordingTestSupport.h"
#include "recording/EncodedWriter.h"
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

// The writer lives in an inner scope so that destroying it finishes the file before the header is
// read again for the final size.
TEST(FileWaveWriter, WritesFramesTimesFourDataBytesAndKeepsTheHeaderCurrent)
{
    const fs::path path = tornel::test::MakeTempFolder("wav") / "Mix.wav";
    const auto pcm = Pcm();
    {
        auto writer = com::MakeComObject<TFileWaveWriter>(path.string(), pcm, pcm);
        std::uint64_t frames = 0;
        // These blocks add up to 53361 frames. Uneven sizes, including a one-frame block, check
        // that the header bookkeeping does not depend on block boundaries.
        for (std::uint32_t block : {441u, 1u, 8819u, 44100u}) { // uneven blocks, 1.23 s in all
            auto samples = Tone(frames, block);
            ASSERT_TRUE(writer->Write(samples.data(), block));
            frames += block;
        }
        // At 53361 frames the stated data size is still 0, so the file is under the size at which
        // the header is first rewritten.
        EXPECT_EQ(StatedDataBytes(path), 0u) << "under two seconds: the header is not touched yet";
        auto more = Tone(frames, 44100);
        ASSERT_TRUE(writer->Write(more.data(), 44100));
        frames += 44100;
        // After the extra 44100 frames the total is 97461 frames, so the header must state 389844
        // bytes: 2 channels of 16-bit samples are 4 bytes per frame.
        EXPECT_EQ(StatedDataBytes(path), frames * 4) << "past two seconds the header tells what is on disk";
        auto tail = Tone(frames, 1000);
        ASSERT_TRUE(writer->Write(tail.data(), 1000));
    }
    // 98461 frames in all, so the finished header states 393844 data bytes.
    const std::uint64_t total = 441 + 1 + 8819 + 44100 + 44100 + 1000;
    EXPECT_EQ(StatedDataBytes(path), total * 4);
    streams::WAVEFORMATEX format{};
    // Reading back through the WAV plug-in also returns the format, so the sample rate is checked
    // along with the samples.
    const auto samples = test::ReadSamples(path.string(), &format);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
    EXPECT_EQ(samples, Tone(0, total)) << "bit-exact round trip through the WAV plug-in";
}

TEST(FileWaveWriter, GoesOnInANumberedFileBeforeTheSizesWouldOverflow)
{
    const fs::path folder = tornel::test::MakeTempFolder("wavsplit");
    const auto pcm = Pcm();
    TWaveWriterLimits limits;
    // 40002 bytes is not a whole number of 4-byte frames, so each file holds 10000 frames (40000
    // bytes). The 25000 frames therefore split as 10000, 10000 and 5000 over three files.
    limits.maxDataBytes = 10000 * 4 + 2; // rounded down to whole frames
    auto writer = com::MakeComObject<TFileWaveWriter>((folder / "Mix.wav").string(), pcm, pcm, limits);
    auto samples = Tone(0, 25000);
    ASSERT_TRUE(writer->Write(samples.data(), 7000));
    // The second write starts at frame 7000, which is sample 14000. It crosses both seams, at
    // frames 10000 and 20000, within a single call.
    ASSERT_TRUE(writer->Write(samples.data() + 2 * 7000, 18000));
    // The file list is copied before the writer is released. Setting the writer to null finishes
    // the last part before the parts are read.
    const auto files = writer->Files();
    writer = nullptr;
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(fs::path(files[1]).filename(), "Mix-part2.wav");
    EXPECT_EQ(fs::path(files[2]).filename(), "Mix-part3.wav");
    std::vector<std::int16_t> joined;
    for (const auto& file : files) {
        auto part = test::ReadSamples(file);
        // 20000 samples is the 10000 stereo frames allowed per part.
        EXPECT_LE(part.size(), 20000u) << file;
        joined.insert(joined.end(), part.begin(), part.end());
    }
    EXPECT_EQ(joined, samples) << "no frame lost or doubled at the seams";
}

TEST(WmaWriter, TimeAdvancesByEachBlockRoundedByItself)
{
    const fs::path path = tornel::test::MakeTempFolder("wmatime") / "t.wma";
    // The TWmaWriter here is built directly, and its Write takes a byte count rather than the
    // frame count used by the COM writers.
    TWmaWriter writer(Pcm(), path.string(), WmaProfileForFormat(1));
    auto samples = Tone(0, 441);
    writer.Write(samples.data(), 441 * 4);
    // 441 frames at 44100 Hz are exactly 10 ms.
    EXPECT_EQ(writer.TimeWrittenMs(), 10);
    writer.Write(samples.data(), 4);
    EXPECT_EQ(writer.TimeWrittenMs(), 10) << "one frame is 0.02 ms, rounded to 0";
    // The byte count stays exact even though the time did not move: 1764 + 4 = 1768.
    EXPECT_EQ(writer.BytesWritten(), 441u * 4 + 4);
}

TEST(WmaWriter, RefusesMissingProfileAndNonPcmSource)
{
    const std::string path = (tornel::test::MakeTempFolder("wmabad") / "t.wma").string();
    // Both a null profile and an 8-bit source are refused in the constructor, before any file is
    // created, as the final check confirms.
    EXPECT_THROW(TWmaWriter(Pcm(), path, nullptr), EInvalidArgs);
    EXPECT_THROW(TWmaWriter(Pcm(44100, 8, 2), path, WmaProfileForFormat(2)), EInvalidArgs);
    // Format indices 0 and 4 have no profile, and the lookup returns null for them.
    EXPECT_EQ(WmaProfileForFormat(0), nullptr);
    EXPECT_EQ(WmaProfileForFormat(4), nullptr);
    EXPECT_FALSE(fs::exists(path));
}

TEST(WmaWriter, EveryProfileWritesAsfWmav2OfTheRightDurationThatDecodesBack)
{
    // A fresh temporary folder is made for each profile, so one profile's file never overwrites
    // another's. SCOPED_TRACE labels any failure with the format index.
    for (const TWmaProfile& profile : kWmaProfiles) {
        SCOPED_TRACE(profile.formatIndex);
        const fs::path path = tornel::test::MakeTempFolder("wma") / "Mix.wma";
        // 133534 frames are written as 15 blocks of 8820 plus a last block of 1234.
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
        // The value after "duration=" is parsed up to the first character that is not part of the
        // number. It must match 133534 / 44100 seconds within 50 ms.
        EXPECT_NEAR(std::stod(probe.substr(at + 9)), double(frames) / 44100, 0.050) << probe;

        const auto samples = test::ReadSamples(path.string());
        // More than two seconds of stereo samples are needed, because the measurement window
        // covers the second second, frames 44100 to 88199.
        ASSERT_GT(samples.size(), 2 * 44100u * 2) << "decodes back through the decoding plug-in";
        // The 441 Hz tone on the left: its level after the codec, over whole periods of the middle.
        double energy = 0, reference = 0;
        double cross = 0;
        // At 441 Hz one period is 100 frames, so a 44100-frame window holds 441 whole periods. The
        // source energy can then be summed from frame 0 and still compare with the decoded window.
        const std::size_t from = 44100, count = 44100;
        for (std::size_t i = from; i < from + count; ++i) energy += double(samples[2 * i]) * samples[2 * i];
        for (std::size_t i = 0; i < count; ++i) reference += double(test::TToneSink::Tone(i)) * test::TToneSink::Tone(i);
        // Correlation with the tone at the best lag (the codec delays by its frame).
        for (std::size_t lag = 0; lag < 100; ++lag) {
            double c = 0;
            for (std::size_t i = from; i < from + count; ++i) c += double(samples[2 * i]) * test::TToneSink::Tone(i + lag);
            cross = std::max(cross, c);
        }
        // This is the energy ratio in decibels: 0 dB means the decoded tone has the source's
        // power, and the test allows ±1 dB.
        const double levelDb = 10 * std::log10(energy / reference);
        EXPECT_NEAR(levelDb, 0.0, 1.0) << "the tone keeps its level";
        // The best cross term divided by the geometric mean of the two energies is a normalised
        // correlation. A value of 1 means the same shape.
        EXPECT_GT(cross / std::sqrt(energy * reference), 0.98) << "and its shape";
    }
}

} // namespace
} // namespace tornel::recording

namespace tornel::recording {
namespace {

// A stereo signal that never repeats: two gliding tones and a little noise, left and right apart.
std::vector<std::int16_t> Music(std::uint32_t frames, std::uint32_t rate)
{
    std::vector<std::int16_t> samples(std::size_t(frames) * 2);
    std::uint32_t noise = 12345;
    double phase1 = 0, phase2 = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        // Each phase moves by the instantaneous frequency. The first tone glides between 20 and
        // 420 Hz and the second between 600 and 2400 Hz, so no stretch of the signal repeats.
        phase1 += 2 * M_PI * (220 + 200 * std::sin(t)) / rate;
        phase2 += 2 * M_PI * (1500 + 900 * std::sin(0.7 * t)) / rate;
        // This is a 32-bit linear congruential generator with unsigned wraparound. The top 16 bits
        // are mapped to ±0.01, about ±328 once scaled by 32768. Peaks stay near 13328 on the left
        // and 12000 on the right, well inside int16.
        noise = noise * 1664525u + 1013904223u;
        const double n = (double(noise >> 16) / 65536.0 - 0.5) * 0.02;
        samples[2 * i] = static_cast<std::int16_t>(std::lrint(9000 * std::sin(phase1) + 4000 * std::sin(phase2) + 32768 * n));
        samples[2 * i + 1] = static_cast<std::int16_t>(std::lrint(7000 * std::sin(phase2) + 5000 * std::sin(phase1 * 0.5)));
    }
    return samples;
}

std::vector<std::int16_t> DecodeS16(const std::string& path, std::uint32_t rate)
{
    std::vector<std::int16_t> out;
    // ffmpeg writes raw 16-bit little-endian stereo at the requested rate to stdout. If popen
    // fails, the result is simply empty.
    const std::string command = "ffmpeg -v error -i '" + path + "' -f s16le -ac 2 -ar " + std::to_string(rate) + " - 2>/dev/null";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::int16_t chunk[4096];
        // Each fread returns a whole number of 2-byte samples, up to 4096, and they are appended
        // until the pipe ends.
        for (std::size_t n; (n = std::fread(chunk, 2, 4096, pipe)) > 0;) out.insert(out.end(), chunk, chunk + n);
        ::pclose(pipe);
    }
    return out;
}

// The best normalised correlation of the channel c of a with that of b delayed by 0 to maxLag frames.
double BestCorrelation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, int c, std::size_t maxLag)
{
    double best = -1;
    // The comparison uses only the frames both signals have.
    const std::size_t frames = std::min(a.size(), b.size()) / 2;
    if (frames <= maxLag) return best;
    // The window length n is the same for every lag, so b[2*(i+lag)+c] stays below frames*2 and
    // every lag sums the same number of terms.
    const std::size_t n = frames - maxLag;
    for (std::size_t lag = 0; lag <= maxLag; ++lag) {
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = a[2 * i + c], y = b[2 * (i + lag) + c];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        // Lags where either window is silent are skipped, so a silent input leaves the result at
        // -1.
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

struct TEncodedCase
{
    const char* name;
    TEncodedFormat format;
    std::int32_t quality;
    std::uint32_t rate;
};

class EncodedWriterRoundTrip : public ::testing::TestWithParam<TEncodedCase>
{
};

// Written in uneven blocks, read back by ffmpeg: the length, the tags, and the sound (FLAC sample
// for sample; the lossy formats correlated with the source, each channel its own).
TEST_P(EncodedWriterRoundTrip, DecodesBackToTheSourceWithItsTags)
{
    const TEncodedCase& c = GetParam();
    // Five seconds plus 123 frames, so the length is not a whole number of any block size.
    const std::uint32_t frames = 5 * c.rate + 123;
    const auto source = Music(frames, c.rate);
    const std::string ext = RecordingFormatInfo(std::int32_t(c.format))->extension;
    const fs::path path = tornel::test::MakeTempFolder("encoded") / ("Take" + ext);
    {
        auto writer = com::MakeComObject<TEncodedWriter>(path.string(), TEncoding{c.format, c.quality}, Pcm(c.rate),
                                                         TTakeTags{"Friday set", "DJ Ana"});
        // The block sizes cycle 1, 4410, 777, 10000, 2, and the last one is clipped to the frames
        // that remain.
        const std::uint32_t blocks[] = {1, 4410, 777, 10000, 2};
        for (std::uint32_t done = 0, b = 0; done < frames; ++b) {
            const std::uint32_t n = std::min(blocks[b % std::size(blocks)], frames - done);
            ASSERT_TRUE(writer->Write(source.data() + 2 * std::size_t(done), n)) << writer->GetLastError();
            done += n;
        }
        EXPECT_EQ(writer->FramesWritten(), frames);
        EXPECT_GT(writer->FileBytes(), 0u);
    }
    const std::string probe = test::Probe(path.string());
    // The tags are searched for with a leading "=", so the check matches on the values alone. The
    // key names, which the lambda leaves unparsed, are not compared.
    const std::string tags = [&] {
        std::string out;
        if (FILE* pipe = ::popen(("ffprobe -v error -show_entries format_tags:stream_tags -of default=nw=1 '" +
                                  path.string() + "' 2>/dev/null")
                                     .c_str(),
                                 "r")) {
            char chunk[4096];
            for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
            ::pclose(pipe);
        }
        return out;
    }();
    EXPECT_NE(tags.find("=Friday set"), std::string::npos) << tags;
    EXPECT_NE(tags.find("=DJ Ana"), std::string::npos) << tags;
    const auto decoded = DecodeS16(path.string(), c.rate);
    // The decoded length may differ from the source by 3% of a second of frames, which absorbs
    // encoder padding or trimming.
    EXPECT_NEAR(double(decoded.size() / 2), double(frames), 0.03 * c.rate) << probe;
    if (c.format == TEncodedFormat::Flac) {
        // FLAC has to decode to exactly the source samples, so sizes and contents are compared
        // whole.
        ASSERT_EQ(decoded.size(), source.size());
        EXPECT_TRUE(decoded == source) << "lossless";
        return;
    }
    // For lossy formats, each channel is correlated on its own with up to 2000 frames of codec
    // delay. Swapped channels would fail even if both sounded right.
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_GE(BestCorrelation(source, decoded, channel, 2000), 0.99) << "channel " << channel;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, EncodedWriterRoundTrip,
    ::testing::Values(TEncodedCase{"Flac", TEncodedFormat::Flac, 8, 44100},
                      TEncodedCase{"Mp3Cbr", TEncodedFormat::Mp3, 192, 44100},
                      TEncodedCase{"Mp3Vbr", TEncodedFormat::Mp3, 2, 48000},
                      TEncodedCase{"Vorbis", TEncodedFormat::Vorbis, 5, 44100},
                      TEncodedCase{"Opus44k", TEncodedFormat::Opus, 160, 44100},
                      TEncodedCase{"Opus48k", TEncodedFormat::Opus, 128, 48000}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tornel::recording
