// The pieces of the block cache below the component object: cross-fade arithmetic, silent
// prefixes and block files.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "plugins/backspin/BlockFiles.h"
#include "plugins/backspin/CrossFade.h"
#include "tests/support/TestFolders.h"

namespace tornel::test {
namespace {

using namespace tornel::plugins;

// Packs 16-bit values into bytes in host byte order, two bytes per value, so the byte-oriented
// blend and silence functions can be fed exact samples.
std::vector<std::uint8_t> Samples16(std::initializer_list<std::int16_t> values)
{
    std::vector<std::uint8_t> bytes(values.size() * 2);
    std::memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// Reads the i-th 16-bit value back out; memcpy avoids an unaligned load from the byte buffer.
std::int16_t Sample16(const std::vector<std::uint8_t>& bytes, std::size_t i)
{
    std::int16_t v;
    std::memcpy(&v, bytes.data() + i * 2, 2);
    return v;
}

// CrossFade gets a as both first input and output, so it blends in place. With a at 0 and b at
// 16384, each output sample equals b's weight, which climbs in steps of 16384 / (5 - 1) = 4096,
// and BlendWeight must report the same table.
TEST(CrossFade, FiveFramesUseQuarterWeights)
{
    // From 0 to 16384 the output is the weight itself.
    auto a = Samples16({0, 0, 0, 0, 0});
    const auto b = Samples16({16384, 16384, 16384, 16384, 16384});
    ASSERT_TRUE(CrossFade(a.data(), b.data(), a.data(), 5, 1, 16));
    const std::int16_t expected[] = {0, 4096, 8192, 12288, 16384};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(Sample16(a, i), expected[i]) << i;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(BlendWeight(i, 5), expected[i]);
}

TEST(CrossFade, EveryFrameGetsItsRoundedWeight)
{
    for (std::int64_t n : {1, 2, 3, 7, 100, 441, 4410}) {
        SCOPED_TRACE(n);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * 2, 0);
        std::vector<std::uint8_t> unity(out.size());
        for (std::size_t i = 0; i < unity.size(); i += 2) {
            const std::int16_t v = 16384;
            std::memcpy(unity.data() + i, &v, 2);
        }
        ASSERT_TRUE(CrossFade(out.data(), unity.data(), out.data(), n, 1, 16));
        for (std::int64_t i = 0; i < n; ++i) {
            // The weight is i * 16384 / (n - 1) rounded to nearest, halves up: for n = 7 and i = 1
            // this is (32768 + 6) / 12 = 2731, from 2730.67. A single frame has no ramp and takes
            // b's full weight, which also keeps n - 1 = 0 out of the divisor.
            const std::int64_t exact = n == 1 ? 16384 : (i * 32768 + (n - 1)) / (2 * (n - 1));
            ASSERT_EQ(Sample16(out, static_cast<std::size_t>(i)), exact) << "frame " << i;
            ASSERT_EQ(BlendWeight(i, n), exact);
        }
    }
}

TEST(CrossFade, SampleFormats)
{
    struct TCase
    {
        const char* name;
        std::vector<std::uint8_t> a, b, expected;
        int channels, bits;
        bool applies;
    };
    // Three frames use weights 0, half and full. In the stereo case frame 1 is 100 + (300 - 100) /
    // 2 = 200 on the left and -200 on the right. In the 16-bit case -1 to -2 at half is -1.5, kept
    // as -1. For 8-bit, -128 and 127 around 128 meet at -0.5, kept as 0, giving 128. For
    // unsupported formats CrossFade returns false and leaves the output untouched.
    const TCase cases[] = {
        {"16-bit stereo keeps channels apart", Samples16({100, -100, 100, -100, 100, -100}),
         Samples16({300, -300, 300, -300, 300, -300}), Samples16({100, -100, 200, -200, 300, -300}), 2, 16, true},
        {"negative values round towards zero", Samples16({-1, -1, -1}), Samples16({-2, -2, -2}), Samples16({-1, -1, -2}), 1,
         16, true},
        {"16-bit extremes stay in range", Samples16({32767, -32768, 32767}), Samples16({32767, -32768, -32768}),
         Samples16({32767, -32768, -32768}), 1, 16, true},
        {"8-bit is centred on 128", {0, 0, 0}, {255, 255, 255}, {0, 128, 255}, 1, 8, true},
        {"identical data is unchanged", Samples16({1234, -5678, 42}), Samples16({1234, -5678, 42}),
         Samples16({1234, -5678, 42}), 1, 16, true},
        {"24-bit is left alone", {1, 2, 3}, {4, 5, 6}, {1, 2, 3}, 1, 24, false},
        {"six channels are left alone", Samples16({1, 2, 3, 4, 5, 6}), Samples16({7, 7, 7, 7, 7, 7}),
         Samples16({1, 2, 3, 4, 5, 6}), 6, 16, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto out = c.a;
        // A frame is channels * bits / 8 bytes, so 6 bytes of 16-bit stereo make 3 frames and 3
        // bytes of 24-bit mono make 1.
        const int frameBytes = c.channels * c.bits / 8;
        EXPECT_EQ(CrossFade(c.a.data(), c.b.data(), out.data(), static_cast<std::int64_t>(c.a.size()) / frameBytes,
                            c.channels, c.bits),
                  c.applies);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(CrossFade, SilentPrefixCountsWholeFrames)
{
    // Six zero bytes, then a nonzero one. With 4-byte frames the run is cut back to the first
    // whole frame. A range of only 6 bytes counts all 6, although they end inside a frame.
    const std::vector<std::uint8_t> zeros{0, 0, 0, 0, 0, 0, 7, 0};
    EXPECT_EQ(SilentPrefix(zeros.data(), zeros.size(), 16, 4), 4u) << "rounded down to a frame";
    EXPECT_EQ(SilentPrefix(zeros.data(), 6, 16, 4), 6u) << "silent to the end of the range";
    // At 8 bits silence is 128 rather than 0, so three such bytes count; read as 16-bit, the same
    // bytes are not silent.
    const std::vector<std::uint8_t> centred{128, 128, 128, 3};
    EXPECT_EQ(SilentPrefix(centred.data(), centred.size(), 8, 1), 3u);
    EXPECT_EQ(SilentPrefix(centred.data(), centred.size(), 16, 2), 0u);
}

TEST(BlockFiles, RoundTripAndShortFiles)
{
    // Write saves the bytes to a new file under the folder prefix, which ends in a slash, and
    // returns its path. Read fails when the file is shorter than asked for or missing.
    const auto folder = MakeTempFolder("blocks");
    TBlockFiles files(folder.string() + "/");
    std::vector<std::uint8_t> data(10000);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    const std::string first = files.Write(data.data(), data.size());
    const std::string second = files.Write(data.data(), data.size());
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second) << "every block gets its own file";
    EXPECT_EQ(std::filesystem::path(first).extension(), ".gcf");

    std::vector<std::uint8_t> back(data.size());
    ASSERT_TRUE(TBlockFiles::Read(first, back.data(), back.size()));
    EXPECT_EQ(back, data);

    std::filesystem::resize_file(second, 5000);
    EXPECT_FALSE(TBlockFiles::Read(second, back.data(), back.size())) << "a short file is an error";
    TBlockFiles::Remove(first);
    EXPECT_FALSE(TBlockFiles::Read(first, back.data(), back.size())) << "a missing file is an error";
}

TEST(BlockFiles, StaleFilesOfEndedProcessesAreRemovedAtStart)
{
    const auto folder = MakeTempFolder("stale");
    // Names are process id * 10^9 plus a counter. Constructing TBlockFiles is expected to remove
    // .gcf files whose id part is an ended process or this process itself, and to keep names that
    // do not fit the pattern.
    const std::int64_t pidFactor = 1000000000;
    const std::int64_t deadPid = 4194399; // above the largest process id Linux hands out
    const auto deadFile = folder / (std::to_string(deadPid * pidFactor + 3) + ".gcf");
    const auto ownFile = folder / (std::to_string(static_cast<std::int64_t>(::getpid()) * pidFactor + 9) + ".gcf");
    const auto liveFile = folder / (std::to_string(1 * pidFactor + 5) + ".gcf"); // process 1 runs
    const auto otherFile = folder / "notes.gcf";
    for (const auto& path : {deadFile, ownFile, liveFile, otherFile}) WriteTextFile(path, "x");

    TBlockFiles files(folder.string() + "/");
    EXPECT_FALSE(std::filesystem::exists(deadFile));
    EXPECT_FALSE(std::filesystem::exists(ownFile)) << "left by an earlier process with this id";
    EXPECT_TRUE(std::filesystem::exists(liveFile));
    EXPECT_TRUE(std::filesystem::exists(otherFile)) << "not a block file name";
}

} // namespace
} // namespace tornel::test
