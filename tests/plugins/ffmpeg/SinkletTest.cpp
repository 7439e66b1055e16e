// The graph manager and its sink, driven directly through a recording callback.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/com/ComCreate.h"
#include "plugins/sinklet/SinkFilter.h"
#include "tests/plugins/ffmpeg/FfmpegFixtures.h"
#include "tests/support/TestFolders.h"

using namespace tornel;
using namespace tornel::plugins;
using namespace tornel::test;
using com::HRESULT;
using com::TComPtr;

namespace {

class TParams final : public com::TComObject<IAppParams>
{
public:
    TParams(int rate, int channels, int bits) : m_rate(rate), m_channels(channels), m_bits(bits) {}
    std::int32_t GetFormatTag() noexcept override { return 1; }
    std::int32_t GetSampleRate() noexcept override { return m_rate; }
    std::int32_t GetChannels() noexcept override { return m_channels; }
    std::int32_t GetBitsPerSample() noexcept override { return m_bits; }
    std::int32_t GetAvgBytesPerSec() noexcept override { return m_rate * m_channels * m_bits / 8; }
    std::int32_t GetBufferSize() noexcept override { return 32768; }

private:
    int m_rate, m_channels, m_bits;
};

// Collects what the sink delivers; no back-pressure.
class TRecorder final : public com::TComObject<IAppHook, IFlushCallback>
{
public:
    explicit TRecorder(TComPtr<IAppParams> params) : m_params(std::move(params)) {}
    HRESULT SetInputFormat(const WAVEFORMATEX*) noexcept override { return com::E_NOTIMPL; }
    HRESULT ProcessBuffer(void*, std::int32_t, std::int32_t*) noexcept override { return com::E_NOTIMPL; }
    HRESULT DeliverData(const void* data, std::int32_t length, std::int32_t kind) noexcept override
    {
        std::lock_guard lock(m_mutex);
        kinds.push_back(kind);
        if (data && length > 0) {
            auto* bytes = static_cast<const std::uint8_t*>(data);
            pcm.insert(pcm.end(), bytes, bytes + length);
        }
        if (kind == kDeliverEndOfStream || kind == kDeliverError) ended = true;
        m_changed.notify_all();
        return com::S_OK;
    }
    HRESULT GetParams(IAppParams** params) noexcept override
    {
        *params = m_params.Get();
        if (*params) (*params)->AddRef();
        return *params ? com::S_OK : com::E_FAIL;
    }
    HRESULT SetFlushing(std::int32_t flag) noexcept override
    {
        std::lock_guard lock(m_mutex);
        flushes.push_back(flag);
        if (flag) pcm.clear();
        return com::S_OK;
    }
    bool WaitForEnd(std::chrono::seconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [&] { return ended; });
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::uint8_t> pcm;
    std::vector<std::int32_t> kinds;
    std::vector<std::int32_t> flushes;
    bool ended = false;

private:
    TComPtr<IAppParams> m_params;
};

TMediaType Wave(int tag, int rate, int channels, int bits)
{
    TMediaType type;
    type.wave.wFormatTag = static_cast<std::uint16_t>(tag);
    type.wave.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    type.wave.nChannels = static_cast<std::uint16_t>(channels);
    type.wave.wBitsPerSample = static_cast<std::uint16_t>(bits);
    type.wave.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    type.wave.nAvgBytesPerSec = type.wave.nBlockAlign * type.wave.nSamplesPerSec;
    return type;
}

TEST(SinkFilter, AcceptsOnlyTheWantedFormat)
{
    // Built with true and given no callback yet, the filter takes any wave format, even float
    // 32-bit mono at 22050 Hz.
    auto sink = com::MakeComObject<CSinkFilter>(true);
    // Without a callback any wave format goes.
    EXPECT_EQ(sink->CheckMediaType(Wave(3, 22050, 1, 32)), com::S_OK);

    auto recorder = com::MakeComObject<TRecorder>(com::MakeComObject<TParams>(44100, 2, 16));
    sink->SetCallback(recorder.Get());
    // Once the callback is set, only PCM at the callback's rate, channel count and bit depth
    // passes. Each wrong type changes the tag, the rate, the channel count or the bit depth.
    EXPECT_EQ(sink->CheckMediaType(Wave(1, 44100, 2, 16)), com::S_OK);
    for (const TMediaType& wrong : {Wave(3, 44100, 2, 32), Wave(1, 48000, 2, 16), Wave(1, 44100, 1, 16),
                                    Wave(1, 44100, 2, 8)})
        EXPECT_EQ(sink->CheckMediaType(wrong), com::E_INVALIDARG);

    // Accept-any relaxes the wave fields only. A type whose format-type GUID or major-type GUID is
    // replaced is still refused with E_INVALIDARG.
    sink->SetAcceptAny(1);
    EXPECT_EQ(sink->CheckMediaType(Wave(3, 22050, 1, 32)), com::S_OK);
    TMediaType video = Wave(1, 44100, 2, 16);
    video.formatType = com::MakeGuid("{05589F80-C356-11CE-BF01-00AA00205DA9}");
    EXPECT_EQ(sink->CheckMediaType(video), com::E_INVALIDARG) << "another format type, even in accept-any mode";
    video = Wave(1, 44100, 2, 16);
    video.majorType = com::MakeGuid("{73646976-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(sink->CheckMediaType(video), com::E_INVALIDARG);

    // The proposed type is built from the callback's parameters.
    TMediaType offered;
    // The proposal is built from TParams 44100/2/16, so block align is 2*16/8 = 4 and the byte
    // rate is 4*44100 = 176400. Index 1 answers S_FALSE, so index 0 is the only proposal.
    ASSERT_EQ(sink->GetMediaType(0, &offered), com::S_OK);
    EXPECT_EQ(offered.wave.nBlockAlign, 4);
    EXPECT_EQ(offered.wave.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(sink->GetMediaType(1, &offered), com::S_FALSE);
    // A filter built with false and given no callback has nothing to propose at index 0 and
    // answers E_INVALIDARG.
    EXPECT_EQ(com::MakeComObject<CSinkFilter>(false)->GetMediaType(0, &offered), com::E_INVALIDARG);
}

TEST(SinkFilter, DropsWhileFlushingAndMarksDiscontinuities)
{
    auto sink = com::MakeComObject<CSinkFilter>(false);
    auto recorder = com::MakeComObject<TRecorder>(com::MakeComObject<TParams>(44100, 2, 16));
    sink->SetCallback(recorder.Get());
    const std::uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};

    // Sequence: one normal buffer, then a flush during which a buffer is refused with S_FALSE and
    // an end-of-stream is swallowed, then a buffer marked as a discontinuity, then an
    // end-of-stream carrying a failure.
    EXPECT_EQ(sink->Receive(bytes, 8, false), com::S_OK);
    sink->BeginFlush();
    EXPECT_EQ(sink->Receive(bytes, 8, false), com::S_FALSE);
    EXPECT_EQ(sink->EndOfStream(com::S_OK), com::S_OK);
    sink->EndFlush();
    EXPECT_EQ(sink->Receive(bytes, 4, true), com::S_OK);
    EXPECT_EQ(sink->EndOfStream(com::E_FAIL), com::S_OK);

    // The end-of-stream sent while flushing leaves no entry. The discontinuity flag turns the
    // post-flush delivery into kDeliverDiscontinuity, and EndOfStream(E_FAIL) reaches the callback
    // as kDeliverError rather than kDeliverEndOfStream.
    EXPECT_EQ(recorder->kinds, (std::vector<std::int32_t>{kDeliverData, kDeliverDiscontinuity, kDeliverError}));
    // BeginFlush and EndFlush reach the callback as SetFlushing(1) then SetFlushing(0). The 1
    // cleared the first 8 bytes, so only the 4 bytes sent after the flush remain.
    EXPECT_EQ(recorder->flushes, (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(recorder->pcm.size(), 4u) << "the flush emptied what came before it";
}

TEST(StreamManager, ConvertsSizesAndEnds)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("manager");
    // 10 s of 22050 Hz mono, delivered as 44100 Hz stereo through the converter.
    const auto file = folder / "low.flac";
    // atrim stops after 220500 samples, exactly 10 s at 22050 Hz. Upsampled to 44100 Hz that is
    // 441000 frames, and at 4 bytes per stereo 16-bit frame that is 1764000 bytes.
    ASSERT_TRUE(RunFfmpeg("-f lavfi -i \"sine=frequency=1000:sample_rate=22050\" -af atrim=end_sample=220500 -ac 1 "
                          "-c:a flac \"" + file.string() + "\""));

    auto manager = com::CreateInstance<IAppStreamManager>(CLSID_DXStreamManager);
    auto recorder = com::MakeComObject<TRecorder>(com::MakeComObject<TParams>(44100, 2, 16));
    ASSERT_EQ(manager->SetCallback(recorder.Get()), com::S_OK);
    ASSERT_EQ(manager->Prepare(), com::S_OK);
    std::int64_t size = -1;
    // Before Open, GetSize fails rather than answering zero.
    EXPECT_EQ(manager->GetSize(&size), com::E_FAIL) << "nothing open yet";
    ASSERT_EQ(manager->Open(file.c_str()), com::S_OK);
    ASSERT_EQ(manager->GetSize(&size), com::S_OK);
    // The size is counted in the callback's output format, not the file's: 10 s * 44100 * 2
    // channels * 2 bytes = 1764000.
    EXPECT_EQ(size, 1764000);

    ASSERT_EQ(manager->Run(), com::S_OK);
    // Run delivers on its own. WaitForEnd blocks up to 10 s until an end-of-stream or error
    // delivery sets ended.
    ASSERT_TRUE(recorder->WaitForEnd(std::chrono::seconds(10)));
    {
        std::lock_guard lock(recorder->m_mutex);
        EXPECT_EQ(static_cast<std::int64_t>(recorder->pcm.size()), size);
        // The first delivery after Run carries the discontinuity kind, and the last one is the
        // end-of-stream marker.
        EXPECT_EQ(recorder->kinds.front(), kDeliverDiscontinuity);
        EXPECT_EQ(recorder->kinds.back(), kDeliverEndOfStream);
        // The 1 kHz tone must survive the resampling to within 1 Hz.
        EXPECT_NEAR(MeasureFrequency(recorder->pcm, 2, 44100, 44100, 44100 * 9), 1000.0, 1.0);
        // Mono reaches both sides at the same level.
        std::int16_t left, right;
        // Offset 400000 is a multiple of 4, so these two 16-bit values are the left and right
        // samples of frame 100000.
        std::memcpy(&left, recorder->pcm.data() + 400000, 2);
        std::memcpy(&right, recorder->pcm.data() + 400002, 2);
        EXPECT_EQ(left, right);
        // Reset under the lock so the seek's deliveries start from empty. ended must be cleared,
        // or the next WaitForEnd would return at once.
        recorder->pcm.clear();
        recorder->kinds.clear();
        recorder->ended = false;
    }

    // A seek after the end restarts the flow at the target, flushing on the way.
    std::int64_t target = 1764000 - 44100 * 4;
    // The target is passed in and written back. This frame-aligned value is expected back
    // unchanged.
    ASSERT_EQ(manager->Seek(&target), com::S_OK);
    EXPECT_EQ(target, 1764000 - 44100 * 4);
    ASSERT_TRUE(recorder->WaitForEnd(std::chrono::seconds(10)));
    {
        std::lock_guard lock(recorder->m_mutex);
        // Exactly that last second, 176400 bytes, arrives before the new end-of-stream.
        EXPECT_EQ(recorder->pcm.size(), 44100u * 4);
        // flushes was never cleared, so this single {1, 0} pair shows that the seek flushed once
        // and the first Run did not flush at all.
        EXPECT_EQ(recorder->flushes, (std::vector<std::int32_t>{1, 0}));
    }

    // Tags: known names answer, unknown names are refused, sizes are reported.
    auto info = manager.As<IAppStreamInfo>();
    ASSERT_TRUE(info);
    std::int32_t tagSize = 0;
    // A null buffer asks for the size. A size of 1 is room for the terminating zero alone, since
    // the file has no title.
    EXPECT_EQ(info->GetTag("Title", nullptr, &tagSize), com::E_STREAMER_BUFFER);
    EXPECT_EQ(tagSize, 1);
    char text[4] = "x";
    tagSize = 4;
    // With room given, an absent tag answers S_FALSE and writes an empty string over the old
    // contents.
    EXPECT_EQ(info->GetTag("Title", text, &tagSize), com::S_FALSE) << "no title in this file";
    EXPECT_STREQ(text, "");
    // "Cache Stream" is not a tag name here and is refused with E_STREAMER_FORMAT.
    EXPECT_EQ(info->GetTag("Cache Stream", text, &tagSize), com::E_STREAMER_FORMAT);
}

TEST(StreamManager, RefusesFormatsItCannotMake)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    const auto folder = MakeTempFolder("refuse");
    const auto file = MakeTone(folder, "tone.flac", 44100, 2, "-c:a flac");
    ASSERT_FALSE(file.empty());
    auto manager = com::CreateInstance<IAppStreamManager>(CLSID_DXStreamManager);
    // The callback asks for 24-bit output from a 16-bit source, which the manager cannot make, so
    // Open fails with E_FAIL.
    auto recorder = com::MakeComObject<TRecorder>(com::MakeComObject<TParams>(44100, 2, 24));
    manager->SetCallback(recorder.Get());
    EXPECT_EQ(manager->Open(file.c_str()), com::E_FAIL);
    std::int32_t size = 0;
    auto info = manager.As<IAppStreamInfo>();
    // After the failed Open an error text is kept. The size query reports more than a bare
    // terminator.
    ASSERT_EQ(info->GetErrorText(nullptr, &size), com::E_STREAMER_BUFFER);
    EXPECT_GT(size, 1);
}

} // namespace
