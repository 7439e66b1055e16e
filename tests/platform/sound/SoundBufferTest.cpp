// The sound layer's buffers and devices, heard through a test-clocked device.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <numbers>
#include <thread>

#include "platform/sound/DeviceMixer.h"
#include "platform/sound/SoundBuffer.h"
#include "tests/platform/sound/SoundTestKit.h"
#include "tests/support/TestFolders.h"

namespace tornel::test::sound {
namespace {

// The constant is used by Sine and by the pair test's signal.
constexpr double kPi = std::numbers::pi;

// The sample at frame n is amplitude * sin(2 pi hz n / rate), the same on every channel; 1000 Hz
// at 48000 repeats every 48 frames.
TSignal Sine(double hz, double rate, double amplitude)
{
    return [=](std::int64_t n, int) { return static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * double(n) / rate)); };
}

TEST(SoundDevice, DevicesHaveStableGuidsAndPairsFromTheirChannels)
{
    // Two separate systems with the same setup must list the same device GUID.
    auto a = MakeClockedSystem(6, 48000);
    auto b = MakeClockedSystem(6, 48000);
    const auto listA = a->Devices();
    ASSERT_EQ(listA.size(), 1u);
    EXPECT_EQ(listA[0].guid, b->Devices()[0].guid) << "the same device name gives the same GUID";
    EXPECT_NE(listA[0].guid, com::GUID_NULL);

    auto device = OpenFirstDevice(*a);
    std::uint32_t config = 0;
    ASSERT_EQ(device->GetSpeakerConfig(&config), DS_OK);
    // A 6-channel device reports the 5.1 speaker configuration.
    EXPECT_EQ(config, DSSPEAKER_5POINT1);
    DSCAPS caps;
    ASSERT_EQ(device->GetCaps(&caps), DS_OK);
    EXPECT_TRUE(caps.dwFlags & DSCAPS_CONTINUOUSRATE);
    EXPECT_FALSE(caps.dwFlags & DSCAPS_EMULDRIVER);
    // These limits are the ones SetFrequency enforces in the Lock test below.
    EXPECT_EQ(caps.dwMinSecondarySampleRate, 100u);
    EXPECT_EQ(caps.dwMaxSecondarySampleRate, 200000u);

    for (auto [channels, expected] : {std::pair{1u, DSSPEAKER_MONO}, {2u, DSSPEAKER_STEREO}, {4u, DSSPEAKER_QUAD},
                                      {8u, DSSPEAKER_7POINT1}})
        EXPECT_EQ(SpeakerConfigForChannels(channels), expected) << channels;
}

TEST(SoundDevice, BackendChoiceFallsBackToNullWithOneMessage)
{
    std::string notice;
    // An unknown backend name still yields a working null backend, and the notice explains the
    // fallback.
    auto backend = TSoundSystem::ChooseBackend("bogus", notice);
    ASSERT_TRUE(backend);
    EXPECT_EQ(backend->Name(), "null");
    EXPECT_NE(notice.find("null device"), std::string::npos) << notice;

    // The same notice string is reused, so a successful choice must leave it empty.
    backend = TSoundSystem::ChooseBackend("null", notice);
    EXPECT_EQ(backend->Name(), "null");
    EXPECT_TRUE(notice.empty());
    const auto path = (MakeTempFolder("choice") / "out.wav").string();
    // The "wav:" prefix followed by a path selects the file backend, which defaults to 2 channels.
    backend = TSoundSystem::ChooseBackend("wav:" + path, notice);
    EXPECT_EQ(backend->Name(), "wav");
    EXPECT_TRUE(notice.empty());
    EXPECT_EQ(backend->Devices()[0].channels, 2u);

    // The file and null devices take their shape from the environment.
    setenv("TORNEL_SOUND_CHANNELS", "4", 1);
    setenv("TORNEL_SOUND_RATE", "44100", 1);
    backend = TSoundSystem::ChooseBackend("null", notice);
    EXPECT_EQ(backend->Devices()[0].channels, 4u);
    EXPECT_EQ(backend->Devices()[0].rate, 44100u);
    setenv("TORNEL_SOUND_CHANNELS", "99", 1); // out of range: ignored
    backend = TSoundSystem::ChooseBackend("wav:" + path, notice);
    EXPECT_EQ(backend->Devices()[0].channels, 2u);
    // The variables are removed so later tests get the default shape.
    unsetenv("TORNEL_SOUND_CHANNELS");
    unsetenv("TORNEL_SOUND_RATE");
}

TEST(SoundBuffer, LockSplitsAtTheWrapAndChecksItsArguments)
{
    auto system = MakeClockedSystem(2, 48000);
    auto device = OpenFirstDevice(*system);
    // 1000 frames of 16-bit stereo take 4 bytes each, 4000 bytes in all.
    auto buffer = MakeBuffer(device.Get(), 48000, 2, 16, 1000); // 4000 bytes
    void *p1 = nullptr, *p2 = nullptr;
    std::uint32_t n1 = 0, n2 = 0;
    // 2000 bytes from offset 3000 run 1000 bytes to the end and wrap for 1000 more. p2 is the
    // start of the ring, so p1 - p2 = 3000.
    ASSERT_EQ(buffer->Lock(3000, 2000, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 1000u);
    EXPECT_EQ(static_cast<std::uint8_t*>(p1) - static_cast<std::uint8_t*>(p2), 3000);
    EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);

    // With the entire-buffer flag the offset and size are ignored and the whole ring comes back in
    // the first part.
    ASSERT_EQ(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 4000u);
    EXPECT_EQ(n2, 0u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(buffer->Unlock(p1, n1, p2, n2), DS_OK);

    // 4000 is one past the last byte offset, and 4004 bytes is larger than the ring.
    EXPECT_EQ(buffer->Lock(4000, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Lock(0, 4004, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    int outside = 0;
    // Unlock refuses a pointer that Lock did not hand out from this buffer.
    EXPECT_EQ(buffer->Unlock(&outside, 4, nullptr, 0), DSERR_INVALIDPARAM);

    // Frequencies from 100 to 200000 are accepted, both ends included.
    EXPECT_EQ(buffer->SetFrequency(99), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetFrequency(200001), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetFrequency(100), DS_OK);
    EXPECT_EQ(buffer->SetFrequency(200000), DS_OK);
    std::uint32_t hz = 0;
    buffer->GetFrequency(&hz);
    EXPECT_EQ(hz, 200000u);
    // Volume runs from 0 down to -10000.
    EXPECT_EQ(buffer->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->SetVolume(-10001), DSERR_INVALIDPARAM);
    // A position equal to the ring size is out of range.
    EXPECT_EQ(buffer->SetCurrentPosition(4000), DSERR_INVALIDPARAM);
}

TEST(SoundBuffer, RefusesFormatsItCannotPlay)
{
    auto system = MakeClockedSystem(2, 48000);
    auto device = OpenFirstDevice(*system);
    WAVEFORMATEX format{};
    engine::FillPcmFormat(44100, 16, 2, format);
    DSBUFFERDESC desc;
    desc.lpwfxFormat = &format;
    desc.dwBufferBytes = 4096;
    TComPtr<IDirectSoundBuffer> buffer;
    // 16-bit stereo needs a 4-byte block, so 3 contradicts the other fields.
    format.nBlockAlign = 3; // inconsistent
    EXPECT_EQ(device->CreateSoundBuffer(&desc, buffer.Put(), nullptr), DSERR_BADFORMAT);
    engine::FillPcmFormat(44100, 12, 2, format);
    // A 12-bit sample size is refused even when the rest of the format is consistent.
    EXPECT_EQ(device->CreateSoundBuffer(&desc, buffer.Put(), nullptr), DSERR_BADFORMAT);
    engine::FillPcmFormat(44100, 16, 2, format);
    // A size too small for the format is an argument error rather than a format error.
    desc.dwBufferBytes = 2;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, buffer.Put(), nullptr), DSERR_INVALIDPARAM);
    desc.dwBufferBytes = 4096;
    desc.lpwfxFormat = nullptr;
    EXPECT_EQ(device->CreateSoundBuffer(&desc, buffer.Put(), nullptr), DSERR_BADFORMAT);
}

TEST(SoundBuffer, PositionsFollowPlayStopAndSetCurrentPosition)
{
    auto system = MakeClockedSystem(2, 48000);
    auto& clock = *system->TestClock();
    clock.SetBlockFrames(256);
    auto device = OpenFirstDevice(*system);
    // 48000 frames at 4 bytes each make a 192000-byte ring.
    auto buffer = MakeBuffer(device.Get(), 48000, 2, 16, 48000);
    TFeeder feeder(buffer.Get(), Sine(440, 48000, 0.5));
    feeder.Feed();

    // Byte 4000 is frame 1000.
    ASSERT_EQ(buffer->SetCurrentPosition(4000), DS_OK);
    std::uint32_t play = 0, write = 0;
    buffer->GetCurrentPosition(&play, &write);
    EXPECT_EQ(play, 4000u) << "a new position is answered at once, before the device moves";

    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::uint32_t status = 0;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    // 2560 frames move the play position by at most 2560 * 4 = 10240 bytes.
    clock.Advance(2560);
    buffer->GetCurrentPosition(&play, &write);
    // Heard: never ahead of the 2560 frames rendered, and at most one block behind.
    EXPECT_LE(play, 4000u + 2560 * 4);
    // The lower bound allows one 256-frame block plus a small margin behind the rendered frames.
    EXPECT_GE(play, 4000u + (2560 - 256) * 4 - 17 * 4);
    EXPECT_GT(write, play);

    ASSERT_EQ(buffer->Stop(), DS_OK);
    // One more block is rendered after Stop; it must not move the position.
    clock.Advance(256);
    std::uint32_t stopped = 0;
    buffer->GetCurrentPosition(&stopped, nullptr);
    clock.Advance(4800);
    buffer->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, stopped) << "a stopped buffer keeps its position";
    // The stopped position is 4000 + 2560 * 4 = 14240, so the block rendered after Stop was not
    // read from the buffer.
    EXPECT_EQ(play, 4000u + 2560 * 4) << "after Stop the position is where reading stopped";
    buffer->GetStatus(&status);
    // A stopped buffer is neither playing nor looping.
    EXPECT_EQ(status, 0u);
}

TEST(SoundBuffer, ResampledToneComesOutAtTheRightFrequencyAndClean)
{
    // 1 kHz written at 44.1 kHz, played at 46746 Hz (+6%): 1060 Hz is heard. The float mix is
    // measured, so the float buffer's THD+N is the interpolator's alone.
    struct TCase
    {
        std::uint32_t deviceRate;
        std::uint16_t bits;
        bool isFloat;
    };
    // The cases are float at a 48 kHz and a 44.1 kHz device, and 16-bit at 48 kHz; only the float
    // cases are held to the THD+N limit.
    for (TCase c : {TCase{48000, 32, true}, TCase{44100, 32, true}, TCase{48000, 16, false}}) {
        SCOPED_TRACE(testing::Message() << c.deviceRate << " Hz device, " << c.bits << "-bit buffer");
        auto system = MakeClockedSystem(2, c.deviceRate);
        auto device = OpenFirstDevice(*system);
        auto buffer = MakeBuffer(device.Get(), 44100, 2, c.bits, 22050, c.isFloat);
        // 10^(-1/20) is about 0.891.
        const double amplitude = std::pow(10.0, -1.0 / 20.0); // -1 dBFS
        TFeeder feeder(buffer.Get(), Sine(1000, 44100, amplitude));
        ASSERT_EQ(buffer->SetFrequency(46746), DS_OK);
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        std::vector<float> mix;
        RunFed(*system->TestClock(), {&feeder}, c.deviceRate * 3, &mix, c.deviceRate * 2);
        const auto left = Channel(mix, 2, 0);
        EXPECT_NEAR(ZeroCrossingFrequency(left, c.deviceRate), 1060.0, 0.5);
        // RMS * sqrt(2) / amplitude is 1 for an unchanged sine, which is 0 dB.
        EXPECT_NEAR(Db(Rms(left) * std::sqrt(2.0) / amplitude), 0.0, 0.05) << "unity gain in the pass band";
        if (c.isFloat) {
            EXPECT_LT(ThdPlusNoiseDb(left, c.deviceRate, 1060.0), -90.0);
        }
    }
}

TEST(SoundBuffer, FastPlaybackIsBandLimited)
{
    // Played 3x too fast on a 48 kHz device, a 15 kHz tone would land at 45 kHz, beyond the
    // output's Nyquist: a band-limited interpolator removes it instead of folding it to 3 kHz.
    auto system = MakeClockedSystem(2, 48000);
    auto device = OpenFirstDevice(*system);
    // 24000 frames of 32-bit float stereo.
    auto buffer = MakeBuffer(device.Get(), 48000, 2, 32, 24000, true);
    TFeeder feeder(buffer.Get(), Sine(15000, 48000, 0.5));
    // 144000 / 48000 is 3, so the 15 kHz tone is asked to sound at 45 kHz.
    buffer->SetFrequency(144000);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<float> mix;
    RunFed(*system->TestClock(), {&feeder}, 24000, &mix, 12000);
    // The level is measured against the input sine's RMS, 0.5 / sqrt(2).
    EXPECT_LT(Db(Rms(Channel(mix, 2, 0)) / (0.5 / std::sqrt(2.0))), -60.0);
}

TEST(SoundBuffer, VolumeIsAttenuationInHundredthsOfADecibel)
{
    for (int attenuation : {-600, -2000, 0}) {
        auto system = MakeClockedSystem(2, 48000);
        auto device = OpenFirstDevice(*system);
        auto buffer = MakeBuffer(device.Get(), 48000, 2, 32, 12000, true);
        TFeeder feeder(buffer.Get(), Sine(1000, 48000, 0.5));
        ASSERT_EQ(buffer->SetVolume(attenuation), DS_OK);
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        std::vector<float> mix;
        RunFed(*system->TestClock(), {&feeder}, 48000, &mix, 24000);
        // Volume is in hundredths of a decibel, so -600 must measure -6 dB and -2000 must measure
        // -20 dB.
        EXPECT_NEAR(Db(Rms(Channel(mix, 2, 0)) / (0.5 / std::sqrt(2.0))), attenuation / 100.0, 0.05) << attenuation;
    }
    // Silence at the bottom of the scale.
    auto system = MakeClockedSystem(2, 48000);
    auto device = OpenFirstDevice(*system);
    auto buffer = MakeBuffer(device.Get(), 48000, 2, 32, 12000, true);
    TFeeder feeder(buffer.Get(), Sine(1000, 48000, 0.5));
    // At -10000 the output must be exactly zero, not merely 100 dB down.
    buffer->SetVolume(-10000);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<float> mix;
    RunFed(*system->TestClock(), {&feeder}, 4800, &mix, 4800);
    EXPECT_EQ(Rms(Channel(mix, 2, 0)), 0.0);
}

TEST(SoundBuffer, VolumeStepsAreRampedWithoutAClick)
{
    auto system = MakeClockedSystem(2, 48000);
    auto& clock = *system->TestClock();
    auto device = OpenFirstDevice(*system);
    auto buffer = MakeBuffer(device.Get(), 48000, 2, 32, 12000, true);
    // A 100 Hz tone: its own steepest step is 0.9 * 2 pi * 100 / 48000 = 0.012 per sample.
    TFeeder feeder(buffer.Get(), Sine(100, 48000, 0.9));
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<float> mix;
    // 2400 frames are five 100 Hz periods, and 120 more are a quarter period.
    RunFed(clock, {&feeder}, 2400 + 120, &mix, 100000); // a quarter period in: at the peak
    // Each level is held for 2400 frames (50 ms), with jumps to -40 dB, to silence and back.
    for (int step : {-4000, 0, -10000, 0}) {
        buffer->SetVolume(step);
        RunFed(clock, {&feeder}, 2400, &mix, 100000);
    }
    const auto left = Channel(mix, 2, 0);
    double worst = 0.0;
    for (std::size_t i = 1; i < left.size(); ++i) worst = std::max(worst, std::abs(left[i] - left[i - 1]));
    // A step from full level to -40 dB at the peak would jump by about 0.9 in one sample.
    EXPECT_LT(worst, 0.012 + 0.9 / 240.0 + 1e-3);
}

TEST(SoundBuffer, AStalledWriterPlaysSilenceNotTheOldRing)
{
    auto system = MakeClockedSystem(2, 48000);
    auto& clock = *system->TestClock();
    auto device = OpenFirstDevice(*system);
    // 4800 frames at 48 kHz is 100 ms.
    auto buffer = MakeBuffer(device.Get(), 48000, 2, 16, 4800); // 100 ms
    TFeeder feeder(buffer.Get(), Sine(1000, 48000, 0.5));
    feeder.Feed(); // one ring, then the writer stalls
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<float> mix;
    clock.Advance(4800 * 3, &mix);
    const auto left = Channel(mix, 2, 0);
    EXPECT_GT(Rms(left, 100, 4700), 0.3);
    // A 32-frame margin is left after the first lap.
    EXPECT_EQ(Rms(left, 4800 + 32, 4800 * 3), 0.0) << "the ring is not replayed";
    std::uint32_t status = 0;
    buffer->GetStatus(&status);
    EXPECT_TRUE(status & DSBSTATUS_PLAYING) << "the buffer goes on playing (silence) until stopped";

    // Written once and left to loop (a keep-alive): nobody fell behind, no underrun counted.
    auto* counted = static_cast<TSoundBuffer*>(buffer.Get());
    EXPECT_EQ(counted->StarvedFrames(), 0u);

    // Writing again brings sound back where it was written.
    feeder.Feed();
    mix.clear();
    clock.Advance(4800, &mix);
    EXPECT_GT(Rms(Channel(mix, 2, 0), 0, 4800), 0.3);
    // A writer at work that stops writing: the silence that follows is an underrun, counted
    // for one lap.
    clock.Advance(4800 * 3);
    // One lap is 4800 frames, so the count must fall between 4000 and 5280.
    EXPECT_GT(counted->StarvedFrames(), 4000u);
    EXPECT_LT(counted->StarvedFrames(), 4800u * 11 / 10) << "about one lap, then the writer counts as gone";

    // A ring shorter than one device block: its second lap inside the block is silence too,
    // straight and resampled.
    for (std::uint32_t hz : {48000u, 44100u}) {
        // A 256-frame ring is shorter than the 2048-frame block set below.
        auto tiny = MakeBuffer(device.Get(), hz, 2, 16, 256);
        TFeeder tinyFeeder(tiny.Get(), [](std::int64_t, int) { return 0.5f; });
        tinyFeeder.Feed();
        tiny->Play(0, 0, DSBPLAY_LOOPING);
        // The earlier buffer is stopped so only the tiny ring is heard.
        buffer->Stop();
        clock.SetBlockFrames(2048);
        mix.clear();
        clock.Advance(2048, &mix);
        const auto out = Channel(mix, 2, 0);
        // In device frames one lap is 256 * 48000 / hz: 256 at 48000 and 278 at 44100, after
        // integer division.
        const std::size_t lap = 256 * 48000 / hz;
        EXPECT_GT(Rms(out, 20, lap - 20), 0.4) << hz;
        EXPECT_EQ(Rms(out, lap + 20, 2048), 0.0) << hz;
        tiny->Stop();
    }
}

TEST(SoundBuffer, BuffersStartedTogetherStaySampleSynchronous)
{
    // Two buffers fed the same impulse train (one on the left, one on the right) and started
    // in one group, resampled 44.1 -> 48 kHz: after 10 minutes of simulated play the impulses
    // still land on the same output frame.
    constexpr std::uint32_t kRate = 48000;
    // The impulses repeat every 4801 frames of the 44.1 kHz buffers.
    constexpr std::int64_t kPeriod = 4801;
    auto system = MakeClockedSystem(2, kRate);
    auto& clock = *system->TestClock();
    clock.SetBlockFrames(480);
    auto device = OpenFirstDevice(*system);
    auto a = MakeBuffer(device.Get(), 44100, 2, 16, 8820);
    auto b = MakeBuffer(device.Get(), 44100, 2, 16, 8820);
    TFeeder fa(a.Get(), [](std::int64_t n, int ch) { return ch == 0 && n % kPeriod == 0 ? 0.5f : 0.0f; });
    TFeeder fb(b.Get(), [](std::int64_t n, int ch) { return ch == 1 && n % kPeriod == 0 ? 0.5f : 0.0f; });
    fa.Feed();
    fb.Feed();
    // 100 frames is not a multiple of the 480-frame block, so the group starts in mid-block.
    clock.Advance(100);
    {
        // Play calls made while the group exists must begin on the same frame, even with a block
        // rendered between them.
        TStartGroup group;
        a->Play(0, 0, DSBPLAY_LOOPING);
        clock.Advance(480); // a block boundary between the two Play calls must not matter
        b->Play(0, 0, DSBPLAY_LOOPING);
    }
    std::vector<float> mix;
    // 48000 * 600 frames make 10 minutes of play.
    RunFed(clock, {&fa, &fb}, std::uint64_t(kRate) * 600, &mix, kRate / 2, 4096);
    const auto left = Channel(mix, 2, 0);
    const auto right = Channel(mix, 2, 1);
    int peaks = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (std::abs(left[i]) > 0.2) ++peaks;
        // a's impulses are only on the left and b's only on the right, so equal channels at every
        // frame show that the timing and the resampled shape match.
        ASSERT_EQ(left[i], right[i]) << "frame " << i;
    }
    EXPECT_GT(peaks, 2);
    EXPECT_EQ(static_cast<TSoundBuffer*>(a.Get())->StarvedFrames(), 0u);
}

TEST(SoundBuffer, APairBufferLandsOnItsPairOfTheDevice)
{
    // A 6-channel buffer with a tone in its second pair, straight and resampled: the tone is
    // on device channels 2 and 3 only.
    for (std::uint32_t rate : {48000u, 44100u}) {
        SCOPED_TRACE(rate);
        auto system = MakeClockedSystem(6, 48000);
        auto device = OpenFirstDevice(*system);
        auto buffer = MakeBuffer(device.Get(), rate, 6, 16, 4800);
        // Only the second pair (channels 2 and 3) carries the tone, and channel 3 is inverted,
        // which leaves its RMS unchanged.
        TFeeder feeder(buffer.Get(), [rate](std::int64_t n, int ch) {
            const float v = static_cast<float>(0.25 * std::sin(2.0 * kPi * 1000.0 * double(n) / rate));
            return ch == 2 ? v : ch == 3 ? -v : 0.0f;
        });
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        std::vector<float> mix;
        RunFed(*system->TestClock(), {&feeder}, 9600, &mix, 4800);
        for (int ch = 0; ch < 6; ++ch) {
            // A 0.25 sine has an RMS of 0.25 / sqrt(2), about 0.177.
            const double expected = ch == 2 || ch == 3 ? 0.25 / std::sqrt(2.0) : 0.0;
            EXPECT_NEAR(Rms(Channel(mix, 6, ch)), expected, 2e-3) << ch;
        }
        EXPECT_NEAR(ZeroCrossingFrequency(Channel(mix, 6, 2), 48000), 1000.0, 1.0);
    }
}

TEST(SoundBuffer, MonoBuffersFeedBothSidesAndEightBitIsCentred)
{
    auto system = MakeClockedSystem(2, 48000);
    auto device = OpenFirstDevice(*system);
    auto mono = MakeBuffer(device.Get(), 48000, 1, 8, 4800);
    // 0.0 is written into the 8-bit mono buffer.
    TFeeder feeder(mono.Get(), [](std::int64_t, int) { return 0.0f; });
    mono->Play(0, 0, DSBPLAY_LOOPING);
    std::vector<float> mix;
    RunFed(*system->TestClock(), {&feeder}, 4800, &mix, 4800);
    EXPECT_EQ(Rms(Channel(mix, 2, 0)), 0.0) << "8-bit silence is 128";
    auto tone = MakeBuffer(device.Get(), 48000, 1, 16, 4800);
    TFeeder toneFeeder(tone.Get(), Sine(1000, 48000, 0.5));
    tone->Play(0, 0, DSBPLAY_LOOPING);
    mix.clear();
    RunFed(*system->TestClock(), {&feeder, &toneFeeder}, 4800, &mix, 4800);
    // The first 100 frames are skipped. The 16-bit mono tone reaches both sides at full level, RMS
    // 0.5 / sqrt(2).
    EXPECT_NEAR(Rms(Channel(mix, 2, 0), 100), 0.5 / std::sqrt(2.0), 1e-3);
    EXPECT_NEAR(Rms(Channel(mix, 2, 1), 100), 0.5 / std::sqrt(2.0), 1e-3);
}

TEST(SoundBuffer, OneShotPlayStopsAtTheEnd)
{
    auto system = MakeClockedSystem(2, 48000);
    auto& clock = *system->TestClock();
    auto device = OpenFirstDevice(*system);
    auto buffer = MakeBuffer(device.Get(), 48000, 2, 16, 4800);
    TFeeder feeder(buffer.Get(), Sine(1000, 48000, 0.5));
    feeder.Feed();
    // No looping flag: the ring plays once.
    buffer->Play(0, 0, 0);
    std::vector<float> mix;
    // 9600 frames are two laps of the 4800-frame ring; the second must be silent and the status
    // must drop to 0.
    clock.Advance(9600, &mix);
    std::uint32_t status = 1;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(Rms(Channel(mix, 2, 0), 4800), 0.0);
}

TEST(SoundDevice, FileDeviceWritesWhatItMixes)
{
    const auto path = MakeTempFolder("wav") / "mix.wav";
    // The data size is read from the four bytes at offset 42 of the 46-byte header; a file too
    // short for them counts as 0.
    auto statedBytes = [](const std::vector<std::uint8_t>& bytes) {
        std::uint32_t data = 0;
        if (bytes.size() >= 46) std::memcpy(&data, &bytes[42], 4);
        return data;
    };
    {
        auto system = MakeClockedSystem(2, 48000, path.string());
        auto device = OpenFirstDevice(*system);
        auto buffer = MakeBuffer(device.Get(), 48000, 2, 16, 4800);
        TFeeder feeder(buffer.Get(), Sine(1000, 48000, 0.5));
        buffer->Play(0, 0, DSBPLAY_LOOPING);
        RunFed(*system->TestClock(), {&feeder}, 24000);
        // While it is written the header is brought up to date about once a second, so a
        // program that dies leaves a file that plays up to about a second before.
        EXPECT_EQ(statedBytes(ReadFile(path)), 0u) << "half a second in";
        RunFed(*system->TestClock(), {&feeder}, 48000);
        const auto early = ReadFile(path);
        // After 72000 frames the header must state at least 48000 frames of 8 bytes (2 float
        // channels).
        EXPECT_GE(statedBytes(early), 48000u * 8) << "a second and a half in";
        // The stated size never exceeds the data actually in the file.
        EXPECT_LE(46u + statedBytes(early), early.size());
        RunFed(*system->TestClock(), {&feeder}, 24000);
    }
    const auto bytes = ReadFile(path);
    // 24000 + 48000 + 24000 = 96000 frames of 8 bytes follow the header.
    ASSERT_EQ(bytes.size(), 46u + 96000u * 8);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // Byte 20 holds the format tag, and 3 marks float samples.
    EXPECT_EQ(bytes[20], 3) << "IEEE float";
    std::uint32_t dataBytes = 0;
    std::memcpy(&dataBytes, &bytes[42], 4);
    EXPECT_EQ(dataBytes, 96000u * 8) << "brought up to date at close";
    float peak = 0.0f;
    for (std::size_t i = 46; i + 4 <= bytes.size(); i += 4) {
        float v;
        std::memcpy(&v, &bytes[i], 4);
        peak = std::max(peak, std::abs(v));
    }
    EXPECT_NEAR(peak, 0.5f, 1e-3);
}

TEST(SoundDevice, RealTimeNullDeviceConsumesAtTheDeviceRate)
{
    TClockedOptions options;
    // Without a test clock the null device mixes in real time on its own.
    auto system = std::make_shared<TSoundSystem>(MakeNullBackend(options));
    auto device = OpenFirstDevice(*system);
    auto buffer = MakeBuffer(device.Get(), 48000, 2, 16, 48000);
    TFeeder feeder(buffer.Get(), Sine(1000, 48000, 0.5));
    feeder.Feed();
    const auto start = std::chrono::steady_clock::now();
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::uint32_t play = 0;
    buffer->GetCurrentPosition(&play, nullptr);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Play is in bytes at 4 per frame, so bytes / 4 / 48000 gives seconds.
    const double seconds = play / 4.0 / 48000.0;
    // Never ahead of real time (one 10 ms block of slack), and not far behind it.
    EXPECT_LE(seconds, elapsed + 0.011);
    EXPECT_GT(seconds, elapsed - 0.1);
}

} // namespace
} // namespace tornel::test::sound

namespace tornel::test::sound {
namespace {

TEST(SoundDevice, BuffersComeAndGoWhileTheDeviceRuns)
{
    // A real-time null device mixing while three threads create, command and release buffers:
    // every call answers, nothing crashes, and the device keeps mixing.
    TClockedOptions options;
    options.channels = 4;
    auto system = std::make_shared<TSoundSystem>(MakeNullBackend(options));
    auto device = OpenFirstDevice(*system);
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    auto worker = [&](int seed) {
        std::uint32_t n = static_cast<std::uint32_t>(seed);
        while (!stop.load()) {
            // Each thread runs a linear congruential sequence from its seed, so its rates, shapes
            // and sizes differ from the other threads'.
            n = n * 1664525u + 1013904223u;
            // Rates run 22050 to 52049, channels are 2 or 4, and rings hold 2000 to 6999 frames.
            auto buffer = MakeBuffer(device.Get(), 22050 + n % 30000, n % 2 ? 2 : 4, 16, 2000 + n % 5000);
            TFeeder feeder(buffer.Get(), [](std::int64_t i, int) { return (i % 64) / 128.0f; });
            feeder.Feed();
            // 100 to 199999 Hz and 0 to -9999 are all valid, so any failure here counts as a
            // fault.
            if (com::Failed(buffer->SetFrequency(100 + n % 199900))) ++failures;
            if (com::Failed(buffer->SetVolume(-static_cast<std::int32_t>(n % 10000)))) ++failures;
            // Two values in three loop; the rest play once.
            buffer->Play(0, 0, n % 3 ? DSBPLAY_LOOPING : 0);
            for (int i = 0; i < 5; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                feeder.Feed();
            }
            // Stopped, the ring is the writer's again at once: rewrite all of it.
            buffer->Stop();
            buffer->SetCurrentPosition(0);
            void* p1 = nullptr;
            void* p2 = nullptr;
            std::uint32_t n1 = 0, n2 = 0;
            if (com::Succeeded(buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER))) {
                // An entire-buffer lock returns the whole ring in the first part, so clearing p1
                // clears all of it.
                std::memset(p1, 0, n1);
                buffer->Unlock(p1, n1, p2, n2);
            } else {
                ++failures;
            }
        }
    };
    std::vector<std::thread> threads;
    // Seeds 1, 2 and 3 start three workers.
    for (int i = 1; i <= 3; ++i) threads.emplace_back(worker, i);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);

    // Still mixing: a fresh buffer's position moves.
    auto buffer = MakeBuffer(device.Get(), 48000, 2, 16, 48000);
    TFeeder feeder(buffer.Get(), [](std::int64_t, int) { return 0.1f; });
    feeder.Feed();
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::uint32_t play = 0;
    buffer->GetCurrentPosition(&play, nullptr);
    // The buffer started after the workers have stopped must still advance.
    EXPECT_GT(play, 0u);
}

} // namespace
} // namespace tornel::test::sound
