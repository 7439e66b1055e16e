// The cached streamer over sources that are slow, stall, or outgrow the disk.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/formats/WaveFormats.h"
#include "platform/com/ComCreate.h"
#include "streams/CachedStreamer.h"
#include "tests/support/TestFolders.h"

namespace tornel::test {
namespace {

using namespace std::chrono_literals;
using com::TComPtr;
using streams::IInStreamer;
using streams::TCachedStreamer;
using streams::TCacheOptions;
using streams::TCopyState;
using TClock = std::chrono::steady_clock;

// 44100 frames per second * 2 channels * 2 bytes = 176400.
constexpr std::int64_t kPlaybackBytesPerSecond = 176400; // 44.1 kHz 16-bit stereo

// A source of frame-numbered bytes (each 4-byte frame holds its index) that can deliver at a
// given pace and stall once at a given offset.
class TPacedSource final : public com::TComObject<IInStreamer, streams::IStreamerFormat>
{
public:
    // The fields are in the order the tests give them positionally: size, pace, stall offset,
    // stall length, then seekable.
    struct TPlan
    {
        std::int64_t size = 0;
        std::int64_t bytesPerSecond = 0; // 0: as fast as asked
        std::int64_t stallAt = -1;       // offset of a stall; -1: none
        std::chrono::milliseconds stallFor{0};
        // With seekable false, every Seek fails with E_FAIL, so a cache over this source has to
        // copy it in order.
        bool seekable = false;
    };
    // The released flag is set in the destructor, which lets a test see when the last reference
    // went, including one held by a copy thread.
    explicit TPacedSource(TPlan plan, std::atomic<bool>* released = nullptr) : m_plan(plan), m_released(released) {}
    ~TPacedSource() override
    {
        if (m_released) *m_released = true;
    }

    // Ends a stall early (so a test never leaves a thread sleeping behind).
    void EndStall()
    {
        // m_stallOver is set under the lock that the stalled Read waits on, so the wakeup cannot
        // be missed.
        std::lock_guard guard(m_lock);
        m_stallOver = true;
        m_wake.notify_all();
    }
    std::int64_t Position() const { return m_position; }

    // Each byte is made from its offset, so any slice can be checked on its own. The stall happens
    // once, on the first read at or past stallAt, and lasts until stallFor passes or EndStall is
    // called.
    com::HRESULT Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept override
    {
        const std::int64_t position = m_position;
        if (m_plan.stallAt >= 0 && position >= m_plan.stallAt && !m_stalled) {
            m_stalled = true;
            std::unique_lock lock(m_lock);
            m_wake.wait_for(lock, m_plan.stallFor, [this] { return m_stallOver; });
        }
        // Never reads past size and never gives a negative count once the position is at or beyond
        // the end.
        std::int64_t n = std::max<std::int64_t>(0, std::min(count, m_plan.size - position));
        // Before the stall, reads are cut at stallAt so the stall begins exactly there: with
        // stallAt 32768, a 40000-byte read from 0 gets 32768 bytes and the next read stalls.
        if (m_plan.stallAt > position && !m_stalled) n = std::min(n, m_plan.stallAt - position);
        if (m_plan.bytesPerSecond > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / m_plan.bytesPerSecond));
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::int64_t i = 0; i < n; ++i) {
            const std::int64_t at = position + i;
            // Byte at holds byte at % 4 of frame number at / 4, low byte first: offset 1029 is
            // byte 1 of frame 257 (0x101), which is 0x01.
            out[i] = static_cast<std::uint8_t>((at / 4) >> (8 * (at % 4)));
        }
        m_position = position + n;
        *bytesRead = n;
        return com::S_OK;
    }
    com::HRESULT Seek(std::int64_t position, std::int64_t* now) noexcept override
    {
        // Negative targets and unseekable plans fail; targets past the end clamp to size.
        if (!m_plan.seekable || position < 0) return com::E_FAIL;
        m_position = std::min(position, m_plan.size);
        // Counted so a test can show that the cache moved its copy with a source seek.
        ++m_seeks;
        if (now) *now = m_position;
        return com::S_OK;
    }
    int Seeks() const { return m_seeks; }
    com::HRESULT GetSize(std::int64_t* size) noexcept override
    {
        *size = m_plan.size;
        return com::S_OK;
    }
    com::HRESULT GetPosition(std::int64_t* position) noexcept override
    {
        *position = m_position;
        return com::S_OK;
    }
    com::HRESULT GetFormat(streams::WAVEFORMATEX* format, std::int32_t* size) noexcept override
    {
        // Uses the same two-call size protocol as the real streamers: a null or short buffer is
        // answered with the needed 18 bytes and E_STREAMER_BUFFER.
        if (!format || *size < 18) {
            *size = 18;
            return com::E_STREAMER_BUFFER;
        }
        *size = 18;
        // The fixed 44.1 kHz 16-bit stereo format has 4-byte frames, which matches the frame
        // numbering of the bytes.
        engine::FillPcmFormat(44100, 16, 2, *format);
        return com::S_OK;
    }
    com::HRESULT GetLength(std::int64_t* frames) noexcept override
    {
        *frames = m_plan.size / 4;
        return com::S_OK;
    }
    com::HRESULT SetLength(std::int64_t) noexcept override { return com::E_FAIL; }
    com::HRESULT Reserved1(std::int32_t) noexcept override { return com::S_FALSE; }
    com::HRESULT Reserved2() noexcept override { return com::S_OK; }

private:
    const TPlan m_plan;
    std::atomic<bool>* m_released;
    // Atomic because the tests' freeSpace callbacks read Position() on the copy thread while Read
    // updates it.
    std::atomic<std::int64_t> m_position{0};
    std::atomic<int> m_seeks{0};
    // Makes the stall happen once; later reads at the same offset go straight on.
    bool m_stalled = false;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stallOver = false;
};

::testing::AssertionResult FrameNumbered(const std::vector<std::uint8_t>& bytes, std::int64_t offset)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::int64_t at = offset + static_cast<std::int64_t>(i);
        if (bytes[i] != static_cast<std::uint8_t>((at / 4) >> (8 * (at % 4))))
            return ::testing::AssertionFailure() << "byte " << at << " is wrong";
    }
    return ::testing::AssertionSuccess();
}

TCacheOptions InFolder(const std::filesystem::path& folder)
{
    TCacheOptions options;
    options.folder = folder.string();
    // Reports 1 << 40 bytes free so the space check never stops the copy unless a test replaces
    // this callback.
    options.freeSpace = [](const std::string&) -> std::int64_t { return 1LL << 40; };
    return options;
}

TComPtr<TCachedStreamer> MakeCached(IInStreamer* source, const TCacheOptions& options)
{
    // Building the streamer alone is enough to start the copy; the tests wait for it without any
    // other call.
    return com::MakeComObject<TCachedStreamer>(TComPtr<IInStreamer>(source), options);
}

// Reads the whole stream the way a player does: one period of audio every period, never
// waiting beyond the read. Checks the bytes, that no read blocks longer than allowed and that
// the stream ends only at its end.
struct TPlayResult
{
    std::chrono::milliseconds longestRead{0};
    // Counts reads answered with S_STREAMER_PENDING, meaning the copy had not yet reached the read
    // position.
    int pendingReads = 0;
    std::int64_t delivered = 0;
};

TPlayResult PlayThrough(TCachedStreamer& cached, std::int64_t size)
{
    TPlayResult result;
    // 176400 / 50 = 3528 bytes, which is one 20 ms period.
    constexpr std::int64_t kPeriodBytes = kPlaybackBytesPerSecond / 50; // 20 ms
    std::vector<std::uint8_t> buffer(kPeriodBytes);
    // The 15 s cap turns a stream that never ends into a failure rather than a hang.
    const auto deadline = TClock::now() + 15s;
    while (TClock::now() < deadline) {
        std::int64_t got = 0;
        const auto start = TClock::now();
        const com::HRESULT hr = cached.Read(buffer.data(), kPeriodBytes, &got);
        result.longestRead = std::max(result.longestRead,
                                      std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start));
        EXPECT_TRUE(com::Succeeded(hr)) << hr;
        // Short reads must also carry the right bytes for their offset in the stream.
        EXPECT_TRUE(FrameNumbered({buffer.begin(), buffer.begin() + got}, result.delivered));
        result.delivered += got;
        if (hr == streams::S_STREAMER_PENDING) ++result.pendingReads;
        // Only a short read answered with S_OK means the end; a short pending read goes round
        // again.
        if (got < kPeriodBytes && hr == com::S_OK) break; // the end
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(result.delivered, size) << "a short read before the end was taken for the end";
    return result;
}

TEST(CachedStreamer, CopiesTheSourceAndReadsFollowIt)
{
    const auto folder = MakeTempFolder("cache");
    // 300001 is also not a whole number of 4-byte frames.
    const std::int64_t size = 300001; // not a whole number of copy steps
    auto source = com::MakeComObject<TPacedSource>(TPacedSource::TPlan{size});
    auto cached = MakeCached(source.Get(), InFolder(folder));
    const std::string file = cached->FileName();
    EXPECT_EQ(std::filesystem::path(file).parent_path(), folder);
    EXPECT_EQ(std::filesystem::path(file).extension(), ".pcm");
    // The cache file is named with an eight-character stem and a .pcm extension inside the chosen
    // folder.
    EXPECT_EQ(std::filesystem::path(file).stem().string().size(), 8u);

    std::vector<std::uint8_t> all(static_cast<std::size_t>(size + 100));
    std::int64_t got = 0;
    ASSERT_TRUE(cached->WaitForCopy(5s));
    EXPECT_EQ(cached->State(), TCopyState::Done);
    EXPECT_EQ(std::filesystem::file_size(file), static_cast<std::uintmax_t>(size));
    // Asking for 100 bytes more than the stream holds returns exactly its size with S_OK.
    ASSERT_EQ(cached->Read(all.data(), size + 100, &got), com::S_OK);
    EXPECT_EQ(got, size);
    all.resize(static_cast<std::size_t>(got));
    EXPECT_TRUE(FrameNumbered(all, 0));

    // Seeking back and beyond the end.
    std::int64_t now = 0;
    ASSERT_EQ(cached->Seek(1000, &now), com::S_OK);
    std::vector<std::uint8_t> some(400);
    ASSERT_EQ(cached->Read(some.data(), 400, &got), com::S_OK);
    EXPECT_TRUE(FrameNumbered(some, 1000));
    // A seek past the end is accepted and reported as given, and reading from there delivers 0
    // bytes.
    ASSERT_EQ(cached->Seek(size + 5000, &now), com::S_OK);
    EXPECT_EQ(now, size + 5000);
    EXPECT_EQ(cached->Read(some.data(), 400, &got), com::S_OK);
    EXPECT_EQ(got, 0);

    std::int64_t reported = 0;
    EXPECT_EQ(cached->GetSize(&reported), com::S_OK);
    EXPECT_EQ(reported, size);
    std::int32_t formatSize = 0;
    EXPECT_EQ(cached->GetFormat(nullptr, &formatSize), com::E_STREAMER_BUFFER);
    EXPECT_EQ(formatSize, 18);
    streams::WAVEFORMATEX format{};
    EXPECT_EQ(cached->GetFormat(&format, &formatSize), com::S_OK);
    // The format is passed on from the source, whose 16-bit stereo frames are 4 bytes.
    EXPECT_EQ(format.nBlockAlign, 4);

    // Dropping the last reference to the streamer deletes its cache file.
    cached = nullptr;
    EXPECT_FALSE(std::filesystem::exists(file)) << "the cache file goes with the streamer";
}

TEST(CachedStreamer, HalfSpeedSourceNeverBlocksTheReaderBeyondItsBound)
{
    const auto folder = MakeTempFolder("half");
    const std::int64_t size = kPlaybackBytesPerSecond / 2; // half a second of audio, copied in one
    // The source delivers 88200 bytes per second, half the playback rate, so a player at full
    // speed catches up with the copy.
    auto source = com::MakeComObject<TPacedSource>(TPacedSource::TPlan{size, kPlaybackBytesPerSecond / 2});
    auto options = InFolder(folder);
    // readWait bounds how long a single Read waits for the copy before answering pending.
    options.readWait = 20ms;
    auto cached = MakeCached(source.Get(), options);
    const TPlayResult played = PlayThrough(*cached, size);
    EXPECT_GT(played.pendingReads, 0) << "the reader overtook the copy";
    // The bound plus room for a loaded machine; an unbounded wait would last up to a copy step
    // (32 KB at half speed: 370 ms).
    EXPECT_LT(played.longestRead, 20ms + 250ms);
}

TEST(CachedStreamer, StallOfFiveSecondsIsNotTheEndOfTheSong)
{
    const auto folder = MakeTempFolder("stall");
    // 3 * 32768 + 1000 = 99304 bytes, with the stall at 32768 lasting 5 s.
    const std::int64_t size = 3 * 32768 + 1000;
    auto source = com::MakeComObject<TPacedSource>(TPacedSource::TPlan{size, 0, 32768, 5000ms});
    auto options = InFolder(folder);
    options.readWait = 50ms;
    auto cached = MakeCached(source.Get(), options);
    const auto start = TClock::now();
    const TPlayResult played = PlayThrough(*cached, size);
    // At least 4 s passed, so the player read through the stall instead of taking the first short
    // read as the end.
    EXPECT_GE(TClock::now() - start, 4s) << "the stall was waited out";
    // Each pending round takes about 50 ms of wait plus 20 ms of sleep, so a 5 s stall gives far
    // more than 20 of them.
    EXPECT_GT(played.pendingReads, 20);
    // A reader that waited for the copy would sit through the whole 5 s stall in one read; the
    // bounded reads come back after 50 ms. Half the stall tells them apart on any machine load.
    EXPECT_LT(played.longestRead, 2500ms);
}

// A DJ sets the position far into a song whose copy has only begun: the copy goes there, the
// reader hears the right bytes within a few reads, and the part left behind is filled later.
TEST(CachedStreamer, ASeekPastTheCopySendsTheCopyThereAndFillsTheGapLater)
{
    const auto folder = MakeTempFolder("jump");
    const std::int64_t size = 8 * 1024 * 1024 + 400; // the end is not on a copy step
    // At 2 MiB per second, a copy in order reaches 6 MiB only after 3 s.
    TPacedSource::TPlan plan{size, 2 * 1024 * 1024}; // a straight copy reaches 6 MB after 3 s
    plan.seekable = true;
    auto source = com::MakeComObject<TPacedSource>(plan);
    auto options = InFolder(folder);
    options.readWait = 50ms;
    auto cached = MakeCached(source.Get(), options);
    // Gives the copy time to start before the first seek.
    std::this_thread::sleep_for(100ms);

    // The first target lies far ahead of the copy; the second lies behind the first, in the part
    // the jump skipped.
    for (const std::int64_t target : {std::int64_t(6 * 1024 * 1024 + 8), std::int64_t(3 * 1024 * 1024 + 400)}) {
        SCOPED_TRACE(target);
        std::int64_t now = 0;
        ASSERT_EQ(cached->Seek(target, &now), com::S_OK);
        const auto start = TClock::now();
        // 3528 bytes is one 20 ms period; twenty of them are 70560 bytes.
        std::vector<std::uint8_t> buffer(3528);
        std::int64_t delivered = 0;
        while (delivered < 20 * 3528 && TClock::now() - start < 3s) {
            std::int64_t got = 0;
            ASSERT_TRUE(com::Succeeded(cached->Read(buffer.data(), 3528, &got)));
            ASSERT_TRUE(FrameNumbered({buffer.begin(), buffer.begin() + got}, target + delivered));
            delivered += got;
            // A short read means the copy has not yet reached the read position, so wait one
            // period before asking again.
            if (got < 3528) std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(delivered, 20 * 3528);
        // Twenty periods of sound in far less than the straight copy would take to get there.
        EXPECT_LT(TClock::now() - start, 1s);
    }
    // At least one source seek for each jump.
    EXPECT_GE(source->Seeks(), 2);

    // The copy goes on to the end and back to fill what it skipped: the whole song is there.
    ASSERT_TRUE(cached->WaitForCopy(10s));
    EXPECT_EQ(cached->State(), TCopyState::Done);
    std::int64_t reported = 0;
    EXPECT_EQ(cached->GetSize(&reported), com::S_OK);
    EXPECT_EQ(reported, size);
    std::vector<std::uint8_t> all(static_cast<std::size_t>(size + 100));
    std::int64_t now = 0, got = 0;
    ASSERT_EQ(cached->Seek(0, &now), com::S_OK);
    ASSERT_EQ(cached->Read(all.data(), size + 100, &got), com::S_OK);
    EXPECT_EQ(got, size);
    all.resize(static_cast<std::size_t>(got));
    EXPECT_TRUE(FrameNumbered(all, 0));
}

TEST(CachedStreamer, FullDiskStopsTheCopyWithAnErrorAndNoFile)
{
    const auto folder = MakeTempFolder("full");
    const std::int64_t size = 4 * 1024 * 1024;
    auto source = com::MakeComObject<TPacedSource>(TPacedSource::TPlan{size});
    auto options = InFolder(folder);
    // The disk fills up once 100 KB have been copied.
    TPacedSource* raw = source.Get();
    options.freeSpace = [raw](const std::string&) -> std::int64_t {
        // Free space drops from 100 MB to 1 MB once the source has passed 100000 bytes, so the
        // copy stops soon after that point.
        return raw->Position() > 100000 ? 1000000 : 100000000;
    };
    auto cached = MakeCached(source.Get(), options);
    ASSERT_TRUE(cached->WaitForCopy(5s));
    EXPECT_EQ(cached->State(), TCopyState::Failed);
    EXPECT_EQ(cached->CopyError(), streams::E_CACHE_DISK_FULL);
    EXPECT_NE(cached->CopyErrorText().find("disk space"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(cached->FileName()));
    // The folder is empty, so no partial file is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(folder));

    // What was copied still plays; past it the error is answered, not an end.
    std::vector<std::uint8_t> buffer(size);
    std::int64_t got = 0;
    // One large read returns the copied part together with E_CACHE_DISK_FULL, so the player gets
    // an error where the copy stopped rather than an end.
    EXPECT_EQ(cached->Read(buffer.data(), size, &got), streams::E_CACHE_DISK_FULL);
    EXPECT_GT(got, 0);
    EXPECT_LT(got, 200000);
    buffer.resize(static_cast<std::size_t>(got));
    EXPECT_TRUE(FrameNumbered(buffer, 0));
}

TEST(CachedStreamer, WriteErrorStopsTheCopyWithItsText)
{
    const auto folder = MakeTempFolder("limit");
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of ending the
    // process.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Any file this process writes may grow to 100000 bytes, so the copy of 1 MiB fails partway.
    limited.rlim_cur = 100000; // bytes any file of this process may grow to
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    auto source = com::MakeComObject<TPacedSource>(TPacedSource::TPlan{1024 * 1024});
    auto cached = MakeCached(source.Get(), InFolder(folder));
    const bool ended = cached->WaitForCopy(5s);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);

    ASSERT_TRUE(ended);
    EXPECT_EQ(cached->State(), TCopyState::Failed);
    EXPECT_EQ(cached->CopyError(), streams::E_CACHE_WRITE_FAULT);
    // The error text names the cache file the write failed on.
    EXPECT_NE(cached->CopyErrorText().find(cached->FileName()), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(cached->FileName()));
}

TEST(CachedStreamer, TooLittleFreeSpacePlaysTheSourceUncached)
{
    auto source = com::MakeComObject<TPacedSource>(TPacedSource::TPlan{1000});
    TCacheOptions options;
    // 39 MiB free is refused and 41 MiB is accepted, so the required free space lies between them.
    options.freeSpace = [](const std::string&) -> std::int64_t { return 39LL * 1024 * 1024; };
    EXPECT_THROW(streams::CreateCachedStreamer(source.Get(), options), streams::ECachedStreamer);
    // Where the cache cannot be made, CacheStreamerOrSource returns the source itself rather than
    // raising.
    EXPECT_EQ(streams::CacheStreamerOrSource(source.Get(), options).Get(), static_cast<IInStreamer*>(source.Get()));
    options.freeSpace = [](const std::string&) -> std::int64_t { return 41LL * 1024 * 1024; };
    EXPECT_NE(streams::CacheStreamerOrSource(source.Get(), options).Get(), static_cast<IInStreamer*>(source.Get()));
}

TEST(CachedStreamer, SourcesThatCannotSeekInPlaceAreTold)
{
    auto unseekable = com::MakeComObject<TPacedSource>(TPacedSource::TPlan{1000});
    EXPECT_FALSE(streams::CanSeekInPlace(unseekable.Get()));
    // A null streamer counts as not seekable in place.
    EXPECT_FALSE(streams::CanSeekInPlace(nullptr));
    const auto folder = MakeTempFolder("seekable");
    auto cached = MakeCached(unseekable.Get(), InFolder(folder));
    EXPECT_TRUE(streams::CanSeekInPlace(cached.Get()));
}

TEST(CachedStreamer, TwoDecksLoadingAtOnceGetTwoFiles)
{
    const auto folder = MakeTempFolder("two");
    TComPtr<TCachedStreamer> decks[2];
    std::thread loaders[2];
    for (int i = 0; i < 2; ++i)
        loaders[i] = std::thread([&, i] {
            // Both threads create their streamers in the same folder at the same time; the names
            // must still differ.
            decks[i] = MakeCached(com::MakeComObject<TPacedSource>(TPacedSource::TPlan{100000}).Get(), InFolder(folder));
        });
    for (auto& loader : loaders) loader.join();
    EXPECT_NE(decks[0]->FileName(), decks[1]->FileName());
    EXPECT_TRUE(std::filesystem::exists(decks[0]->FileName()));
    EXPECT_TRUE(std::filesystem::exists(decks[1]->FileName()));
}

TEST(CachedStreamer, ReleaseWhileCopyingStopsTheThreadAndDeletesTheFile)
{
    struct TCase
    {
        const char* name;
        TPacedSource::TPlan plan;
    };
    const TCase cases[] = {
        {"slow source", {10 * 1024 * 1024, kPlaybackBytesPerSecond}},
        {"source blocked in a stall", {10 * 1024 * 1024, 0, 32768, 30000ms}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto folder = MakeTempFolder("release");
        std::atomic<bool> released{false};
        // Built directly so the destructor can report through released when the last reference
        // goes.
        TComPtr<TPacedSource> source(new TPacedSource(c.plan, &released));
        auto cached = MakeCached(source.Get(), InFolder(folder));
        const std::string file = cached->FileName();
        std::this_thread::sleep_for(100ms);
        TPacedSource* raw = source.Get();
        // After this, the cache's copy thread may hold the only reference to the source; raw is
        // kept only for EndStall.
        source = nullptr;
        const auto start = TClock::now();
        cached = nullptr;
        EXPECT_LT(TClock::now() - start, 1500ms) << "release waits for the copy thread only briefly";
        EXPECT_FALSE(std::filesystem::exists(file));
        // raw is used only while released is false, that is, while the source still exists.
        if (!released) raw->EndStall(); // the thread was left blocked in the source: let it go
        // Waits up to 200 * 10 ms = 2 s for the copy thread to drop the source.
        for (int i = 0; i < 200 && !released; ++i) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(released) << "the copy thread let go of the source";
    }
}

TEST(CachedStreamer, BehindTheReverseReaderAStallIsPendingAndAFullDiskAnError)
{
    const auto folder = MakeTempFolder("chain");
    const std::int64_t size = 5 * 32768;
    {
        SCOPED_TRACE("stall");
        // 5 * 32768 = 163840 bytes, stalling for 1 s at 65536.
        auto source = com::MakeComObject<TPacedSource>(TPacedSource::TPlan{size, 0, 65536, 1000ms});
        auto cached = MakeCached(source.Get(), InFolder(folder));
        auto reader = com::CreateInstance<streams::IReverseStreamer>(streams::CLSID_ReverseStreamer);
        ASSERT_EQ(reader->SetSource(cached.Get()), com::S_OK);
        std::vector<std::uint8_t> buffer(3528);
        std::int64_t delivered = 0;
        int pending = 0;
        for (auto deadline = TClock::now() + 10s; TClock::now() < deadline;) {
            std::int64_t got = 0;
            const com::HRESULT hr = reader->Read(buffer.data(), 3528, &got);
            ASSERT_TRUE(com::Succeeded(hr)) << hr;
            ASSERT_TRUE(FrameNumbered({buffer.begin(), buffer.begin() + got}, delivered));
            delivered += got;
            if (hr == streams::S_STREAMER_PENDING) ++pending;
            // Same end rule as PlayThrough: only a short read answered with S_OK ends the loop.
            if (got < 3528 && hr == com::S_OK) break;
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_EQ(delivered, size);
        EXPECT_GT(pending, 0);
    }
    {
        SCOPED_TRACE("full disk");
        auto source = com::MakeComObject<TPacedSource>(TPacedSource::TPlan{4 * 1024 * 1024});
        auto options = InFolder(folder);
        TPacedSource* raw = source.Get();
        options.freeSpace = [raw](const std::string&) -> std::int64_t {
            return raw->Position() > 100000 ? 1000000 : 100000000;
        };
        auto cached = MakeCached(source.Get(), options);
        ASSERT_TRUE(cached->WaitForCopy(5s));
        auto reader = com::CreateInstance<streams::IReverseStreamer>(streams::CLSID_ReverseStreamer);
        ASSERT_EQ(reader->SetSource(cached.Get()), com::S_OK);
        std::vector<std::uint8_t> buffer(1024 * 1024);
        std::int64_t got = 0;
        // The reverse reader passes the cache's disk-full error on to its caller.
        EXPECT_EQ(reader->Read(buffer.data(), 1024 * 1024, &got), streams::E_CACHE_DISK_FULL);
    }
}

TEST(CachedStreamer, StaleCacheFilesAreRemovedAtStart)
{
    const auto folder = MakeTempFolder("stale");
    const auto stale = folder / "0BADF00D.pcm";
    const auto locked = folder / "1234ABCD.pcm";
    const auto fresh = folder / "00C0FFEE.pcm";
    const auto other = folder / "notes.pcm";
    // stale, locked and fresh have eight-character names like the streamer's own files; notes.pcm
    // does not.
    for (const auto& path : {stale, locked, fresh, other}) WriteTextFile(path, "x");
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(5);
    // Backdates three of the files by five minutes; fresh keeps its current time.
    for (const auto& path : {stale, locked, other}) std::filesystem::last_write_time(path, old);
    // flock locks belong to an open file description, so this lock conflicts with any lock the
    // streamer tries to take on the file, even within the same process.
    const int holder = ::open(locked.c_str(), O_RDONLY); // a running copy holds its file's lock
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    auto source = com::MakeComObject<TPacedSource>(TPacedSource::TPlan{1000});
    // Creating a streamer removes old, unlocked files named like its own cache files; recent,
    // locked and differently named files stay.
    auto cached = MakeCached(source.Get(), InFolder(folder));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(locked));
    EXPECT_TRUE(std::filesystem::exists(fresh)) << "may be a copy that is just starting";
    EXPECT_TRUE(std::filesystem::exists(other));
    ::close(holder);
}

} // namespace
} // namespace tornel::test
