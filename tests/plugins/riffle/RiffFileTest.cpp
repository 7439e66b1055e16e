// The RIFF chunk walk and the file layout of the writer, on bytes written by hand.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "plugins/riffle/RiffFile.h"
#include "tests/plugins/riffle/WavFixture.h"
#include "tests/support/TestFolders.h"

using namespace tornel;
using namespace tornel::test;
using riffle::ERiffError;
using riffle::ParseWave;
using riffle::TMemorySource;

namespace {

// The default spec, which these tests read as 16-bit stereo PCM with block align 4.
const TWavSpec kStereo16{};

// Builds a format chunk body with the rate fixed at 44100 and the byte rate derived from
// blockAlign. size then cuts or zero-pads it: 12 truncates the 16-byte record, and 20 adds a
// 4-byte extra.
TBytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint16_t blockAlign, std::uint16_t bits, std::uint32_t size = 16)
{
    TBytes out;
    PutU16(out, tag);
    PutU16(out, channels);
    PutU32(out, 44100);
    PutU32(out, 44100u * blockAlign);
    PutU16(out, blockAlign);
    PutU16(out, bits);
    out.resize(size, 0);
    return out;
}

// Body of a fact chunk holding one 32-bit count.
TBytes U32Body(std::uint32_t v)
{
    TBytes out;
    PutU32(out, v);
    return out;
}

// ParseWave throws ERiffError when it refuses a file. ParseError turns that exception into its
// message text.
riffle::TWaveInfo Parse(const TBytes& bytes)
{
    TMemorySource source(bytes.data(), bytes.size());
    return ParseWave(source);
}

// Answers the exception text, or "(no error)" when parsing succeeds, so a damaged file that is
// wrongly accepted shows as a mismatch.
std::string ParseError(const TBytes& bytes)
{
    try {
        Parse(bytes);
    } catch (const ERiffError& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(RiffParse, FindsFormatAndFirstDataAndIgnoresFactForPcm)
{
    const TBytes fmt = FormatBody(kStereo16), data = Ramp16Stereo(10);
    struct TCase
    {
        const char* name;
        TBytes file;
        std::uint64_t dataOffset, dataSize;
        std::int64_t frames;
        bool recovered;
    };
    // Offsets: 12 RIFF header + 8+16 fmt + 8 data header = 44. A fact chunk of 8+4 gives 56. A
    // 5-byte LIST padded to 6 with its 8-byte header gives 44+14 = 58. Data first gives 12+8 = 20.
    // PCM frames are dataSize/4: 40/4 = 10, and 41/4 rounds down to 10.
    const TCase cases[] = {
        {"plain", Riff({Chunk("fmt ", fmt), Chunk("data", data)}), 44, 40, 10, false},
        {"PCM length is data / block align, not the fact value",
         Riff({Chunk("fmt ", fmt), Chunk("fact", U32Body(999)), Chunk("data", data)}), 56, 40, 10, false},
        {"only the first data chunk plays",
         Riff({Chunk("fmt ", fmt), Chunk("data", data), Chunk("data", Ramp16Stereo(3))}), 44, 40, 10, false},
        {"odd chunk before the data is padded", Riff({Chunk("fmt ", fmt), Chunk("LIST", TBytes(5, 'x')), Chunk("data", data)}),
         58, 40, 10, false},
        {"data before fmt", Riff({Chunk("data", data), Chunk("fmt ", fmt)}), 20, 40, 10, false},
        {"RIFF size counts a pad byte the writer left out",
         [&] {
             TBytes f = Riff({Chunk("fmt ", fmt), Chunk("data", TBytes(41, 1))});
             // The last byte is dropped so the file ends without the pad byte that its RIFF size
             // still counts.
             f.pop_back();
             return f;
         }(),
         44, 41, 10, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = Parse(c.file);
        EXPECT_EQ(info.dataOffset, c.dataOffset);
        EXPECT_EQ(info.dataSize, c.dataSize);
        EXPECT_EQ(info.frames, c.frames);
        EXPECT_EQ(info.recovered, c.recovered);
        EXPECT_EQ(info.Format()->nBlockAlign, 4);
    }
}

TEST(RiffParse, RecordingCutShortReadsUpToTheLastWholeFrameOnDisk)
{
    const TBytes fmt = FormatBody(kStereo16);
    // 41 bytes on disk: 10 whole frames and one stray byte, so a recovered parse stops at 40
    // bytes.
    TBytes onDisk = Ramp16Stereo(10);
    onDisk.push_back(7); // half a frame written when the power went
    struct TCase
    {
        const char* name;
        std::uint32_t riffSize, dataSize;
    };
    // Each case leaves the sizes unusable: zero, all ones, longer than the file, or all ones in
    // data under a RIFF size of 4+24+8+41 = 77.
    const TCase cases[] = {
        {"sizes still zero", 0, 0},
        {"sizes still unknown", 0xFFFFFFFF, 0xFFFFFFFF},
        {"data size past the end of an unclosed file", 0, 100000},
        {"data size unknown in a closed form", 4 + 24 + 8 + 41, 0xFFFFFFFF},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Riff gets the RIFF size explicitly. The data header is written by hand so its size can
        // be wrong.
        TBytes file = Riff({Chunk("fmt ", fmt)}, c.riffSize);
        PutId(file, "data");
        PutU32(file, c.dataSize);
        file.insert(file.end(), onDisk.begin(), onDisk.end());
        const auto info = Parse(file);
        EXPECT_EQ(info.dataOffset, 44u);
        EXPECT_EQ(info.dataSize, 40u);
        EXPECT_EQ(info.frames, 10);
        // recovered marks a length taken from the end of the file instead of from the header.
        EXPECT_TRUE(info.recovered);
    }
}

TEST(RiffParse, DamagedFilesAreRefusedWithTheirReason)
{
    const TBytes fmt = FormatBody(kStereo16), data = Ramp16Stereo(4);
    const TBytes good = Riff({Chunk("fmt ", fmt), Chunk("data", data)});
    struct TCase
    {
        const char* name;
        TBytes file;
        const char* error;
    };
    // Byte 0 begins the "RIFF" tag and byte 8 the "WAVE" form type, so each change spoils just one
    // of them.
    TBytes notRiff = good;
    notRiff[0] = 'X';
    TBytes notWave = good;
    notWave[8] = 'A';
    // A RIFF header and a fmt header claiming 16 bytes with only 6 present. The file ends inside
    // the chunk, which counts as corruption rather than an invalid format.
    TBytes cutInFormat = Riff({}, 0);
    PutId(cutInFormat, "fmt ");
    PutU32(cutInFormat, 16);
    cutInFormat.insert(cutInFormat.end(), fmt.begin(), fmt.begin() + 6);
    // Structural faults give kInvalidFormatError, sizes that point past the file give
    // kCorruptError, and a compressed tag without a fact chunk gives kCompressedError.
    const TCase cases[] = {
        {"empty file", {}, riffle::kInvalidFormatError},
        {"shorter than the RIFF header", TBytes(good.begin(), good.begin() + 10), riffle::kInvalidFormatError},
        {"not RIFF", notRiff, riffle::kInvalidFormatError},
        {"RIFF but not WAVE", notWave, riffle::kInvalidFormatError},
        {"no format chunk", Riff({Chunk("data", data)}), riffle::kInvalidFormatError},
        {"block alignment 0", Riff({Chunk("fmt ", Fmt(1, 2, 0, 16)), Chunk("data", data)}), riffle::kInvalidFormatError},
        {"no channels", Riff({Chunk("fmt ", Fmt(1, 0, 4, 16)), Chunk("data", data)}), riffle::kInvalidFormatError},
        {"format chunk too short to hold a format", Riff({Chunk("fmt ", Fmt(1, 2, 4, 16, 12)), Chunk("data", data)}),
         riffle::kInvalidFormatError},
        {"header cut off inside the format chunk", cutInFormat, riffle::kCorruptError},
        {"format chunk larger than the file", Riff({Chunk("fmt ", fmt, 1000), Chunk("data", data)}), riffle::kCorruptError},
        {"data chunk larger than the file", Riff({Chunk("fmt ", fmt), Chunk("data", data, 1000)}), riffle::kCorruptError},
        {"RIFF size larger than the file", Riff({Chunk("fmt ", fmt), Chunk("data", data)}, 5000), riffle::kCorruptError},
        {"compressed without fact chunk", Riff({Chunk("fmt ", Fmt(2, 2, 2048, 4, 20)), Chunk("data", data)}),
         riffle::kCompressedError},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseError(c.file), c.error);
    }
}

TEST(RiffParse, CompressedLengthComesFromFactAndFormatExtraIsAlwaysCovered)
{
    // For the compressed tag the length comes from the fact value 12345, not from 4096 bytes /
    // 2048 block align = 2.
    const auto adpcm = Parse(Riff({Chunk("fmt ", Fmt(2, 2, 2048, 4, 20)), Chunk("fact", U32Body(12345)),
                                   Chunk("data", TBytes(4096, 0))}));
    EXPECT_EQ(adpcm.frames, 12345);

    // An extra size that claims more than the chunk holds is zero-padded, never read past.
    TBytes fmt = Fmt(0x55, 2, 1, 0, 18);
    fmt[16] = 0xE8; // cbSize = 1000
    fmt[17] = 0x03;
    const auto info = Parse(Riff({Chunk("fmt ", fmt), Chunk("fact", U32Body(7)), Chunk("data", TBytes(8, 0))}));
    // The stored format is 18 bytes plus the claimed 1000, with the part the chunk lacks filled by
    // zeros.
    EXPECT_EQ(info.format.size(), 18u + 1000u);

    // Float and extensible files need no fact chunk.
    for (const TWavSpec& shape : {TWavSpec{2, 48000, 32, true, false}, TWavSpec{6, 48000, 24, false, true, 0x3F}}) {
        // Five frames of silence. The length is data / block align even though there is no fact
        // chunk.
        const auto linear = Parse(MakeWav(shape, TBytes(shape.BlockAlign() * 5, 0)));
        EXPECT_EQ(linear.frames, 5);
    }
}

TEST(RiffParse, SizesPastTwoAndFourGibStayPositive)
{
    const auto folder = MakeTempFolder("riff-large");
    struct TCase
    {
        const char* name;
        std::uint32_t riffSize, dataSize;
        std::uint64_t fileSize, expectedData;
    };
    constexpr std::uint64_t kGiB = 1ull << 30;
    // 3 GiB still fits the 32-bit size fields but is past 2^31. 5 GiB does not fit, so both sizes
    // are 0 and the length comes from the file: 5 GiB plus 3 stray bytes gives 5 GiB of whole
    // frames.
    const TCase cases[] = {
        {"closed 3 GiB song", std::uint32_t(3 * kGiB + 36), std::uint32_t(3 * kGiB), 44 + 3 * kGiB, 3 * kGiB},
        {"5 GiB recording cut short", 0, 0, 44 + 5 * kGiB + 3, 5 * kGiB},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TBytes header = Riff({Chunk("fmt ", FormatBody(kStereo16))}, c.riffSize);
        PutId(header, "data");
        PutU32(header, c.dataSize);
        const std::string path = (folder / (std::string(c.name) + ".wav")).string();
        WriteFile(path, header);
        // truncate extends the file with a hole, so gigabytes of data take no disk space.
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.fileSize)), 0); // sparse: nothing is written
        // Read from disk, so the recovery case sees the real file length.
        riffle::TFileSource source(path, riffle::TFileShare::DenyWrite);
        const auto info = ParseWave(source);
        EXPECT_EQ(info.dataSize, c.expectedData);
        // Frames are bytes / 4 for 16-bit stereo, for example 3 GiB / 4 = 805306368.
        EXPECT_EQ(info.frames, static_cast<std::int64_t>(c.expectedData / 4));
        EXPECT_GT(info.frames, 0);
    }
}

TEST(RiffWriter, OddDataIsPaddedAndSizesAreFixedAtClose)
{
    const auto path = (MakeTempFolder("riff-writer") / "odd.wav").string();
    // 8-bit mono: block align 1, so each byte is one frame and the frame count equals the byte
    // count.
    const TWavSpec mono8{1, 8000, 8};
    TBytes format = FormatBody(mono8);
    format.resize(18); // the record with its (zero) extra size
    {
        riffle::TWaveWriter writer(path, *reinterpret_cast<const streams::WAVEFORMATEX*>(format.data()));
        const std::uint8_t samples[3] = {1, 2, 3};
        EXPECT_EQ(writer.Write(samples, 3), 3u);
        // Until it is closed the file reads as a recording cut short.
        const auto partial = Parse(ReadFile(path));
        EXPECT_TRUE(partial.recovered);
        EXPECT_EQ(partial.dataSize, 3u);
    }
    const TBytes file = ReadFile(path);
    // 12 + 26 + 12 + 8 + 3 + 1 pad = 62 bytes.
    ASSERT_EQ(file.size(), 12u + 26 + 12 + 8 + 4); // header, fmt (18), fact, data header, 3 bytes + pad
    // The RIFF size counts everything after its own 8-byte header, including the pad.
    EXPECT_EQ(GetU32(file, 4), file.size() - 8);
    const auto info = Parse(file);
    EXPECT_FALSE(info.recovered);
    EXPECT_EQ(info.dataSize, 3u);
    EXPECT_EQ(info.frames, 3);
    // Offset 46 = 12 + 26 + 8 is the fact count, 3 frames.
    EXPECT_EQ(GetU32(file, 46), 3u); // fact
}

TEST(RiffWriter, HeldFileIsNotTruncated)
{
    const auto path = (MakeTempFolder("riff-held") / "held.wav").string();
    const TBytes original = MakeWav(kStereo16, Ramp16Stereo(8));
    WriteFile(path, original);
    // A reader holds the file exclusively. The writer's constructor must throw without having cut
    // the file, so the bytes stay equal to the original.
    riffle::TFileSource reader(path, riffle::TFileShare::Exclusive);
    TBytes format = FormatBody(kStereo16);
    format.resize(18);
    EXPECT_THROW(riffle::TWaveWriter(path, *reinterpret_cast<const streams::WAVEFORMATEX*>(format.data())), ERiffError);
    EXPECT_EQ(ReadFile(path), original);
}
