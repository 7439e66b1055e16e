// Damaged, odd and vanishing sources: each gives a result code and a readable message, never a
// hang or a crash.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "tests/plugins/ffmpeg/FfmpegFixtures.h"
#include "tests/support/TestFolders.h"

using namespace tornel;
using namespace tornel::test;
using com::HRESULT;
using Clock = std::chrono::steady_clock;

namespace {

// Returns at most the first count bytes, clamped to the vector's size, so a count past the end
// yields the whole input.
std::vector<unsigned char> Head(const std::vector<unsigned char>& bytes, std::size_t count)
{
    return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size()))};
}

// One file that must fail to open: name labels the test and its temp folder, file is the name the
// bytes are saved under, and make builds the bytes, using the folder for any intermediate file.
struct TBadOpen
{
    const char* name;
    const char* file;
    std::vector<unsigned char> (*make)(const std::filesystem::path& folder);
};

// The contents cannot be decoded: nothing at all, 256 KiB of random bytes from a fixed seed so
// every run sees the same noise, a WMA encode cut to its first 1500 bytes, and a line of text.
const TBadOpen kBadOpens[] = {
    {"ZeroLength", "empty.mp3", [](const std::filesystem::path&) { return std::vector<unsigned char>{}; }},
    {"RandomBytes", "noise.mp3",
     [](const std::filesystem::path&) {
         std::mt19937 random(7);
         std::vector<unsigned char> bytes(256 * 1024);
         for (auto& b : bytes) b = static_cast<unsigned char>(random());
         return bytes;
     }},
    {"WmaCutInHeader", "cut.wma",
     [](const std::filesystem::path& folder) {
         const auto wma = MakeTone(folder, "whole.wma", 44100, 2, "-c:a wmav2 -b:a 128k");
         return Head(ReadFile(wma), 1500);
     }},
    {"TextFile", "notes.mp3",
     [](const std::filesystem::path&) {
         const std::string text = "These are not the songs you are looking for.\n";
         return std::vector<unsigned char>(text.begin(), text.end());
     }},
};

class BadOpen : public ::testing::TestWithParam<TBadOpen>
{
};

TEST_P(BadOpen, FailsWithAMessage)
{
    // Each case must fail within five seconds with E_FAIL and leave an Error property naming the
    // file. Later reads must be refused with zero bytes. The stream is dereferenced after a failed
    // open, so OpenDecoder must return an object even then.
    const TBadOpen& c = GetParam();
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder(c.name);
    const auto file = folder / c.file;
    WriteFile(file, c.make(folder));

    HRESULT hr = 0;
    const auto start = Clock::now();
    auto stream = OpenDecoder(file, nullptr, &hr);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(hr, com::E_FAIL);
    const std::string message = Property(*stream, "Error");
    EXPECT_NE(message.find(file.filename().string()), std::string::npos) << "message: " << message;
    std::vector<std::uint8_t> buffer(4096);
    std::int64_t got = -1;
    EXPECT_EQ(stream->Read(buffer.data(), 4096, &got), com::E_FAIL);
    EXPECT_EQ(got, 0);
}

// The case name becomes the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Graphreel, BadOpen, ::testing::ValuesIn(kBadOpens),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GraphreelDamage, TruncatedMp3PlaysWhatIsThereThenReportsTheCut)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("truncated");
    const auto whole = MakeTone(folder, "whole.mp3", 44100, 2, "-c:a libmp3lame -b:a 192k");
    ASSERT_FALSE(whole.empty());
    const auto bytes = ReadFile(whole);
    const auto cut = folder / "cut.mp3";
    // Keeping only the first half cuts the song mid-stream, yet the open is expected to succeed,
    // so the cut can show only while reading.
    WriteFile(cut, Head(bytes, bytes.size() / 2));

    HRESULT hr = 0;
    auto stream = OpenDecoder(cut, nullptr, &hr);
    ASSERT_EQ(hr, com::S_OK) << Property(*stream, "Error");
    const auto start = Clock::now();
    const auto pcm = ReadToEnd(*stream, 65536, &hr);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(hr, com::E_FAIL) << "the cut must not look like the song's end";
    // More than one second of 4-byte stereo frames at 44100 Hz must come out before the error.
    EXPECT_GT(pcm.size(), 44100u * 4) << "what is there plays";
    EXPECT_NE(Property(*stream, "Error").find("cut off"), std::string::npos) << Property(*stream, "Error");
    // The frequency is measured over all frames except 4410 (0.1 s) at each end, so garbage
    // decoded near the cut would pull it away from kToneHz.
    EXPECT_NEAR(MeasureFrequency(pcm, 2, 44100, 4410, pcm.size() / 4 - 4410), kToneHz, 2.0) << "no noise";
}

TEST(GraphreelDamage, HugeId3TagIsSkipped)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("id3");
    const auto plain = MakeTone(folder, "plain.mp3", 44100, 2, "-c:a libmp3lame -b:a 192k -id3v2_version 0");
    ASSERT_FALSE(plain.empty());
    // An ID3v2.4 tag of 1 MiB of padding in front of the song.
    constexpr std::uint32_t kTagSize = 1 << 20;
    // An ID3v2 header: the marker, major version 4, revision 0, no flags, then the size as four
    // 7-bit syncsafe bytes. For 1 << 20 these are 0, 64, 0, 0.
    std::vector<unsigned char> bytes = {'I', 'D', '3', 4, 0, 0,
                                        static_cast<unsigned char>((kTagSize >> 21) & 0x7F),
                                        static_cast<unsigned char>((kTagSize >> 14) & 0x7F),
                                        static_cast<unsigned char>((kTagSize >> 7) & 0x7F),
                                        static_cast<unsigned char>(kTagSize & 0x7F)};
    // The tag body is zero padding, and the song was encoded with -id3v2_version 0 so it has no
    // tag of its own; the decoded PCM must therefore equal the untagged file's byte for byte.
    bytes.resize(bytes.size() + kTagSize, 0);
    const auto song = ReadFile(plain);
    bytes.insert(bytes.end(), song.begin(), song.end());
    const auto tagged = folder / "tagged.mp3";
    WriteFile(tagged, bytes);

    HRESULT hr = 0;
    auto reference = ReadToEnd(*OpenDecoder(plain));
    auto stream = OpenDecoder(tagged, nullptr, &hr);
    ASSERT_EQ(hr, com::S_OK) << Property(*stream, "Error");
    const auto pcm = ReadToEnd(*stream, 65536, &hr);
    EXPECT_EQ(hr, com::S_OK);
    EXPECT_EQ(pcm, reference);
}

TEST(GraphreelDamage, FileDeletedWhileReadingPlaysToTheEnd)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("deleted");
    const auto file = MakeTone(folder, "ramp.flac", 44100, 2, "-c:a flac", true);
    ASSERT_FALSE(file.empty());
    auto stream = OpenDecoder(file);
    std::vector<std::uint8_t> buffer(44100 * 4);
    std::int64_t got = 0;
    ASSERT_EQ(stream->Read(buffer.data(), static_cast<std::int64_t>(buffer.size()), &got), com::S_OK);
    // Deleting the file after one second has been read must not cut the song. The total must still
    // be 44100 * kSeconds frames of 4 bytes, while a fresh open of the same path fails.
    std::filesystem::remove(file);
    HRESULT hr = 0;
    const auto rest = ReadToEnd(*stream, 65536, &hr);
    EXPECT_EQ(hr, com::S_OK);
    EXPECT_EQ(got + static_cast<std::int64_t>(rest.size()), 44100 * kSeconds * 4);
    // Reopening the vanished file is an error with a message.
    auto again = OpenDecoder(file, nullptr, &hr);
    EXPECT_EQ(hr, com::E_FAIL);
    EXPECT_FALSE(Property(*again, "Error").empty());
}

TEST(GraphreelDamage, FileShrunkWhileReadingEndsWithAnError)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("shrunk");
    const auto file = MakeTone(folder, "tone.mp3", 44100, 2, "-c:a libmp3lame -b:a 192k");
    ASSERT_FALSE(file.empty());
    auto stream = OpenDecoder(file);
    std::vector<std::uint8_t> buffer(8192);
    std::int64_t got = 0;
    ASSERT_EQ(stream->Read(buffer.data(), static_cast<std::int64_t>(buffer.size()), &got), com::S_OK);
    // Shrinking the file to a third after the first 8192 bytes of output must end ReadToEnd within
    // five seconds with E_FAIL and a message.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 3);
    HRESULT hr = 0;
    const auto start = Clock::now();
    ReadToEnd(*stream, 65536, &hr);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(hr, com::E_FAIL);
    EXPECT_FALSE(Property(*stream, "Error").empty());
}

// A source that delivers part of a song and then nothing for a while (a slow share, a network
// stream) reads short, not as the end, and continues when the data comes.
TEST(GraphreelDamage, StalledSourceIsNotTheEnd)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("stall");
    const auto song = MakeTone(folder, "tone.mp3", 44100, 2, "-c:a libmp3lame -b:a 192k");
    ASSERT_FALSE(song.empty());
    const auto bytes = ReadFile(song);
    const auto pipe = folder / "stream.mp3";
    // A named pipe gives a source that cannot seek, and its data arrives only as the writer thread
    // sends it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    std::atomic<bool> resume{false};
    std::thread writer([&] {
        // Opening the write end blocks until the decoder opens the read end. The writer sends
        // half, flushes so it reaches the pipe, waits for the stall flag, then sends the rest.
        // Closing the stream when the thread ends gives the reader its end of file.
        std::ofstream out(pipe, std::ios::binary);
        const std::size_t half = bytes.size() / 2;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(half));
        out.flush();
        // The deadline lets the writer finish even if no stall is seen, so join cannot hang.
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!resume && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        out.write(reinterpret_cast<const char*>(bytes.data() + half), static_cast<std::streamsize>(bytes.size() - half));
    });

    HRESULT hr = 0;
    auto stream = OpenDecoder(pipe, nullptr, &hr);
    ASSERT_EQ(hr, com::S_OK) << Property(*stream, "Error");
    std::vector<std::uint8_t> buffer(16384);
    std::size_t total = 0;
    bool sawStall = false;
    for (int i = 0; i < 1000; ++i) {
        std::int64_t got = 0;
        const auto start = Clock::now();
        hr = stream->Read(buffer.data(), static_cast<std::int64_t>(buffer.size()), &got);
        ASSERT_EQ(hr, com::S_OK);
        total += static_cast<std::size_t>(got);
        // Only the first short read counts as the stall, since resume is set then. The continue
        // skips the end check, so a stall that delivered 0 bytes is not taken for the end; later
        // short reads fall through to it.
        if (got < static_cast<std::int64_t>(buffer.size()) && !resume) {
            // The stall: a short read after a bounded wait, while the song is not over.
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
            sawStall = true;
            resume = true;
            continue;
        }
        if (got == 0) break;
    }
    writer.join();
    EXPECT_TRUE(sawStall);
    // The position is taken before the seek so the test can check that the failed seek left it
    // unchanged.
    std::int64_t position = 0, reached = -1;
    stream->GetPosition(&position);
    EXPECT_EQ(stream->Seek(0, &reached), com::E_FAIL) << "a pipe cannot go back";
    std::int64_t after = -1;
    stream->GetPosition(&after);
    EXPECT_EQ(after, position);
    EXPECT_EQ(total, 44100u * kSeconds * 4) << "after the stall the song continued to its end";
}

} // namespace

namespace {

// A name is a file: library protocols that read other files on a name's say-so stay closed.
TEST(GraphreelDamage, NamesAreFilesNotProtocols)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("names");
    const auto file = MakeTone(folder, "tone.flac", 44100, 2, "-c:a flac");
    ASSERT_FALSE(file.empty());
    // A colon inside a real file name must still open that file.
    const auto colon = folder / "a:b.flac";
    std::filesystem::copy_file(file, colon);
    HRESULT hr = 0;
    auto stream = OpenDecoder(colon, nullptr, &hr);
    EXPECT_EQ(hr, com::S_OK) << Property(*stream, "Error");

    for (const std::string& name : {"concat:" + file.string() + "|" + file.string(),
                                    "subfile,,start,0,end,0,,:" + file.string(), std::string("pipe:0")}) {
        OpenDecoder(name, nullptr, &hr);
        EXPECT_EQ(hr, com::E_FAIL) << name;
    }
}

} // namespace
