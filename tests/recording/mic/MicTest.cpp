// The microphone heard through the file sound device, fed by the file capture device; the
// capture ring under overflow; capture started and stopped over and over; the mixer-line
// arithmetic.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "settings/Settings.h"
#include "engine/AppSoundDevices.h"
#include "platform/formats/DSHelpers.h"
#include "engine/SoundChannels.h"
#include "effects/EffectObject.h"
#include "platform/capture/Capture.h"
#include "platform/registry/VRegistry.h"
#include "platform/sound/SoundSystem.h"
#include "recording/Microphone.h"
#include "tests/foundation/TestObjects.h"
#include "tests/recording/mic/MicTestKit.h"
#include "tests/support/TestFolders.h"

namespace tornel::recording::test {
namespace {

using namespace std::chrono_literals;
using platform::capture::CaptureTestClockOf;
using platform::capture::ICaptureBackend;
using platform::capture::MakeNullCaptureBackend;
using platform::capture::MakeWavCaptureBackend;
using platform::capture::TCaptureOptions;

constexpr std::uint32_t kRate = 44100;
// 882 frames per tick.
constexpr std::uint32_t kTickFrames = kRate / 50; // 20 ms

// Waits until the capture thread has handed on every whole buffer captured so far.
void WaitDelivered(TWaveRecorder& capture)
{
    ASSERT_TRUE(capture.AwaitDelivery()) << "the capture thread did not deliver";
}

std::shared_ptr<ICaptureBackend> FileCapture(const std::filesystem::path& path)
{
    // With the test clock, the file capture advances only when the test advances its clock.
    // Turning loop off stops the file from being replayed.
    TCaptureOptions options;
    options.path = path.string();
    options.testClock = true;
    options.loop = false;
    return MakeWavCaptureBackend(options);
}

// A test-clocked output device of one stereo pair at 44100 Hz, and the microphone on it.
class MicOnFile : public ::testing::Test
{
protected:
    // The output device renders to a WAV file on a test clock, so the test decides when each 20 ms
    // of output is produced and can collect what was rendered.
    void SetUp() override
    {
        platform::sound::TClockedOptions options;
        options.path = (tornel::test::MakeTempFolder("out") / "out.wav").string();
        options.channels = 2;
        options.rate = kRate;
        options.testClock = true;
        m_system = std::make_shared<platform::sound::TSoundSystem>(platform::sound::MakeWavBackend(options));
        // The system is made the default before the device is created from it, and the app device
        // set is cleared so that no earlier test's devices remain.
        platform::sound::TSoundSystem::SetDefault(m_system);
        engine::SetAppSoundDevices(nullptr);
        com::TComPtr<platform::sound::IDirectSound8> device;
        ASSERT_EQ(m_system->Create(nullptr, device.Put()), com::S_OK);
        m_set = engine::MakeDirectSoundSet(
            {engine::MakeDirectSoundChannel(com::TComPtr<platform::sound::IDirectSound>(device), 0, 1)});
    }
    // The microphone goes before the channel set it plays into, and the globals are cleared last
    // so that the next test starts from nothing.
    void TearDown() override
    {
        m_mic.Reset();
        m_set.Reset();
        engine::SetAppSoundDevices(nullptr);
        platform::sound::TSoundSystem::SetDefault(nullptr);
    }

    // The capture backend is kept so that Run can reach its test clock. The external tick leaves
    // TimerTick to Run instead of a timer.
    void MakeMic(std::shared_ptr<ICaptureBackend> capture, std::uint32_t latencyMs)
    {
        m_capture = capture;
        TMicSettings settings;
        settings.latencyMs = latencyMs;
        settings.useDirectMode = false;
        auto player = std::make_unique<TMicPlayer>(m_set, settings, capture);
        player->SetExternalTick(true);
        m_mic = foundation::NewObject<TMicObject>(std::move(player));
    }

    // Binds name to a fresh element.
    com::TComPtr<foundation::test::TFullElement> Bound(const std::string& name)
    {
        auto element = foundation::NewObject<foundation::test::TFullElement>();
        EXPECT_TRUE(m_mic->Bind(name, element->AsUnknown())) << name;
        return element;
    }

    // Captures, fills and renders ticks of 20 ms; appends the left channel of what was heard.
    void Run(int ticks, std::vector<double>& left)
    {
        auto* captureClock = CaptureTestClockOf(*m_capture);
        auto* outputClock = m_system->TestClock();
        TMicPlayer& player = *m_mic->GetMicPlayer();
        std::vector<float> render;
        for (int t = 0; t < ticks; ++t) {
            captureClock->Advance(kTickFrames);
            WaitDelivered(*player.Capture());
            player.TimerTick();
            render.clear();
            outputClock->Advance(kTickFrames, &render);
            for (std::size_t i = 0; i < render.size(); i += 2) left.push_back(render[i]);
        }
    }

    std::shared_ptr<platform::sound::TSoundSystem> m_system;
    com::TComPtr<engine::IDirectSoundSet> m_set;
    std::shared_ptr<ICaptureBackend> m_capture;
    com::TComPtr<TMicObject> m_mic;
};

TEST_F(MicOnFile, TheToneIsHeardAtTheVolumeAndThroughTheEffectWithTheSetLatency)
{
    // Half a second of silence, then a 440 Hz tone.
    constexpr std::uint32_t kOnset = kRate / 2;
    const auto file = tornel::test::MakeTempFolder("in") / "tone.wav";
    WriteStereoWav(file, kRate * 8, [](std::uint32_t n, int) -> std::int16_t {
        if (n < kOnset) return 0;
        return static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * std::numbers::pi * 440.0 * (n - kOnset) / kRate)));
    });
    constexpr std::uint32_t kLatencyMs = 50;
    MakeMic(FileCapture(file), kLatencyMs);
    TMicPlayer& player = *m_mic->GetMicPlayer();
    ASSERT_TRUE(player.Capture()) << player.CaptureError();
    // 50 ms at 44100 Hz is 2205 frames of 4 bytes, or 8820 bytes.
    EXPECT_EQ(player.Capture()->BufferBytes(), 8820u);

    auto volume = Bound("Volume");
    double full = 100;
    // positionChange takes its value by reference, so the value is passed through a named
    // variable.
    volume->positionChange(full);
    EXPECT_EQ(volume->positionGetter(), 100.0);
    auto play = Bound("Play");
    auto viewPlay = Bound("ViewPlay");
    EXPECT_EQ(viewPlay->indexGetter(), 0);
    play->press();
    // The ViewPlay index follows the play state, going from 0 to 1 on the first press.
    EXPECT_EQ(viewPlay->indexGetter(), 1);

    std::vector<double> heard;
    // 75 ticks of 882 frames render 66150 frames.
    Run(75, heard); // 1.5 s
    // The onset of the tone: the delay from capture to output.
    std::size_t onset = 0;
    while (onset < heard.size() && std::abs(heard[onset]) < 0.02) ++onset;
    ASSERT_LT(onset, heard.size()) << "the tone is heard";
    // The tone starts at input frame 22050, so an onset at output frame 24255 would mean a delay
    // of 50 ms.
    const double delayMs = (double(onset) - kOnset) * 1000.0 / kRate;
    const double blockMs = kLatencyMs;
    // The latency setting, within one capture buffer.
    EXPECT_NEAR(delayMs, kLatencyMs, blockMs) << "delay " << delayMs << " ms";
    RecordProperty("DelayMs", std::to_string(delayMs));

    const std::vector<double> loud(heard.end() - kRate / 2, heard.end());
    const double level = Rms(loud);
    // A peak of 16000/32768, about 0.488, has a sine RMS of about 0.345.
    EXPECT_NEAR(level, 16000.0 / 32768 / std::sqrt(2.0), 0.02);
    // The 440 Hz power must be at least 100 times the power at 500 Hz, so what is heard is the
    // tone and not broadband noise.
    EXPECT_GT(PowerAt(loud, kRate, 440), 100 * PowerAt(loud, kRate, 500));

    // Half the volume by name: 6 dB less.
    double half = 50;
    volume->positionChange(half);
    heard.clear();
    Run(50, heard);
    const double quieter = Rms(std::vector<double>(heard.end() - kRate / 2, heard.end()));
    // PercentToAttenuation(50) is compared after dividing by 100, so it is taken in hundredths of
    // a decibel. The measured change in level must match it within 0.3 dB.
    EXPECT_NEAR(20 * std::log10(quieter / level), engine::PercentToAttenuation(50) / 100.0, 0.3);

    // Distortion on button 1: harmonics of the tone appear.
    settings::SetFxButton(1, "Distortion");
    auto flash = Bound("Flash1");
    EXPECT_FALSE(flash->switchGetter());
    // The clean reference is the last half second of the half-volume run, taken before the effect
    // is switched on.
    const std::vector<double> clean(heard.end() - kRate / 2, heard.end());
    flash->command();
    EXPECT_TRUE(flash->switchGetter());
    heard.clear();
    Run(50, heard);
    const std::vector<double> distorted(heard.end() - kRate / 2, heard.end());
    // 1320 Hz is the third harmonic of 440 Hz. Its share of the power must grow by more than 20 dB
    // with distortion on.
    const double cleanHarmonic = PowerAt(clean, kRate, 1320) / PowerAt(clean, kRate, 440);
    const double distortedHarmonic = PowerAt(distorted, kRate, 1320) / PowerAt(distorted, kRate, 440);
    EXPECT_GT(10 * std::log10(distortedHarmonic / cleanHarmonic), 20.0);

    // Off by name: silence follows.
    play->press();
    EXPECT_EQ(viewPlay->indexGetter(), 0);
    heard.clear();
    Run(10, heard);
    // Only the last tick of 882 frames is measured, which leaves the first ticks for the output to
    // fade out.
    EXPECT_LT(Rms(std::vector<double>(heard.end() - kTickFrames, heard.end())), 1e-4);
}

TEST_F(MicOnFile, EffectsAreChildrenByExactNameAndButtonsFollowTheSettings)
{
    MakeMic(MakeNullCaptureBackend({}), 50);
    settings::SetFxButton(1, "Flanger");
    std::vector<std::string> names;
    // Effect names come back in this fixed order.
    m_mic->GetEffectNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Gargle", "Flanger", "GraphicEq", "Reverb", "Echo", "Distortion",
                                               "Compressor", "Chorus"}));
    com::TComPtr<foundation::ISkinObject> child;
    EXPECT_TRUE(m_mic->GetChild("Reverb", child));
    // Child lookup is case-sensitive: "reverb" does not find "Reverb".
    EXPECT_FALSE(m_mic->GetChild("reverb", child));
    // Button 3 defaults to "Scratch", which the microphone does not have.
    EXPECT_FALSE(m_mic->IsEffectOn(3));
    m_mic->ToggleEffect(3);
    // Toggling a button whose effect the microphone lacks inserts nothing into the host.
    EXPECT_EQ(m_mic->GetMicPlayer()->EffectHost()->Count(), 0u);
    m_mic->ToggleEffect(1); // Flanger
    EXPECT_TRUE(m_mic->IsEffectOn(1));
    EXPECT_EQ(m_mic->GetMicPlayer()->EffectHost()->Count(), 1u);
    std::vector<std::string> views;
    // The view toggle reports each view name through the callback, so the test can see which view
    // a button opens.
    m_mic->SetViewToggle([&](const std::string& view, bool) { views.push_back(view); });
    m_mic->ToggleEffectView(2);
    EXPECT_EQ(views, std::vector<std::string>{"ReverbMicView"});
    // The effect objects leave the host before it goes: no crash at the end with one on.

    // Display ticks announce "ViewPlay" when it changed, once.
    auto observer = foundation::NewObject<foundation::test::TRecordingObserver>("skin");
    m_mic->Attach(0, observer->AsObserver());
    // The first display tick announces nothing because ViewPlay has not changed. After TogglePlay,
    // two ticks still announce it only once.
    m_mic->Update(TMicObject::kTickCode, nullptr, nullptr);
    EXPECT_TRUE(observer->properties.empty());
    m_mic->TogglePlay();
    m_mic->Update(TMicObject::kTickCode, nullptr, nullptr);
    m_mic->Update(TMicObject::kTickCode, nullptr, nullptr);
    EXPECT_EQ(observer->properties, std::vector<std::string>{"ViewPlay"});
    m_mic->DetachAll(observer->AsObserver());

    // An effect that a skin element still holds outlives the microphone harmlessly.
    com::TComPtr<foundation::ISkinObject> flanger;
    ASSERT_TRUE(m_mic->GetChild("Flanger", flanger));
    auto enabled = foundation::NewObject<foundation::test::TFullElement>();
    ASSERT_TRUE(flanger->Bind("Enabled", enabled->AsUnknown()));
    EXPECT_TRUE(enabled->switchGetter());
    // Releasing the microphone turns the held effect's Enabled switch off.
    m_mic.Reset();
    EXPECT_FALSE(enabled->switchGetter());
    // With no host left, switching sets the flag and inserts nothing anywhere.
    enabled->command();
    enabled->command();
    EXPECT_FALSE(enabled->switchGetter());
}

// The microphone's effects are the decks' effect objects: a named preset is saved under
// Effects\Mic\<effect> and brings its parameters back.
TEST_F(MicOnFile, AMicPresetIsSavedAndLoaded)
{
    MakeMic(MakeNullCaptureBackend({}), 50);
    com::TComPtr<foundation::ISkinObject> child;
    ASSERT_TRUE(m_mic->GetChild("Echo", child));
    auto* echo = static_cast<effects::TEffectObject*>(child.Get());
    auto feedback = foundation::NewObject<foundation::test::TFullElement>();
    ASSERT_TRUE(echo->Bind("Feedback", feedback->AsUnknown()));
    double set = 37.5;
    feedback->positionChange(set);
    ASSERT_TRUE(echo->Presets());
    echo->Presets()->SaveAs("Hall");
    // The preset is stored as a binary value named Hall under the key EffectPresetKey gives for
    // Mic and Echo.
    EXPECT_TRUE(platform::UserRegistry().ReadBinary(settings::EffectPresetKey("Mic", "Echo") + "\\Hall"));
    double other = 80;
    feedback->positionChange(other);
    EXPECT_EQ(feedback->positionGetter(), 80);
    ASSERT_TRUE(echo->Presets()->LoadByName("Hall"));
    // Refresh is called after loading, before the bound element is read back.
    echo->Refresh();
    EXPECT_EQ(feedback->positionGetter(), 37.5);
}

TEST_F(MicOnFile, ADisabledMicrophoneStaysSilent)
{
    TMicSettings settings;
    settings.enabled = false;
    settings.useDirectMode = false;
    // When the microphone is disabled, no capture is opened, SetPlaying(true) has no effect and
    // the player stays stopped.
    auto player = std::make_unique<TMicPlayer>(m_set, settings, MakeNullCaptureBackend({}));
    EXPECT_EQ(player->Capture(), nullptr);
    player->SetPlaying(true);
    EXPECT_FALSE(player->Playing());
    EXPECT_EQ(player->State(), engine::psStopped);
}

// Left counts frames, right is its complement: a swap or a torn frame shows at once.
std::int16_t Pattern(std::uint32_t n, int channel)
{
    // For frame 5, left is 5 and right is ~5, which is -6.
    const auto left = static_cast<std::int16_t>(n & 0x7FFF);
    return channel == 0 ? left : static_cast<std::int16_t>(~left);
}

// Every frame must hold a value and its complement. When contiguous is set, each left value must
// be the previous one plus one, wrapping from 32767 to 0.
void ExpectFramesAligned(const std::vector<std::int16_t>& samples, bool contiguous)
{
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        ASSERT_EQ(samples[i + 1], static_cast<std::int16_t>(~samples[i])) << "frame " << i / 2;
        if (contiguous && i >= 2) {
            ASSERT_EQ(samples[i], (samples[i - 2] + 1) & 0x7FFF) << "frame " << i / 2;
        }
    }
}

TEST_F(MicOnFile, AnUnreadCaptureStaysFrameAlignedAndLosesNoBlock)
{
    const auto file = tornel::test::MakeTempFolder("in") / "pattern.wav";
    WriteStereoWav(file, kRate * 12, Pattern);
    // 45 ms is 1984.5 frames: the buffers and the ring round to the same whole frames.
    MakeMic(FileCapture(file), 45);
    TMicPlayer& player = *m_mic->GetMicPlayer();
    TWaveRecorder& capture = *player.Capture();
    EXPECT_EQ(capture.BufferFrames(), 1985u);
    EXPECT_EQ(player.Ring().Size(), 2 * 1985u * 4);

    auto* clock = CaptureTestClockOf(*m_capture);
    // 500 ticks capture 441000 frames, which is 222 whole buffers of 1985 frames (440670 frames);
    // the rest waits for the next buffer.
    for (int t = 0; t < 500; ++t) { // 10 s, nobody reading
        clock->Advance(kTickFrames);
        WaitDelivered(capture);
    }
    EXPECT_EQ(capture.LostFrames(), 0u);
    EXPECT_EQ(capture.DeliveredBlocks(), 500u * kTickFrames / 1985);
    // With nobody reading, the ring must have overwritten older data, while the capture itself
    // loses no frames.
    EXPECT_GT(player.Ring().OverwrittenBytes(), 0u);
    // What is left is the latest buffer, whole frames from its first.
    std::vector<std::int16_t> held(player.Ring().Size() / 2);
    // The held vector is sized for the whole ring, so one Read returns all that is left.
    const std::uint32_t got = player.Ring().Read(reinterpret_cast<std::uint8_t*>(held.data()), player.Ring().Size());
    // One buffer just after an overflow, two after the next one.
    EXPECT_TRUE(got == 1985u * 4 || got == 2 * 1985u * 4) << got;
    held.resize(got / 2);
    ExpectFramesAligned(held, true);
    const std::int16_t lastLeft = held[held.size() - 2];
    // The last frame held must be the last one the capture delivered, so the ring keeps the newest
    // data after an overflow.
    EXPECT_EQ(lastLeft, static_cast<std::int16_t>((capture.DeliveredFrames() - 1) & 0x7FFF));

    // Reading resumes through the player: every frame arrives, in order, none twice.
    const std::uint64_t overwritten = player.Ring().OverwrittenBytes();
    std::vector<std::int16_t> read;
    std::vector<std::int16_t> chunk(kTickFrames * 2);
    engine::TSeekData entries;
    // Each tick reads exactly what the ring holds. The first frame read must follow lastLeft, so
    // nothing is lost or repeated at the point where reading resumes.
    for (int t = 0; t < 100; ++t) {
        clock->Advance(kTickFrames);
        WaitDelivered(capture);
        const std::uint32_t bytes = player.Ring().Filled();
        chunk.resize(bytes / 2);
        ASSERT_EQ(player.Read(chunk.data(), bytes, entries), bytes);
        read.insert(read.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(player.Ring().OverwrittenBytes(), overwritten) << "nothing dropped while read";
    EXPECT_EQ(capture.LostFrames(), 0u);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read[0], static_cast<std::int16_t>((lastLeft + 1) & 0x7FFF));
    ExpectFramesAligned(read, true);
}

TEST(WaveRecorder, StartsStopsAndRestartsAThousandTimes)
{
    auto backend = std::shared_ptr<ICaptureBackend>(MakeNullCaptureBackend({}));
    TWaveRecorder capture;
    capture.SetBufferMs(10);
    capture.SetBackend(backend);
    std::atomic<int> stopped{0};
    capture.SetOnData([](const std::uint8_t*, std::uint32_t bytes) { return bytes; });
    capture.SetOnStopped([&] { ++stopped; });
    // Counting stop callbacks gives 1500. Each even i adds one restart, 500 in all. Each i not
    // divisible by 3 adds one Stop, 666 in all. The 333 captures left running at multiples of 3
    // below 999 are stopped by the next Start, and the final Stop ends the one left by i = 999.
    for (int i = 0; i < 1000; ++i) {
        capture.Start();
        if (i % 2 == 0) capture.Start(); // twice in a row: the first capture ends first
        ASSERT_TRUE(capture.Running());
        if (i % 3 != 0) capture.Stop();
    }
    capture.Stop();
    EXPECT_FALSE(capture.Running());
    EXPECT_EQ(stopped.load(), 1500);
}

TEST(WaveRecorder, TheEnvironmentPicksTheFileInputWhichCapturesInRealTime)
{
    const auto file = tornel::test::MakeTempFolder("in") / "pattern.wav";
    WriteStereoWav(file, kRate, Pattern);
    // Clearing the default makes the next Default() choose again from the environment variable,
    // which here names the wav backend with a file.
    setenv("TORNEL_CAPTURE", ("wav:" + file.string()).c_str(), 1);
    platform::capture::TCaptureSystem::SetDefault(nullptr);
    EXPECT_EQ(platform::capture::TCaptureSystem::Default()->Name(), "wav");
    std::vector<std::int16_t> captured;
    {
        TWaveRecorder capture;
        capture.SetBufferMs(20);
        capture.SetOnData([&](const std::uint8_t* data, std::uint32_t bytes) {
            const auto* samples = reinterpret_cast<const std::int16_t*>(data);
            captured.insert(captured.end(), samples, samples + bytes / 2);
            return bytes;
        });
        capture.Start();
        // There is no test clock here, so the capture runs in real time: the loop waits up to
        // about one second for five 20 ms buffers.
        for (int i = 0; i < 200 && capture.DeliveredBlocks() < 5; ++i) std::this_thread::sleep_for(5ms);
        capture.Stop();
        EXPECT_EQ(capture.LostFrames(), 0u);
    }
    unsetenv("TORNEL_CAPTURE");
    platform::capture::TCaptureSystem::SetDefault(nullptr);
    // Five buffers of 882 frames, two samples each.
    ASSERT_GE(captured.size(), 5u * 882 * 2);
    // The first captured value is 0, so capture started at the first frame of the file.
    EXPECT_EQ(captured[0], 0);
    ExpectFramesAligned(captured, true);

    std::string notice;
    // An unknown name falls back to the null backend, and the notice names what was asked for.
    EXPECT_EQ(platform::capture::TCaptureSystem::Choose("bogus", notice)->Name(), "null");
    EXPECT_NE(notice.find("bogus"), std::string::npos);
}

TEST(WaveRecorder, AFailingDeviceRaisesItsMessageAndLeavesNothingOpen)
{
    TWaveRecorder capture;
    capture.SetBackend(MakeNullCaptureBackend({}));
    // Device 5 is out of range for the null backend, so Start throws an EMultimedia carrying the
    // message. The test then checks that the capture is not running.
    capture.SetDevice(5);
    try {
        capture.Start();
        FAIL() << "no such device";
    } catch (const EMultimedia& error) {
        EXPECT_STREQ(error.what(), "Specified device identifier is out of range.");
    }
    EXPECT_FALSE(capture.Running());
    TCaptureOptions missing;
    // A missing input file also makes Start throw EMultimedia.
    missing.path = "/nonexistent/mic.wav";
    capture.SetBackend(MakeWavCaptureBackend(missing));
    capture.SetDevice(-1);
    EXPECT_THROW(capture.Start(), EMultimedia);
    EXPECT_EQ(MultimediaErrorText(32), "Attempted to open with an unsupported waveform-audio format.");
    EXPECT_EQ(MultimediaErrorText(99), "Multimedia system is busy or out of resources");
}

TEST(BufferMgr, OverflowKeepsTheBytesJustWrittenFromTheirFirstFrame)
{
    // A 40-byte ring with 4-byte frames.
    TBufferMgr ring(40, 4); // 10 frames
    std::vector<std::uint8_t> in(48), out(48);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(ring.Write(in.data(), 24), 24u);
    // 24 + 24 bytes exceed the 40-byte ring, so only the second write is kept, starting at its
    // first frame.
    EXPECT_EQ(ring.Write(in.data() + 24, 24), 24u); // overflow: only these 24 stay
    EXPECT_EQ(ring.Filled(), 24u);
    EXPECT_EQ(ring.Read(out.data(), 48), 24u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 24, in.begin() + 24));
    // Writing 48 bytes into 40 keeps the last 40, bytes 8 to 47. A 7-byte read returns only the
    // one whole frame, which starts with 8.
    EXPECT_EQ(ring.Write(in.data(), 48), 48u); // more than the ring: its last 40 bytes
    EXPECT_EQ(ring.Read(out.data(), 7), 4u);   // whole frames only
    EXPECT_EQ(out[0], 8);
}

TEST(MixerLines, PercentArithmeticRoundsToTheNearest)
{
    struct TCase
    {
        std::int64_t value, numerator, denominator, expected;
    };
    // 50 × 65535 / 100 = 32767.5 rounds to 32768. Halves round away from zero, so 1/2 gives 1 and
    // -1/2 gives -1. 32767 × 100 / 65535 ≈ 49.9992 gives 50, and a zero denominator gives 0.
    const TCase cases[] = {{50, 65535, 100, 32768}, {1, 1, 2, 1}, {-1, 1, 2, -1}, {65535, 100, 65535, 100},
                           {32767, 100, 65535, 50}, {7, 0, 3, 0},   {5, 5, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(MulDiv(c.value, c.numerator, c.denominator), c.expected) << c.value;
}

} // namespace
} // namespace tornel::recording::test
