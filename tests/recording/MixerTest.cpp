// The tap buffers and the buffer mixer: what goes in comes out, no further than was written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "RecordingTestSupport.h"
#include "engine/StreamingBuffer.h"
#include "platform/sound/SoundSystem.h"
#include "recording/BufferMixer.h"

namespace tornel::recording {
namespace {

using namespace platform::sound;
using test::Pcm;
using test::TManualPlayer;

// A manual player stands in for the file player, so nothing is pulled unless the test calls Pull,
// which drives the mixer's FillBuffer directly.
struct TMixerFixture : ::testing::Test
{
    com::TComPtr<TManualPlayer> player = com::MakeComObject<TManualPlayer>();
    TBufferMixer mixer{com::TComPtr<IAudioPlayer>(player.Get())};

    // A tap buffer of ringBytes in the given format, playing (looping unless told).
    com::TComPtr<IDirectSoundBuffer> Buffer(std::uint32_t ringBytes, streams::WAVEFORMATEX format,
                                            std::uint32_t playFlags = DSBPLAY_LOOPING)
    {
        // Created by the mixer so that what is written into it becomes visible to the mix.
        com::TComPtr<IDirectSoundBuffer> buffer = mixer.CreateTapBuffer();
        DSBUFFERDESC description;
        description.dwBufferBytes = ringBytes;
        description.lpwfxFormat = &format;
        EXPECT_EQ(buffer->Initialize(nullptr, &description), DS_OK);
        EXPECT_EQ(buffer->Play(0, 0, playFlags), DS_OK);
        return buffer;
    }
    // Writes bytes at offset through Lock/Unlock, byte i of the region = fill(i).
    template <class F>
    static void Write(IDirectSoundBuffer* buffer, std::uint32_t offset, std::uint32_t bytes, F fill)
    {
        void* p1 = nullptr;
        void* p2 = nullptr;
        std::uint32_t n1 = 0, n2 = 0;
        ASSERT_EQ(buffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        for (std::uint32_t i = 0; i < n1; ++i) static_cast<std::uint8_t*>(p1)[i] = fill(i);
        for (std::uint32_t i = 0; i < n2; ++i) static_cast<std::uint8_t*>(p2)[i] = fill(n1 + i);
        ASSERT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);
    }
    static void WriteFrames(IDirectSoundBuffer* buffer, std::uint32_t offset, std::uint32_t frames, std::int16_t left,
                            std::int16_t right)
    {
        std::int16_t frame[2] = {left, right};
        // The fill repeats the four bytes of one stereo frame over the whole region.
        Write(buffer, offset, frames * 4, [&](std::uint32_t i) { return reinterpret_cast<std::uint8_t*>(frame)[i % 4]; });
    }
    std::vector<std::int16_t> Pull(std::uint32_t frames, std::uint32_t* got = nullptr)
    {
        // The output starts filled with 1234 so that any slot the mixer did not write would be
        // noticed; bytes goes in as the space asked and comes back as what was filled, and the
        // vector is cut to that.
        std::vector<std::int16_t> out(std::size_t(frames) * 2, 1234);
        std::uint32_t bytes = frames * 4;
        EXPECT_EQ(mixer.FillBuffer(out.data(), &bytes), com::S_OK);
        out.resize(bytes / 2);
        if (got) *got = bytes / 4;
        return out;
    }
};

// Two playing buffers, one 100 ms ahead and one 10 ms ahead: the mix stops where the emptier one
// ends, and the sum of both is clipped to the 16-bit range.
TEST_F(TMixerFixture, MixesOnlyAsFarAsTheLeastFilledPlayingBufferAndSaturates)
{
    ASSERT_TRUE(mixer.StartPlayer());
    auto a = Buffer(44100 * 4, Pcm());
    auto b = Buffer(44100 * 4, Pcm());
    WriteFrames(a.Get(), 0, 4410, 30000, -100); // 100 ms ahead
    WriteFrames(b.Get(), 0, 441, 10000, -200);  // 10 ms ahead
    std::uint32_t frames = 0;
    // 8820 frames are 200 ms at 44100 Hz, far more than either buffer holds.
    auto out = Pull(8820, &frames);
    ASSERT_EQ(frames, 441u) << "200 ms asked, 10 ms available in the emptier buffer";
    EXPECT_EQ(out[0], 32767) << "30000 + 10000 saturates";
    // The right side adds without clipping: -100 + -200 = -300.
    EXPECT_EQ(out[1], -300);
    Pull(8820, &frames);
    EXPECT_EQ(frames, 0u) << "b holds nothing more";

    b->Stop();
    Pull(8820, &frames);
    // Once b stops, only a limits: 4410 frames written less the 441 already mixed leaves 3969.
    EXPECT_EQ(frames, 4410u - 441u) << "a stopped buffer does not limit the mix; a advanced by 10 ms before";
    a->Stop();
    auto none = Pull(100, &frames);
    EXPECT_EQ(frames, 0u) << "nothing plays: nothing mixed";
}

// Before StartPlayer nothing is mixed, and what was written before the start is skipped rather
// than recorded late.
TEST_F(TMixerFixture, NothingIsMixedBeforeTheRecordingStartsAndTheBacklogIsDropped)
{
    auto a = Buffer(4000, Pcm());
    WriteFrames(a.Get(), 0, 500, 1000, 1000);
    std::uint32_t frames = 0;
    Pull(100, &frames);
    EXPECT_EQ(frames, 0u);
    ASSERT_TRUE(mixer.StartPlayer());
    Pull(100, &frames);
    EXPECT_EQ(frames, 0u) << "what was written before the start is not recorded";
    // Offset 2000 bytes is frame 500, right behind the 500 frames written before the start, so
    // exactly the 10 new frames are mixed.
    WriteFrames(a.Get(), 2000, 10, 1000, 1000);
    Pull(100, &frames);
    EXPECT_EQ(frames, 10u);
}

TEST_F(TMixerFixture, AFullRingIsNotTakenForAnEmptyOneAndALappedReaderKeepsTheNewestRing)
{
    ASSERT_TRUE(mixer.StartPlayer());
    // 400 bytes of 16-bit stereo are 100 frames.
    auto a = Buffer(400, Pcm()); // 100 frames
    // Numbered frames: frame n holds n on both sides.
    std::int32_t next = 0;
    // Each frame holds its running number on both sides; next carries on across calls, so frames
    // written later keep counting up.
    auto writeNumbered = [&](std::uint32_t offset, std::uint32_t frames) {
        std::vector<std::int16_t> values;
        for (std::uint32_t i = 0; i < frames; ++i) values.insert(values.end(), {std::int16_t(next + i), std::int16_t(next + i)});
        next += static_cast<std::int32_t>(frames);
        Write(a.Get(), offset, frames * 4, [&](std::uint32_t i) { return reinterpret_cast<std::uint8_t*>(values.data())[i]; });
    };
    writeNumbered(0, 100);
    std::uint32_t frames = 0;
    // Writing exactly the ring size brings the writer back to the reader's position; the mixer
    // must still count that as 100 frames.
    auto out = Pull(1000, &frames);
    ASSERT_EQ(frames, 100u) << "the whole ring, not nothing";
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2 * 99], 99);

    // The writer laps the reader by 30 frames: the oldest surviving frame comes first.
    writeNumbered(0, 100);
    // 130 frames are now ahead of the reader in a 100-frame ring, frames 100 to 229; only the last
    // 100 of them, 130 to 229, survive.
    writeNumbered(0, 30);
    out = Pull(1000, &frames);
    ASSERT_EQ(frames, 100u);
    EXPECT_EQ(out[0], 130) << "frames 100..129 were overwritten";
    EXPECT_EQ(out[2 * 99], 229);
}

TEST_F(TMixerFixture, ALockedRegionIsNotMixedBeforeItIsUnlocked)
{
    ASSERT_TRUE(mixer.StartPlayer());
    auto a = Buffer(4000, Pcm());
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    // Memory is filled with 0x11 bytes while locked, so each 16-bit sample is 0x1111 once it
    // becomes visible.
    ASSERT_EQ(a->Lock(0, 400, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memset(p1, 0x11, n1);
    std::uint32_t frames = 0;
    Pull(1000, &frames);
    EXPECT_EQ(frames, 0u) << "locked but not yet visible";
    ASSERT_EQ(a->Unlock(p1, n1, p2, n2), DS_OK);
    auto out = Pull(1000, &frames);
    // The 400 locked bytes are 100 frames, all made visible by the unlock.
    ASSERT_EQ(frames, 100u);
    EXPECT_EQ(out[0], 0x1111);
}

TEST_F(TMixerFixture, RatesBitsAndGains)
{
    ASSERT_TRUE(mixer.StartPlayer());
    struct TCase
    {
        const char* name;
        streams::WAVEFORMATEX format;
        std::vector<std::uint8_t> source;
        std::int32_t volume, pan;
        std::vector<std::int16_t> expected; // first output frames, left and right
    };
    auto le16 = [](std::initializer_list<std::int16_t> values) {
        std::vector<std::uint8_t> bytes;
        for (std::int16_t v : values) bytes.insert(bytes.end(), {std::uint8_t(v & 0xFF), std::uint8_t((v >> 8) & 0xFF)});
        return bytes;
    };
    // Worked values: at 22050 Hz each source frame fills two output frames; unsigned 8-bit 0, 128
    // and 255 map to (v - 128) * 256, that is -32768, 0 and 32512; a mono sample is copied to both
    // sides; a pan at either end silences the other side.
    const TCase cases[] = {
        {"22050 Hz repeats each source frame once (no interpolation)", Pcm(22050, 16, 2), le16({100, -100, 200, -200}),
         0, 0, {100, -100, 100, -100, 200, -200, 200, -200}},
        {"8-bit 0 at full volume is -32768 on both sides of a mono source", Pcm(44100, 8, 1), {0, 128, 255}, 0, 0,
         {-32768, -32768, 0, 0, 127 * 256, 127 * 256}},
        {"16-bit mono feeds both sides", Pcm(44100, 16, 1), le16({-5, 7}), 0, 0, {-5, -5, 7, 7}},
        {"pan -10000 at volume 0: left only", Pcm(44100, 16, 2), le16({1000, 1000}), 0, -10000, {1000, 0}},
        {"pan +10000: right only", Pcm(44100, 16, 2), le16({1000, 1000}), 0, 10000, {0, 1000}},
        {"-2000 is 10 %: gain 25, truncating towards zero", Pcm(44100, 16, 2), le16({-1000, 1000}), -2000, 0,
         {-97, 97}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh 1024-byte buffer; it is stopped at the end so that, like any
        // stopped buffer, it does not limit the next case's mix.
        auto buffer = Buffer(1024, c.format);
        buffer->SetVolume(c.volume);
        buffer->SetPan(c.pan);
        Write(buffer.Get(), 0, static_cast<std::uint32_t>(c.source.size()), [&](std::uint32_t i) { return c.source[i]; });
        std::uint32_t frames = 0;
        auto out = Pull(1000, &frames);
        // The output covers exactly as many frames as the source bytes make, after any rate
        // change; expected holds two values per frame.
        ASSERT_EQ(frames * 2, c.expected.size()) << "as many output frames as the source covers";
        EXPECT_EQ(out, c.expected);
        buffer->Stop();
    }
}

TEST_F(TMixerFixture, ANonLoopingBufferStopsAtItsEndAndSignalsItsStopEvent)
{
    ASSERT_TRUE(mixer.StartPlayer());
    // 40 bytes are 10 frames, and play flags 0 mean the buffer does not loop.
    auto a = Buffer(40, Pcm(), 0); // 10 frames, not looping
    TNotifyEvent half, stopped;
    com::TComPtr<IDirectSoundNotify> notify;
    ASSERT_EQ(a->QueryInterface(IDirectSoundNotify::IID, notify.PutVoid()), com::S_OK);
    // One notification at byte 20, frame 5, and one when the buffer stops.
    DSBPOSITIONNOTIFY positions[] = {{20, &half}, {DSBPN_OFFSETSTOP, &stopped}};
    ASSERT_EQ(notify->SetNotificationPositions(2, positions), com::S_OK);
    a->SetCurrentPosition(0);
    WriteFrames(a.Get(), 0, 10, 50, 50);
    std::uint32_t frames = 0;
    // Four frames cover bytes 0 to 15, short of byte 20, so the half event stays unset.
    Pull(4, &frames);
    EXPECT_FALSE(half.IsSet());
    // The next pull takes frames 4 to 9, crosses byte 20 and reaches the end of the buffer; a
    // non-looping buffer yields nothing past it.
    auto out = Pull(100, &frames);
    EXPECT_EQ(frames, 6u) << "up to the end of the buffer and no further";
    EXPECT_TRUE(half.IsSet());
    std::uint32_t status = 1;
    a->GetStatus(&status);
    // Status 0: the buffer is no longer playing once it reaches its end.
    EXPECT_EQ(status, 0u);
    EXPECT_TRUE(stopped.IsSet());
}

// When the mixer records one of the program's own channels, it reads what that channel renders
// instead of keeping a copy of each buffer, from the press on and at the channel's rate.
TEST_F(TMixerFixture, AnOutputOfOursIsRecordedWhereItPlaysFromTheStartOnAtItsRate)
{
    TClockedOptions options;
    options.channels = 2;
    options.rate = 48000;
    options.testClock = true;
    // A null backend at 48000 Hz on the test clock: the render is only collected, never played.
    auto system = std::make_shared<TSoundSystem>(MakeNullBackend(options));
    com::TComPtr<IDirectSound8> device;
    ASSERT_EQ(system->Create(nullptr, device.Put()), DS_OK);
    auto channel = engine::MakeDirectSoundChannel(com::TComPtr<IDirectSound>(device), 0, 1);
    auto set = engine::MakeDirectSoundSet({channel});
    // After this the mixer takes its input from the channel's output; TapsOutput confirms that
    // mode.
    mixer.SetRecordedChannel(channel);
    ASSERT_TRUE(mixer.TapsOutput());

    auto format = Pcm();
    DSBUFFERDESC description;
    description.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
    description.dwBufferBytes = 8000;
    description.lpwfxFormat = &format;
    engine::TStreamingBuffer streaming;
    streaming.Configure(set.Get(), description, &mixer);
    EXPECT_EQ(mixer.BufferCount(), 0u) << "no copy of the player's buffer is needed";
    std::uint32_t frame = 0;
    // Writes a sine on the left and its negation on the right; the counter passed as self numbers
    // the frames, four bytes each, so refills continue the wave.
    auto read = [](void* self, void* destination, std::uint32_t bytes, engine::TSeekData&) -> std::uint32_t {
        auto* n = static_cast<std::uint32_t*>(self);
        auto* samples = static_cast<std::int16_t*>(destination);
        for (std::uint32_t i = 0; i < bytes / 4; ++i, ++*n) {
            samples[2 * i] = static_cast<std::int16_t>(8000 * std::sin(0.05 * *n));
            samples[2 * i + 1] = static_cast<std::int16_t>(-samples[2 * i]);
        }
        return bytes;
    };
    // 6000 bytes are 1500 frames, enough to cover the 10 ms before the press and the first passes.
    streaming.Fill(6000, read, &frame);
    streaming.Play();
    auto* clock = system->TestClock();
    std::vector<float> played;
    // 480 frames are 10 ms at 48000 Hz, rendered before StartPlayer and so not part of the
    // recording.
    clock->Advance(480, &played); // before the press: not recorded
    ASSERT_TRUE(mixer.StartPlayer());
    EXPECT_EQ(player->m_rate, 48000) << "the file takes the output's rate";
    played.clear();
    std::vector<std::int16_t> recorded;
    // Four passes of 240 frames each, every pass rendered, pulled and then topped up by 500
    // frames, so the buffer never runs dry.
    for (int pass = 0; pass < 4; ++pass) {
        clock->Advance(240, &played);
        auto out = Pull(1000);
        recorded.insert(recorded.end(), out.begin(), out.end());
        streaming.Fill(2000, read, &frame);
    }
    ASSERT_EQ(recorded.size(), played.size()) << "every frame played from the press on, once";
    for (std::size_t i = 0; i < recorded.size(); ++i)
        ASSERT_NEAR(recorded[i], played[i] * 32768.0f, 0.5f) << "sample " << i;
    // Full attenuation on the channel; of the 960 frames rendered afterwards, only the last 480
    // are required to be silent.
    streaming.SetChannelVolume(0, -10000);
    clock->Advance(960, &played);
    auto silent = Pull(2000);
    ASSERT_EQ(silent.size(), 2u * 960);
    EXPECT_EQ(std::count(silent.begin() + 2 * 480, silent.end(), 0), std::ptrdiff_t(2 * 480))
        << "the channel's volume is what the recording hears";
    mixer.StopPlayer();
    clock->Advance(480);
    // After StopPlayer, frames the clock renders are no longer handed to the recording.
    EXPECT_TRUE(Pull(2000).empty()) << "nothing after the stop";
}

} // namespace
} // namespace tornel::recording
