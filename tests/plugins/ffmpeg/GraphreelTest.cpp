// The decoding streamer end to end: songs made with ffmpeg, read through the registered plug-ins.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

#include "platform/formats/WaveFormats.h"
#include "platform/com/ComCreate.h"
#include "streams/StreamerRegistry.h"
#include "tests/plugins/ffmpeg/FfmpegFixtures.h"
#include "tests/support/TestFolders.h"

using namespace tornel;
using namespace tornel::test;
using com::HRESULT;
using com::TComPtr;
using streams::IInStreamer;
using streams::IStreamerFormat;

namespace {

constexpr int kOutRate = 44100;
constexpr int kOutBlock = 4; // 16-bit stereo

struct TFormatCase
{
    const char* name;
    const char* file;
    int rate;
    int channels;
    const char* encoder;
    bool ramp;               // lossless: every sample is its frame number (mod 32768)
    int lengthTolerance;     // output frames the decoded length may differ from the source
    const char* tags;        // which tags the container keeps: T(itle) A(uthor) G(enre) L(album) D(escr.) Y(ear)
    int seekTolerance = 0;   // largest sample difference a seek may show against a straight decode
};

// Length tolerances of the lossy formats, after the decoders remove priming and padding:
// - MP3 from this encoder carries its delay and padding in the encoder tag: exact.
// - AAC in MP4 carries its priming in the edit list; the container's duration is rounded to
//   whole AAC frames of 1024 samples at most.
// - Vorbis and Opus in Ogg: the end granule position trims the last page exactly; the Opus
//   encoder works at 48 kHz, so the length comes back through two rate conversions (±2 frames).
// Seeks give the very samples of a straight decode, except in AAC: its noise substitution draws
// from a generator that runs through every frame before, so bands coded as noise come back as
// other noise of the same level (a few LSBs here; 64 allows for it).
// - Raw AAC (ADTS) carries no priming information: the encoder's 1024 samples of delay stay in
//   front of the song and the last frame is whole (up to two frames).
// - WMA: the length is where the decode ends (the header's play time counts a preroll and is
//   rounded to milliseconds), and the decoder delivers whole 2048-sample blocks: up to one block.
const TFormatCase kFormats[] = {
    {"Mp3Cbr", "tone.mp3", 44100, 2, "-c:a libmp3lame -b:a 192k", false, 0, "TAGLDY"},
    {"Mp3Vbr", "tone.mp3", 44100, 2, "-c:a libmp3lame -q:a 4", false, 0, "TAGLDY"},
    {"Wma", "tone.wma", 44100, 2, "-c:a wmav2 -b:a 128k", false, 2048, "TAGLDY"},
    {"M4aAac", "tone.m4a", 44100, 2, "-c:a aac -b:a 160k", false, 1024, "TAGLDY", 64},
    {"Flac", "ramp.flac", 44100, 2, "-c:a flac", true, 0, "TAGLDY"},
    {"OggVorbis", "tone.ogg", 44100, 2, "-c:a libvorbis -q:a 5", false, 0, "TAGLDY"},
    {"Opus", "tone.opus", 44100, 2, "-c:a libopus -b:a 128k", false, 2, "TAGLDY"},
    {"Mono48k", "mono48.flac", 48000, 1, "-c:a flac", false, 0, "TAGLDY"},
    {"Stereo22k", "low.flac", 22050, 2, "-c:a flac", false, 0, "TAGLDY"},
    {"SixChannels", "six.flac", 44100, 6, "-c:a flac", false, 0, "TAGLDY"},
    {"Alac", "ramp.m4a", 44100, 2, "-c:a alac", true, 0, "TAGLDY"},
    {"AdtsAac", "tone.aac", 44100, 2, "-c:a aac -b:a 160k -f adts", false, 2048, "", 64},
    {"Aiff", "ramp.aiff", 44100, 2, "-c:a pcm_s16be", true, 0, "TD"},
    {"Wav", "ramp.wav", 44100, 2, "-c:a pcm_s16le", true, 0, "TAGLDY"},
};

void PrintTo(const TFormatCase& c, std::ostream* out) { *out << c.name; }

class DecodeFormat : public ::testing::TestWithParam<TFormatCase>
{
};

std::int16_t Sample(const std::vector<std::uint8_t>& pcm, std::size_t frame, int channel)
{
    std::int16_t v;
    std::memcpy(&v, pcm.data() + frame * kOutBlock + channel * 2, 2);
    return v;
}

TEST_P(DecodeFormat, LengthTagsToneAndExactSeeks)
{
    const TFormatCase& c = GetParam();
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder(c.name);
    const auto file = MakeTone(folder, c.file, c.rate, c.channels, c.encoder, c.ramp);
    ASSERT_FALSE(file.empty()) << "ffmpeg could not make " << c.file;

    // A WAV goes to the WAV reader through the mapper, which reads no tags: it is opened here
    // with the decoder itself; every other file takes the executable's path.
    HRESULT hr = 0;
    TComPtr<IInStreamer> stream = file.extension() == ".wav" ? OpenDecoder(file, nullptr, &hr)
                                                            : OpenThroughMapper(file, &hr);
    ASSERT_EQ(hr, com::S_OK);
    ASSERT_TRUE(stream);

    // Format and length.
    auto format = stream.As<IStreamerFormat>();
    ASSERT_TRUE(format);
    streams::WAVEFORMATEX wave{};
    std::int32_t size = 0;
    EXPECT_EQ(format->GetFormat(nullptr, &size), com::E_STREAMER_BUFFER);
    EXPECT_EQ(size, 18);
    ASSERT_EQ(format->GetFormat(&wave, &size), com::S_OK);
    EXPECT_EQ(wave.wFormatTag, 1);
    EXPECT_EQ(wave.nChannels, 2);
    EXPECT_EQ(wave.nSamplesPerSec, 44100u);
    EXPECT_EQ(wave.nBlockAlign, 4);
    EXPECT_EQ(wave.nAvgBytesPerSec, 176400u);
    std::int64_t frames = 0, bytes = 0;
    ASSERT_EQ(format->GetLength(&frames), com::S_OK);
    ASSERT_EQ(stream->GetSize(&bytes), com::S_OK);
    EXPECT_EQ(bytes, frames * kOutBlock);
    const std::int64_t sourceFrames = static_cast<std::int64_t>(kOutRate) * kSeconds;
    EXPECT_LE(std::llabs(frames - sourceFrames), c.lengthTolerance) << "declared length " << frames;

    // Straight decode: as long as declared, and the right content.
    const std::vector<std::uint8_t> straight = ReadToEnd(*stream, 65536, &hr);
    EXPECT_EQ(hr, com::S_OK);
    const auto decoded = static_cast<std::int64_t>(straight.size() / kOutBlock);
    EXPECT_EQ(decoded, frames);
    EXPECT_LE(std::llabs(decoded - sourceFrames), c.lengthTolerance) << "decoded length " << decoded;
    std::int64_t position = 0;
    stream->GetPosition(&position);
    EXPECT_EQ(position, static_cast<std::int64_t>(straight.size()));
    if (c.ramp) {
        for (std::int64_t i = 0; i < decoded; ++i) {
            ASSERT_EQ(Sample(straight, i, 0), static_cast<std::int16_t>(i % 32768)) << "frame " << i;
            ASSERT_EQ(Sample(straight, i, 1), static_cast<std::int16_t>(i % 32768)) << "frame " << i;
        }
    } else {
        // Away from the edges, where encoders fade in and out.
        const double hz = MeasureFrequency(straight, 2, kOutRate, kOutRate / 2, kOutRate * 5 / 2);
        EXPECT_NEAR(hz, kToneHz, kToneHz * 0.002) << "measured " << hz << " Hz";
    }

    // Tags.
    const std::string tags = c.tags;
    auto expectTag = [&](char letter, const char* name, const char* value) {
        if (tags.find(letter) == std::string::npos) return;
        EXPECT_EQ(Property(*stream, name), value) << name;
    };
    expectTag('T', "Title", "Test Tone");
    expectTag('A', "Author", "Test Artist");
    expectTag('G', "WM/Genre", "Ambient");
    expectTag('L', "WM/AlbumTitle", "Test Album");
    expectTag('D', "Description", "A comment");
    expectTag('Y', "WM/Year", "2019");

    // Seeks: each lands exactly where the straight decode has the same samples.
    std::mt19937 random(1234);
    constexpr std::int64_t kWindow = 4096; // frames compared after each seek
    std::uniform_int_distribution<std::int64_t> pick(0, decoded - kWindow);
    std::vector<std::uint8_t> window(kWindow * kOutBlock);
    for (int i = 0; i < 20; ++i) {
        const std::int64_t target = i == 0 ? 0 : i == 1 ? decoded - kWindow : pick(random);
        std::int64_t reached = -1;
        ASSERT_EQ(stream->Seek(target * kOutBlock, &reached), com::S_OK);
        ASSERT_EQ(reached, target * kOutBlock);
        std::int64_t got = 0;
        ASSERT_EQ(stream->Read(window.data(), static_cast<std::int64_t>(window.size()), &got), com::S_OK)
            << "after a seek to " << target << ": " << Property(*stream, "Error");
        ASSERT_EQ(got, static_cast<std::int64_t>(window.size())) << "short read after a seek to " << target;
        const auto* expected = straight.data() + target * kOutBlock;
        if (c.seekTolerance > 0) {
            int worst = 0;
            for (std::int64_t f = 0; f < kWindow; ++f)
                for (int ch = 0; ch < 2; ++ch)
                    worst = std::max(worst, std::abs(Sample(window, f, ch) - Sample(straight, target + f, ch)));
            EXPECT_LE(worst, c.seekTolerance) << "seek to frame " << target;
            continue;
        }
        if (std::memcmp(window.data(), expected, window.size()) != 0) {
            std::size_t first = 0;
            while (window[first] == expected[first]) ++first;
            const std::int64_t at = static_cast<std::int64_t>(first / kOutBlock);
            FAIL() << "seek to frame " << target << " differs from a straight decode at frame " << target + at
                   << ": " << Sample(window, at, 0) << "," << Sample(window, at, 1) << " instead of "
                   << Sample(straight, target + at, 0) << "," << Sample(straight, target + at, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Graphreel, DecodeFormat, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

// A WMA plays as long as ffmpeg decodes it: the header's rounded play time adds no silence at the
// end and no block is lost, and a seek near the end lands on the straight decode's samples.
TEST(Graphreel, WmaDecodesAsLongAsFfmpegAndSeeksNearTheEnd)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("wmalength");
    const auto file = MakeTone(folder, "tone.wma", 44100, 2, "-c:a wmav2 -b:a 128k");
    ASSERT_FALSE(file.empty());
    const auto raw = folder / "tone.raw";
    ASSERT_TRUE(RunFfmpeg("-i \"" + file.string() + "\" -f s16le -ac 2 -ar 44100 \"" + raw.string() + "\""));
    const auto theirs = static_cast<std::int64_t>(std::filesystem::file_size(raw) / kOutBlock);

    HRESULT hr = 0;
    auto stream = OpenThroughMapper(file, &hr);
    ASSERT_EQ(hr, com::S_OK);
    const std::vector<std::uint8_t> straight = ReadToEnd(*stream, 65536, &hr);
    EXPECT_EQ(static_cast<std::int64_t>(straight.size() / kOutBlock), theirs);
    const std::int64_t target = static_cast<std::int64_t>(straight.size() / kOutBlock) - 3000;
    std::int64_t reached = -1;
    ASSERT_EQ(stream->Seek(target * kOutBlock, &reached), com::S_OK);
    std::vector<std::uint8_t> tail(3000 * kOutBlock);
    std::int64_t got = 0;
    ASSERT_EQ(stream->Read(tail.data(), static_cast<std::int64_t>(tail.size()), &got), com::S_OK);
    ASSERT_EQ(got, static_cast<std::int64_t>(tail.size()));
    EXPECT_EQ(std::memcmp(tail.data(), straight.data() + target * kOutBlock, tail.size()), 0);
}

TEST(Graphreel, IsTheDefaultStreamer)
{
    const auto entry = streams::FindStreamerForFile("/music/Some Song.mp3");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->clsid, streams::CLSID_DShowStream);
    const auto own = streams::FindStreamerEntry("Default");
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->defaultText, "");
}

TEST(Graphreel, OpenHonoursFlagsAndFormatDemands)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("demands");
    const auto file = MakeTone(folder, "tone.flac", 44100, 2, "-c:a flac");
    ASSERT_FALSE(file.empty());

    HRESULT hr = 0;
    auto exclusive = OpenDecoder(file, nullptr, &hr, 1);
    EXPECT_EQ(hr, com::E_FAIL);
    std::int64_t size = 0;
    EXPECT_EQ(exclusive->GetSize(&size), com::E_FAIL) << "a failed open leaves the object closed";

    streams::WAVEFORMATEX adpcm{};
    adpcm.wFormatTag = 2;
    adpcm.nChannels = 2;
    adpcm.nSamplesPerSec = 44100;
    adpcm.wBitsPerSample = 4;
    adpcm.nBlockAlign = 2048;
    OpenDecoder(file, &adpcm, &hr);
    EXPECT_EQ(hr, com::E_STREAMER_FORMAT);

    // A 48 kHz mono demand is met exactly, with the length in that format.
    auto mono = engine::NewPcmFormat(48000, 16, 1);
    auto stream = OpenDecoder(file, mono.get(), &hr);
    ASSERT_EQ(hr, com::S_OK) << Property(*stream, "Error");
    streams::WAVEFORMATEX wave{};
    std::int32_t waveSize = sizeof wave;
    ASSERT_EQ(stream.As<IStreamerFormat>()->GetFormat(&wave, &waveSize), com::S_OK);
    EXPECT_EQ(wave.nSamplesPerSec, 48000u);
    EXPECT_EQ(wave.nChannels, 1);
    EXPECT_EQ(wave.nBlockAlign, 2);
    EXPECT_EQ(wave.nAvgBytesPerSec, 96000u);
    const auto pcm = ReadToEnd(*stream);
    EXPECT_EQ(pcm.size(), 48000u * kSeconds * 2);
    EXPECT_NEAR(MeasureFrequency(pcm, 1, 48000, 48000 / 2, 48000 * 5 / 2), kToneHz, 2.0);
}

TEST(Graphreel, SeeksAreClampedAndTheEndReadsEmpty)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("clamp");
    const auto file = MakeTone(folder, "ramp.flac", 44100, 2, "-c:a flac", true);
    ASSERT_FALSE(file.empty());
    auto stream = OpenDecoder(file);
    std::int64_t size = 0, reached = 0;
    ASSERT_EQ(stream->GetSize(&size), com::S_OK);

    ASSERT_EQ(stream->Seek(-1000, &reached), com::S_OK);
    EXPECT_EQ(reached, 0);
    ASSERT_EQ(stream->Seek(size + 100000, &reached), com::S_OK);
    EXPECT_EQ(reached, size);
    std::vector<std::uint8_t> buffer(8192);
    std::int64_t got = -1;
    EXPECT_EQ(stream->Read(buffer.data(), 8192, &got), com::S_OK);
    EXPECT_EQ(got, 0);

    // A seek inside a frame is aligned down to it; reading across the end gives the rest, then 0.
    ASSERT_EQ(stream->Seek(size - 1001 * kOutBlock + 3, &reached), com::S_OK);
    EXPECT_EQ(reached, size - 1001 * kOutBlock);
    EXPECT_EQ(stream->Read(buffer.data(), 8192, &got), com::S_OK);
    EXPECT_EQ(got, 1001 * kOutBlock);
    EXPECT_EQ(Sample(buffer, 0, 0), static_cast<std::int16_t>((size / kOutBlock - 1001) % 32768));
    EXPECT_EQ(stream->Read(buffer.data(), 8192, &got), com::S_OK);
    EXPECT_EQ(got, 0);
}

TEST(Graphreel, OddReadSizesGiveTheSameBytes)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("splits");
    const auto file = MakeTone(folder, "ramp.flac", 44100, 2, "-c:a flac", true);
    ASSERT_FALSE(file.empty());
    const auto whole = ReadToEnd(*OpenDecoder(file), 1 << 20);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{4093}, std::size_t{100003}}) {
        auto stream = OpenDecoder(file);
        std::vector<std::uint8_t> pieces;
        std::vector<std::uint8_t> buffer(chunk);
        // One byte at a time is slow: read the first 64 KiB so, the rest in larger steps.
        std::size_t step = chunk;
        for (;;) {
            if (chunk == 1 && pieces.size() >= 65536) step = 65536, buffer.resize(step);
            std::int64_t got = 0;
            ASSERT_EQ(stream->Read(buffer.data(), static_cast<std::int64_t>(step), &got), com::S_OK);
            pieces.insert(pieces.end(), buffer.begin(), buffer.begin() + got);
            if (got < static_cast<std::int64_t>(step)) break;
        }
        EXPECT_EQ(pieces, whole) << "chunk " << chunk;
    }
}

} // namespace

namespace {

// A long VBR MP3 at 22.05 kHz (half-size frames, priming spread over two of them): the samples
// after a seek are those of a straight decode, and nothing of the song's start is lost.
TEST(Graphreel, LongVbrMp3SeeksExactly)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("longvbr");
    const auto file = folder / "long.mp3";
    // Five minutes whose content changes all the time, so that frame sizes vary.
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i \"aevalsrc=0.3*sin(2*PI*(300+200*sin(t/5))*t)|0.3*sin(2*PI*(500+300*sin(t/3))*t):"
                          "s=22050:d=300\" -c:a libmp3lame -q:a 6 \"" + file.string() + "\""));
    auto stream = OpenDecoder(file);
    HRESULT hr = 0;
    const auto straight = ReadToEnd(*stream, 1 << 20, &hr);
    ASSERT_EQ(hr, com::S_OK);
    const auto frames = static_cast<std::int64_t>(straight.size() / kOutBlock);
    EXPECT_EQ(frames, 300 * kOutRate);

    std::mt19937 random(99);
    std::uniform_int_distribution<std::int64_t> pick(0, frames - 4096);
    std::vector<std::uint8_t> window(4096 * kOutBlock);
    for (int i = 0; i < 12; ++i) {
        const std::int64_t target = pick(random);
        std::int64_t reached = 0, got = 0;
        ASSERT_EQ(stream->Seek(target * kOutBlock, &reached), com::S_OK);
        ASSERT_EQ(stream->Read(window.data(), static_cast<std::int64_t>(window.size()), &got), com::S_OK);
        ASSERT_EQ(got, static_cast<std::int64_t>(window.size()));
        EXPECT_EQ(std::memcmp(window.data(), straight.data() + target * kOutBlock, window.size()), 0)
            << "seek to frame " << target;
    }
}

} // namespace
