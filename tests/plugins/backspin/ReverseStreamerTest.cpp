// The reverse reader created by its class identifier, over a frame-numbered source: exact
// frames in both directions, cue ranges, budgets, block files, seams and threads.
//
// The random walk and the threaded test are meant to be run under the sanitizers too:
//   cmake --preset debug -B build-asan && cmake --build build-asan --target test_backspin
//   cmake --preset test -B build-tsan -DCMAKE_CXX_FLAGS=-fsanitize=thread
//       -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread
//   cmake --build build-tsan --target test_backspin && build-tsan/bin/test_backspin

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include "platform/com/ComCreate.h"
#include "platform/registry/Folders.h"
#include "streams/StreamerInterfaces.h"
#include "tests/plugins/backspin/FrameSource.h"

namespace tornel::test {
namespace {

using com::TComPtr;
using streams::ICuePoints;
using streams::IInStreamer;
using streams::IReverseStreamerCache;
using streams::TReverseCacheParams;

constexpr std::int32_t kSmallBlock = 4096; // block length 4100 for 16-bit stereo

int CountBlockFiles()
{
    int count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::UserCacheFolder(), error))
        if (entry.path().extension() == ".gcf") ++count;
    return count;
}

struct TReader
{
    TComPtr<TFrameSource> source;
    TComPtr<IReverseStreamerCache> reader;

    explicit TReader(std::int64_t frames, TFrameSource::TMode mode = TFrameSource::TMode::Numbered)
        : source(com::MakeComObject<TFrameSource>(frames, mode)),
          reader(com::CreateInstance<IReverseStreamerCache>(streams::CLSID_ReverseStreamer))
    {
        EXPECT_EQ(reader->SetSource(source.Get()), com::S_OK);
    }
    void SetParams(std::int32_t block, std::int32_t memory, std::int32_t disk, std::int32_t blendMs = 100)
    {
        const TReverseCacheParams params{block, memory, disk, blendMs};
        ASSERT_EQ(reader->SetCacheParams(&params), com::S_OK);
    }
    void Seek(std::int64_t position)
    {
        std::int64_t now = -1;
        ASSERT_EQ(reader->Seek(position, &now), com::S_OK);
        ASSERT_EQ(now, position);
    }
    std::vector<std::uint8_t> Forward(std::int64_t bytes)
    {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bytes));
        std::int64_t got = -1;
        EXPECT_TRUE(com::Succeeded(reader->Read(buffer.data(), bytes, &got)));
        buffer.resize(static_cast<std::size_t>(got));
        return buffer;
    }
    std::vector<std::uint8_t> Backward(std::int64_t bytes)
    {
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(bytes));
        std::int64_t got = -1;
        EXPECT_TRUE(com::Succeeded(reader->ReadBackward(buffer.data(), bytes, &got)));
        buffer.resize(static_cast<std::size_t>(got));
        return buffer;
    }
    std::int64_t Position()
    {
        std::int64_t position = -1;
        reader->GetPosition(&position);
        return position;
    }
};

// Checks that bytes hold frames first, first + step, ... and reports the first mismatch.
::testing::AssertionResult HoldsFrames(const std::vector<std::uint8_t>& bytes, std::int64_t first, int step)
{
    if (bytes.size() % TFrameSource::kAlign != 0)
        return ::testing::AssertionFailure() << "partial frame: " << bytes.size() << " bytes";
    for (std::size_t i = 0; i < bytes.size() / TFrameSource::kAlign; ++i) {
        const std::int64_t expected = first + step * static_cast<std::int64_t>(i);
        const std::uint32_t got = TFrameSource::FrameAt(bytes.data() + i * TFrameSource::kAlign);
        if (got != static_cast<std::uint32_t>(expected))
            return ::testing::AssertionFailure() << "frame " << i << " is " << got << ", expected " << expected;
    }
    return ::testing::AssertionSuccess();
}

TEST(ReverseStreamer, BackwardFromTheEndYieldsEveryFrameDownToZero)
{
    struct TCase
    {
        std::int32_t blockSize;
        std::int64_t frames;
        std::int64_t chunkBytes;
    };
    const TCase cases[] = {
        {65536, 100000, 4096},      // default blocks, stream ends inside a block
        {kSmallBlock, 20500, 4100}, // reads exactly one block length each
        {kSmallBlock, 20500, 6000}, // reads straddle block boundaries
        {kSmallBlock, 1025, 400000},// one read larger than the stream; stream = one block length
        {kSmallBlock, 7, 12},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "block " << c.blockSize << ", frames " << c.frames << ", chunk " << c.chunkBytes);
        TReader r(c.frames);
        r.SetParams(c.blockSize, 0, 0);
        r.Seek(c.frames * 4);
        std::int64_t next = c.frames - 1;
        while (next >= 0) {
            const auto bytes = r.Backward(c.chunkBytes);
            ASSERT_FALSE(bytes.empty()) << "stopped at frame " << next;
            ASSERT_TRUE(HoldsFrames(bytes, next, -1));
            next -= static_cast<std::int64_t>(bytes.size() / 4);
            ASSERT_EQ(r.Position(), (next + 1) * 4);
        }
        EXPECT_EQ(next, -1);
        EXPECT_TRUE(r.Backward(c.chunkBytes).empty()) << "backward at 0 delivers nothing";
        EXPECT_EQ(r.Position(), 0);
    }
}

TEST(ReverseStreamer, UnalignedStartsAndDirectionChangesStayExact)
{
    TReader r(30000);
    r.SetParams(kSmallBlock, 0, 0);
    // Starts on, just before and just after block boundaries (block length 4100 bytes).
    for (std::int64_t start : {4100 * 3, 4100 * 3 - 4, 4100 * 3 + 4, 4100 * 7 + 2048, 4, 119996}) {
        SCOPED_TRACE(start);
        r.Seek(start);
        std::int64_t frame = start / 4;
        for (int turn = 0; turn < 6; ++turn) {
            if (turn % 2 == 0) {
                const auto bytes = r.Backward(5000);
                ASSERT_TRUE(HoldsFrames(bytes, frame - 1, -1));
                frame -= static_cast<std::int64_t>(bytes.size() / 4);
            } else {
                const auto bytes = r.Forward(9000);
                ASSERT_TRUE(HoldsFrames(bytes, frame, 1));
                frame += static_cast<std::int64_t>(bytes.size() / 4);
            }
            ASSERT_EQ(r.Position(), frame * 4);
        }
    }
}

TEST(ReverseStreamer, DefaultBlocksStartAtMultiplesOf65540)
{
    TReader r(200000);
    r.Seek(70000);
    ASSERT_TRUE(HoldsFrames(r.Forward(400), 17500, 1));
    EXPECT_EQ(r.source->LastSeek(), 65540);
    // Backward at a block start reads the block that ends there (already cached), and the
    // block before that one is fetched ahead: one seek, to 0.
    const std::int64_t seeks = r.source->Seeks();
    r.Seek(65540 * 2);
    ASSERT_TRUE(HoldsFrames(r.Backward(400), 65540 * 2 / 4 - 1, -1));
    EXPECT_EQ(r.source->Seeks(), seeks + 1);
    EXPECT_EQ(r.source->LastSeek(), 0);
}

TEST(ReverseStreamer, MemoryFloorOfThreeBlocksLoadsEachBlockOnceGoingBackward)
{
    TReader r(4100 * 10 / 4);
    r.SetParams(kSmallBlock, 0, 0); // budget 0: the floor of three blocks applies
    r.Seek(4100 * 10);
    ASSERT_TRUE(HoldsFrames(r.Backward(4100 * 10), 4100 * 10 / 4 - 1, -1));
    EXPECT_EQ(r.source->Seeks(), 10) << "each block sought and loaded once";
}

TEST(ReverseStreamer, ExactSourceStopsPayingForSeamReads)
{
    // Each load before a cached block reads on into it to blend the seam. A source whose fresh
    // reads always match (PCM) is trusted after a few seams, and the extra reads stop.
    TReader r(4100 * 40 / 4);
    r.SetParams(kSmallBlock, 0, 0);
    r.Seek(4100 * 40);
    ASSERT_TRUE(HoldsFrames(r.Backward(4100 * 40), 4100 * 40 / 4 - 1, -1));
    EXPECT_LE(r.source->BytesRead(), 4100 * (40 + 8));
    EXPECT_GT(r.source->BytesRead(), 4100 * 40) << "the first seams were checked";
}

TEST(ReverseStreamer, BeyondTheEndForwardIsEmptyAndBackwardStartsAtTheEnd)
{
    TReader r(1000);
    r.Seek(10000);
    EXPECT_TRUE(r.Forward(400).empty());
    EXPECT_TRUE(HoldsFrames(r.Backward(400), 999, -1));
    EXPECT_EQ(r.Position(), 4000 - 400);
}

TEST(ReverseStreamer, CueRangeKeepsItsBlocksLoaded)
{
    TReader r(500000);
    ICuePoints* cues = nullptr;
    ASSERT_EQ(r.reader->QueryInterface(ICuePoints::IID, reinterpret_cast<void**>(&cues)), com::S_OK);
    TComPtr<ICuePoints> cuePoints = TComPtr<ICuePoints>::Attach(cues);

    streams::TCueHandle handle = nullptr;
    ASSERT_EQ(cuePoints->Add(0, 100000, &handle), com::S_OK);
    ASSERT_NE(handle, nullptr);
    // Read far more than the memory budget elsewhere, both ways.
    r.Seek(1000000);
    r.Forward(4 * 1024 * 1024);
    r.Backward(2 * 1024 * 1024);
    const std::int64_t reads = r.source->Reads();
    r.Seek(0);
    ASSERT_TRUE(HoldsFrames(r.Forward(131080), 0, 1));
    EXPECT_EQ(r.source->Reads(), reads) << "the first two blocks stayed in memory";

    std::int64_t start = -1, length = -1;
    EXPECT_EQ(cuePoints->GetInfo(handle, &start, &length), com::S_OK);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 100000);
    std::int32_t count = 0;
    EXPECT_EQ(cuePoints->GetCount(&count), com::S_OK);
    EXPECT_EQ(count, 1);

    // New parameters drop every cue point; the old handle is then unknown.
    r.SetParams(65536, 2097152, 0);
    EXPECT_EQ(cuePoints->GetCount(&count), com::S_OK);
    EXPECT_EQ(count, 0);
    start = length = -1;
    EXPECT_EQ(cuePoints->GetInfo(handle, &start, &length), com::E_FAIL);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(cuePoints->Remove(handle), com::S_OK) << "unknown handles are ignored";
}

TEST(ReverseStreamer, WithoutSourceEverythingButSourceCallsFails)
{
    auto reader = com::CreateInstance<IReverseStreamerCache>(streams::CLSID_ReverseStreamer);
    std::int64_t value = 0;
    std::uint8_t buffer[16];
    EXPECT_EQ(reader->Read(buffer, 16, &value), com::E_FAIL);
    EXPECT_EQ(reader->ReadBackward(buffer, 16, &value), com::E_FAIL);
    EXPECT_EQ(reader->Seek(0, &value), com::E_FAIL);
    EXPECT_EQ(reader->GetSize(&value), com::E_FAIL);
    EXPECT_EQ(reader->ResetCache(), com::E_FAIL);
    EXPECT_EQ(reader->ReleaseUnprotected(), com::E_FAIL);
    TReverseCacheParams params;
    EXPECT_EQ(reader->SetCacheParams(&params), com::E_FAIL);
    IInStreamer* source = reinterpret_cast<IInStreamer*>(1);
    EXPECT_EQ(reader->GetSource(&source), com::S_OK);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(reader->SetSource(nullptr), com::S_OK);
}

TEST(ReverseStreamer, RejectsParametersItCannotWorkWith)
{
    TReader r(1000);
    for (const TReverseCacheParams bad : {TReverseCacheParams{0, 0, 0, 0}, TReverseCacheParams{-4, 0, 0, 0},
                                          TReverseCacheParams{65536, -1, 0, 100}, TReverseCacheParams{65536, 0, -1, 100},
                                          TReverseCacheParams{65536, 0, 0, -100}})
        EXPECT_EQ(r.reader->SetCacheParams(&bad), com::E_INVALIDARG);
    TReverseCacheParams now;
    ASSERT_EQ(r.reader->GetCacheParams(&now), com::S_OK);
    EXPECT_EQ(now, TReverseCacheParams{});
}

TEST(ReverseStreamer, DiskBudgetZeroCreatesNoBlockFile)
{
    const int before = CountBlockFiles();
    TReader r(300000);
    r.SetParams(kSmallBlock, 3 * 4100, 0);
    r.Seek(300000 * 4);
    r.Backward(600000);
    r.Forward(300000);
    EXPECT_EQ(CountBlockFiles(), before);
}

TEST(ReverseStreamer, BlockFilesHoldWhatMemoryCannotAndGoWithTheReader)
{
    {
        TReader r(100000);
        r.SetParams(kSmallBlock, 3 * 4100, 20 * 4100);
        ASSERT_TRUE(HoldsFrames(r.Forward(30 * 4100), 0, 1));
        EXPECT_EQ(CountBlockFiles(), 20) << "disk budget of 20 blocks";
        // Backward over the blocks on disk: brought back, not read from the source again.
        const std::int64_t reads = r.source->Reads();
        ASSERT_TRUE(HoldsFrames(r.Backward(18 * 4100), 30 * 1025 - 1, -1));
        EXPECT_EQ(r.source->Reads(), reads);
    }
    EXPECT_EQ(CountBlockFiles(), 0) << "files removed with the reader";
}

TEST(ReverseStreamer, LostBlockFileIsReloadedNotReadAsSilence)
{
    TReader r(100000);
    r.SetParams(kSmallBlock, 3 * 4100, 20 * 4100);
    r.Forward(10 * 4100);
    // Another program cleared the cache folder behind the reader's back.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(platform::UserCacheFolder(), error))
        if (entry.path().extension() == ".gcf") std::filesystem::remove(entry.path());
    r.Seek(0);
    EXPECT_TRUE(HoldsFrames(r.Forward(10 * 4100), 0, 1));
}

TEST(ReverseStreamer, PendingSourceIsNotTheEnd)
{
    TReader r(100000);
    r.source->SetAvailable(65540 + 1000);
    std::int64_t got = 0;
    std::vector<std::uint8_t> buffer(200000);
    EXPECT_EQ(r.reader->Read(buffer.data(), 200000, &got), streams::S_STREAMER_PENDING);
    EXPECT_EQ(got, 65540) << "the complete first block only";
    r.source->SetAvailable(400000);
    EXPECT_EQ(r.reader->Read(buffer.data(), 200000, &got), com::S_OK);
    EXPECT_EQ(got, 200000);
    buffer.resize(static_cast<std::size_t>(got));
    EXPECT_TRUE(HoldsFrames(buffer, 65540 / 4, 1));
}

TEST(ReverseStreamer, FailingSourceIsReportedNotTakenForTheEnd)
{
    TReader r(100000);
    r.source->SetFailing(true);
    std::vector<std::uint8_t> buffer(4000);
    std::int64_t got = -1;
    EXPECT_EQ(r.reader->Read(buffer.data(), 4000, &got), com::E_FAIL);
    EXPECT_EQ(got, 0);
    r.Seek(4000);
    EXPECT_EQ(r.reader->ReadBackward(buffer.data(), 4000, &got), com::E_FAIL);
    r.Seek(0);
    r.source->SetFailing(false);
    EXPECT_TRUE(HoldsFrames(r.Forward(4000), 0, 1));
}

// Largest step between consecutive left samples of a level-mode read.
int LargestStep(const std::vector<std::uint8_t>& bytes)
{
    int largest = 0;
    for (std::size_t i = 4; i + 4 <= bytes.size(); i += 4)
        largest = std::max(largest, std::abs(TFrameSource::LevelAt(bytes.data() + i) - TFrameSource::LevelAt(bytes.data() + i - 4)));
    return largest;
}

TEST(ReverseStreamer, SeamsBetweenSeparatelyDecodedBlocksAreCrossFaded)
{
    // Each seek of this source decodes a different level (1000, 2000, ...). Where two blocks of
    // different decodes meet, the earlier block fades into the later one over the blend time
    // (100 ms = 4410 frames), so no step is larger than one fade step.
    constexpr int kLevelSpan = 19000; // largest difference of two levels
    {
        SCOPED_TRACE("previous block's tail");
        constexpr int kFadeFrames = 4410;
        TReader r(200000, TFrameSource::TMode::Level);
        r.Forward(8);                 // block 0 decoded at one level
        r.Seek(65540 * 3);
        r.Forward(8);                 // block 3 moves the source away
        r.Seek(65540);
        r.Forward(8);                 // block 1 after a new seek: blends into block 0's tail
        r.Seek(60000);
        const auto bytes = r.Forward(11080);
        ASSERT_EQ(bytes.size(), 11080u);
        EXPECT_LE(LargestStep(bytes), kLevelSpan / kFadeFrames + 2); // one fade step, rounded
        EXPECT_NE(TFrameSource::LevelAt(bytes.data()), TFrameSource::LevelAt(bytes.data() + bytes.size() - 4));
    }
    {
        SCOPED_TRACE("blend time 0 leaves the step");
        TReader r(200000, TFrameSource::TMode::Level);
        r.SetParams(65536, 2097152, 0, 0);
        r.Forward(8);
        r.Seek(65540 * 3);
        r.Forward(8);
        r.Seek(65540);
        r.Forward(8);
        r.Seek(60000);
        EXPECT_GE(LargestStep(r.Forward(11080)), 1000);
    }
    {
        SCOPED_TRACE("next block's head, with the neighbour brought back from disk");
        TReader r(200000, TFrameSource::TMode::Level);
        r.SetParams(kSmallBlock, 0, 64 * 4100, 10); // blend 10 ms = 441 frames; neighbour moves to disk
        r.Seek(4100 * 20);
        r.Forward(8);                               // block 20
        r.Seek(4100 * 30);
        r.Forward(5 * 4100);                        // blocks 30..34 push block 20 to disk
        r.Seek(4100 * 19);
        r.Forward(8);                               // block 19 loads and blends into block 20's head
        r.Seek(4100 * 19);
        const auto bytes = r.Forward(2 * 4100);
        ASSERT_EQ(bytes.size(), 2u * 4100);
        EXPECT_LE(LargestStep(bytes), kLevelSpan / 441 + 2);
    }
}

// Item of a random walk: the reference answer is computed from the frame numbers.
TEST(ReverseStreamer, RandomWalkAgreesWithAPlainReader)
{
    constexpr std::int64_t kFrames = 300 * 1025; // 300 small blocks
    constexpr std::int64_t kSize = kFrames * 4;
    const int before = CountBlockFiles();
    {
        TReader r(kFrames);
        r.SetParams(kSmallBlock, 3 * 4100, 12 * 4100);
        std::mt19937 random(20261216);
        std::int64_t position = 0;
        std::vector<std::uint8_t> buffer(40000);
        for (int step = 0; step < 10000; ++step) {
            const int what = static_cast<int>(random() % 8);
            if (what == 0) {
                position = static_cast<std::int64_t>(random() % (kFrames + 200)) * 4;
                r.Seek(position);
                continue;
            }
            const std::int64_t count = static_cast<std::int64_t>(random() % 10000 + 1) * 4;
            std::int64_t got = -1;
            if (what <= 4) {
                ASSERT_EQ(r.reader->ReadBackward(buffer.data(), count, &got), com::S_OK);
                const std::int64_t from = std::min(position, kSize);
                ASSERT_EQ(got, std::min(count, from)) << "step " << step;
                std::vector<std::uint8_t> bytes(buffer.begin(), buffer.begin() + got);
                ASSERT_TRUE(HoldsFrames(bytes, from / 4 - 1, -1)) << "step " << step;
                position = from - got;
            } else {
                ASSERT_EQ(r.reader->Read(buffer.data(), count, &got), com::S_OK);
                ASSERT_EQ(got, std::clamp<std::int64_t>(kSize - position, 0, count)) << "step " << step;
                std::vector<std::uint8_t> bytes(buffer.begin(), buffer.begin() + got);
                ASSERT_TRUE(HoldsFrames(bytes, position / 4, 1)) << "step " << step;
                position += got;
            }
            ASSERT_EQ(r.Position(), position);
        }
        EXPECT_LE(CountBlockFiles() - before, 12);
    }
    EXPECT_EQ(CountBlockFiles(), before);
}

TEST(ReverseStreamer, CuePointsChangingWhileThePlayerReads)
{
    constexpr std::int64_t kFrames = 100 * 1025;
    TReader r(kFrames);
    r.SetParams(kSmallBlock, 3 * 4100, 8 * 4100);
    TComPtr<ICuePoints> cues = r.reader.As<ICuePoints>();
    ASSERT_TRUE(cues);
    std::atomic<bool> done{false};
    std::thread gui([&] {
        std::mt19937 random(7);
        while (!done) {
            streams::TCueHandle handle = nullptr;
            cues->Add(static_cast<std::int64_t>(random() % kFrames) * 4, 9000, &handle);
            if (random() % 3 == 0) r.reader->ReleaseUnprotected();
            std::int32_t count = 0;
            cues->GetCount(&count);
            if (count > 4) cues->Clear();
            std::int64_t size = 0;
            r.reader->GetSize(&size);
        }
    });
    std::mt19937 random(11);
    std::vector<std::uint8_t> buffer(16000);
    for (int step = 0; step < 2000; ++step) {
        const std::int64_t position = static_cast<std::int64_t>(random() % kFrames) * 4;
        r.Seek(position);
        std::int64_t got = 0;
        const bool backward = step % 2 == 0;
        if (backward)
            r.reader->ReadBackward(buffer.data(), 16000, &got);
        else
            r.reader->Read(buffer.data(), 16000, &got);
        std::vector<std::uint8_t> bytes(buffer.begin(), buffer.begin() + got);
        ASSERT_TRUE(HoldsFrames(bytes, backward ? position / 4 - 1 : position / 4, backward ? -1 : 1)) << step;
    }
    done = true;
    gui.join();
}

} // namespace
} // namespace tornel::test
