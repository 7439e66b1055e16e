// Direct mode on a real sound server: the test starts its own server with a null source and a
// null sink, and watches the source and the server's modules with pactl. Skipped when no
// server can be started on this machine.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "engine/AppSoundDevices.h"
#include "platform/formats/DSHelpers.h"
#include "engine/SoundChannels.h"
#include "platform/capture/Capture.h"
#include "platform/registry/Folders.h"
#include "platform/sound/SoundSystem.h"
#include "recording/Microphone.h"
#include "tests/foundation/TestObjects.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestFolders.h"

extern char** environ;

namespace tornel::recording::test {
namespace {

using namespace std::chrono_literals;


using tornel::test::Pactl;

bool HasLoopback() { return Pactl("list short modules").find("module-loopback") != std::string::npos; }

// The loopback's playback stream as pactl lists it (empty when there is none).
std::string LoopbackStream()
{
    const std::string all = Pactl("list sink-inputs");
    const auto owner = all.find("tornel.direct");
    if (owner == std::string::npos) return {};
    const auto start = all.rfind("Sink Input #", owner);
    const auto end = all.find("Sink Input #", owner);
    return all.substr(start, end == std::string::npos ? std::string::npos : end - start);
}
bool LoopbackMuted() { return LoopbackStream().find("Mute: yes") != std::string::npos; }
// The loopback stream's first channel in dB.
double LoopbackDb()
{
    const std::string text = LoopbackStream();
    const auto volume = text.find("Volume:");
    const auto db = text.find(" dB", volume);
    const auto slash = text.rfind('/', db);
    if (volume == std::string::npos || db == std::string::npos || slash == std::string::npos) return 999;
    return std::atof(text.substr(slash + 1, db - slash - 1).c_str());
}
int LoopbackIndex()
{
    const std::string text = LoopbackStream();
    return text.empty() ? -1 : std::atoi(text.c_str() + std::strlen("Sink Input #"));
}
bool SourceMuted() { return Pactl("get-source-mute tornel_mic").find("yes") != std::string::npos; }
// The first channel's volume in percent, as pactl prints it.
int SourcePercent()
{
    const std::string text = Pactl("get-source-volume tornel_mic");
    const auto slash = text.find('/');
    const auto percent = text.find('%', slash);
    if (slash == std::string::npos || percent == std::string::npos) return -1;
    return std::atoi(text.substr(slash + 1, percent - slash - 1).c_str());
}

// The test's own server with a null sink "tornel_out" and a null source "tornel_mic".
class PulseMic : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_server = std::make_unique<tornel::test::TPulseServer>(
            std::vector<std::string>{"module-null-sink sink_name=tornel_out rate=44100 channels=2",
                                     "module-null-source source_name=tornel_mic rate=44100 channels=2"},
            std::vector<std::string>{"tornel_out", "tornel_mic"});
        if (!m_server->Ready()) GTEST_SKIP() << "pulseaudio cannot be started here";
    }
    void TearDown() override { m_server.reset(); }

    std::unique_ptr<tornel::test::TPulseServer> m_server;
};

TEST_F(PulseMic, TheLineControlsCheckTheirIndexesAndBoundsAndLeaveTheSourceAlone)
{
    Pactl("set-source-volume tornel_mic 80%");
    TMixer mixer;
    mixer.Open("pulse:tornel_mic");
    TFaderControl fader(mixer, TControlType::Volume, TLineType::Microphone, TLineType::Speakers);
    EXPECT_EQ(fader.Minimum(), 0);
    EXPECT_EQ(fader.Maximum(), 65536);
    EXPECT_EQ(fader.Channels(), 2u);
    fader.SetRaw(0, 0, 1 << 20);
    EXPECT_EQ(fader.GetRaw(0, 0), 65536) << "clamped to the maximum";
    fader.SetPercent(0, 1, 50);
    EXPECT_EQ(fader.GetRaw(0, 1), 32768);
    EXPECT_EQ(fader.GetPercent(0, 1), 50);
    TBooleanControl mute(mixer, TControlType::Mute, TLineType::Microphone, TLineType::Speakers);
    mute.SetValue(0, 0, true);
    EXPECT_TRUE(mute.GetValue(0, 0));
    EXPECT_FALSE(SourceMuted()) << "the desktop's source is not ours to mute";
    EXPECT_EQ(SourcePercent(), 80);
    auto message = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const EMixer& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    EXPECT_EQ(message([&] { mute.GetValue(1, 0); }), "Bad control item");
    EXPECT_EQ(message([&] { mute.GetValue(0, 1); }), "Bad control channel");
    EXPECT_EQ(message([&] { fader.SetRaw(0, 2, 0); }), "Bad control channel");
    EXPECT_EQ(message([&] { TBooleanControl(mixer, TControlType::Mute, TLineType::Microphone, TLineType::Microphone); }),
              "No such mixer line");
    EXPECT_EQ(message([] {
                  TMixer other;
                  other.Open("pulse:no_such_source");
                  TBooleanControl(other, TControlType::Mute, TLineType::Microphone, TLineType::Speakers);
              }),
              "No such mixer line");
}

TEST_F(PulseMic, DirectModePlaysThroughALoopbackWithItsOwnVolumeAndLeavesTheSourceAlone)
{
    Pactl("set-default-source tornel_mic");
    Pactl("set-source-mute tornel_mic 0");
    Pactl("set-source-volume tornel_mic 80%");
    ASSERT_EQ(SourcePercent(), 80);

    std::string error;
    auto capture = std::shared_ptr<platform::capture::ICaptureBackend>(
        platform::capture::MakePulseCaptureBackend(error));
    ASSERT_TRUE(capture) << error;

    // The microphone plays on the server's sink "tornel_out".
    auto output = platform::sound::MakePulseBackend(error);
    ASSERT_TRUE(output) << error;
    auto system = std::make_shared<platform::sound::TSoundSystem>(std::move(output));
    platform::sound::TSoundSystem::SetDefault(system);
    engine::SetAppSoundDevices(nullptr);
    {
        com::TComPtr<platform::sound::IDirectSound8> device;
        const com::GUID sink = system->DeviceGuid("tornel_out");
        ASSERT_EQ(system->Create(&sink, device.Put()), com::S_OK);
        auto set = engine::MakeDirectSoundSet(
            {engine::MakeDirectSoundChannel(com::TComPtr<platform::sound::IDirectSound>(device), 0, 1)});
        TMicSettings settings;
        settings.useDirectMode = true;
        auto player = std::make_unique<TMicPlayer>(set, settings, capture);
        ASSERT_TRUE(player->Capture()) << player->CaptureError();
        ASSERT_TRUE(player->DirectMode()) << player->DirectModeError();
        auto mic = foundation::NewObject<TMicObject>(std::move(player));

        // What direct mode found is on disk while it runs, for the next start after a crash.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(platform::UserConfigFolder()) / "direct-mode.state"));

        // Nothing plays directly while the microphone is off, and the source is as it was.
        EXPECT_FALSE(HasLoopback());
        EXPECT_FALSE(SourceMuted());
        EXPECT_EQ(SourcePercent(), 80);

        auto play = foundation::NewObject<foundation::test::TFullElement>();
        auto volume = foundation::NewObject<foundation::test::TFullElement>();
        ASSERT_TRUE(mic->Bind("Play", play->AsUnknown()));
        ASSERT_TRUE(mic->Bind("Volume", volume->AsUnknown()));
        double half = 50;
        volume->positionChange(half);
        play->press();
        EXPECT_TRUE(HasLoopback());
        EXPECT_NE(Pactl("list short modules").find("sink=tornel_out"), std::string::npos) << "to the microphone's output";
        EXPECT_FALSE(LoopbackMuted());
        EXPECT_NEAR(LoopbackDb(), -6.02, 0.05) << "the loopback's own volume, as loud as the software path's 50 %";
        EXPECT_TRUE(mic->GetMicPlayer()->SoftwarePathMuted()) << "heard once, through the direct path";
        // The server's source is captured meanwhile, buffer after buffer.
        TWaveRecorder& capturing = *mic->GetMicPlayer()->Capture();
        for (int i = 0; i < 150 && capturing.DeliveredBlocks() < 3; ++i) std::this_thread::sleep_for(20ms);
        EXPECT_GE(capturing.DeliveredBlocks(), 3u);
        EXPECT_EQ(capturing.LostFrames(), 0u);
        double most = 90;
        volume->positionChange(most);
        EXPECT_NEAR(LoopbackDb(), -0.92, 0.05);
        EXPECT_EQ(SourcePercent(), 80);

        // The loopback's volume turned on the desktop: the software path and "Volume" follow,
        // announced at the next display tick.
        auto observer = foundation::NewObject<foundation::test::TRecordingObserver>("skin");
        mic->Attach(0, observer->AsObserver());
        Pactl("set-sink-input-volume " + std::to_string(LoopbackIndex()) + " 41285"); // a quarter of the amplitude
        for (int i = 0; i < 100 && mic->GetMicPlayer()->Volume() != engine::PercentToAttenuation(25); ++i)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(mic->GetMicPlayer()->Volume(), engine::PercentToAttenuation(25));
        mic->Update(TMicObject::kTickCode, nullptr, nullptr);
        EXPECT_EQ(volume->positionGetter(), 25);
        EXPECT_NE(std::find(observer->properties.begin(), observer->properties.end(), "Volume"), observer->properties.end());
        mic->DetachAll(observer->AsObserver());

        // An effect takes the voice through the software path: the loopback falls silent.
        com::TComPtr<foundation::ISkinObject> flanger;
        ASSERT_TRUE(mic->GetChild("Flanger", flanger));
        auto enabled = foundation::NewObject<foundation::test::TFullElement>();
        ASSERT_TRUE(flanger->Bind("Enabled", enabled->AsUnknown()));
        enabled->command();
        EXPECT_FALSE(mic->GetMicPlayer()->SoftwarePathMuted());
        EXPECT_FALSE(HasLoopback());
        enabled->command();
        EXPECT_TRUE(mic->GetMicPlayer()->SoftwarePathMuted());
        EXPECT_TRUE(HasLoopback());

        play->press();
        EXPECT_FALSE(HasLoopback());
        EXPECT_FALSE(mic->GetMicPlayer()->SoftwarePathMuted());
    }
    // Quitting leaves the source as it was found, no loopback and no state behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(platform::UserConfigFolder()) / "direct-mode.state"));
    EXPECT_FALSE(SourceMuted());
    EXPECT_EQ(SourcePercent(), 80);
    EXPECT_FALSE(HasLoopback());
    engine::SetAppSoundDevices(nullptr);
    platform::sound::TSoundSystem::SetDefault(nullptr);
}

} // namespace
} // namespace tornel::recording::test
