// Two players on the main output under the test clock, the recorder on: the recorded file holds
// what the file device rendered, sample for sample, at the crossfader's left, centre and right.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "RecordingTestSupport.h"
#include "engine/AppSoundDevices.h"
#include "platform/formats/DSHelpers.h"
#include "engine/StreamerPlayer.h"
#include "platform/sound/SoundSystem.h"
#include "recording/RecorderObject.h"
#include "streams/StreamerCalls.h"
#include "tests/support/TestFolders.h"

namespace tornel::recording {
namespace {

namespace fs = std::filesystem;
// The render device, the recorder and both songs share this rate, so nothing is resampled between
// what is played and what is recorded, and the exact comparison of samples further down can hold.
constexpr std::uint32_t kRate = 44100;
// 44100 / 50 = 882 frames per pass; the 60 passes of the test make 52920 frames, about 1.2 s,
// enough for the check that asks for a full second (kRate frames) in both streams.
constexpr std::uint32_t kTickFrames = kRate / 50; // one 20 ms fill pass

// A stereo tone song (amplitude 0.3, so two decks never clip) written as a WAV file.
std::string ToneSong(const std::string& name, double hz, double seconds)
{
    // Two seconds give 88200 frames, longer than the 60 passes, so neither deck runs out while the
    // test listens.
    const auto frames = static_cast<std::uint32_t>(seconds * kRate);
    std::vector<unsigned char> out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    for (const char* id : {"RIFF"}) out.insert(out.end(), id, id + 4);
    // The RIFF size counts everything after itself: 4 bytes of "WAVE", 8 + 16 for the fmt chunk
    // and 8 for the data chunk header, hence 36, plus 4 bytes a frame; for 88200 frames that is
    // 352836.
    u32(36 + frames * 4);
    for (const char* id : {"WAVE", "fmt "}) out.insert(out.end(), id, id + 4);
    // A 16-byte fmt body: plain PCM, two channels, the byte rate as rate times 4 and a block of 4
    // bytes for 16-bit stereo.
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // 0.3 * 32767 is about 9830, so even both decks at full level sum to about 19660 and stay
        // clear of the 16-bit limit; saturation would break the exact match.
        const auto v = static_cast<std::int16_t>(std::lround(0.3 * 32767 * std::sin(2 * M_PI * hz * i / kRate)));
        u16(static_cast<std::uint16_t>(v));
        // The right channel is the negated left, so a swap of the two channels would show up in
        // the comparison.
        u16(static_cast<std::uint16_t>(-v));
    }
    const fs::path path = tornel::test::MakeTempFolder("songs") / name;
    tornel::test::WriteFile(path, out);
    return path.string();
}

struct TCrossfaderCase
{
    const char* name;
    std::int32_t level1, level2; // the decks' crossfade levels, percent
};

class MainOutput : public ::testing::TestWithParam<TCrossfaderCase>
{
};

// One crossfader position per instance: the levels go into the decks' main volume, and the file
// the recorder writes must equal the device's render of the same passes.
TEST_P(MainOutput, TheRecordingIsWhatTheMainOutputRendered)
{
    const TCrossfaderCase& c = GetParam();
    // The sound system renders into a WAV file on a test clock, so time moves only when the test
    // calls Advance and the render is collected sample by sample.
    platform::sound::TClockedOptions options;
    options.path = (tornel::test::MakeTempFolder("render") / "out.wav").string();
    options.channels = 2;
    options.rate = kRate;
    options.testClock = true;
    auto system = std::make_shared<platform::sound::TSoundSystem>(platform::sound::MakeWavBackend(options));
    // Installed as the default so that code looking up the default system finds this one; both the
    // default and the app devices are cleared again at the end of the test.
    platform::sound::TSoundSystem::SetDefault(system);
    // App sound devices are cleared before the test so the recorder and decks see only the channel
    // built here.
    engine::SetAppSoundDevices(nullptr);
    {
        // The inner scope destroys the device, decks and recorder before the default sound system
        // is cleared below.
        com::TComPtr<platform::sound::IDirectSound8> device;
        ASSERT_EQ(system->Create(nullptr, device.Put()), com::S_OK);
        auto main = engine::MakeDirectSoundChannel(com::TComPtr<platform::sound::IDirectSound>(device), 0, 1);
        auto set = engine::MakeDirectSoundSet({main});

        const fs::path folder = tornel::test::MakeTempFolder("mix");
        TRecorderObjectOptions recorderOptions;
        recorderOptions.fileName = (folder / "Mix.wav").string();
        recorderOptions.bufferMs = 200;
        recorderOptions.format = [] { return 0; };
        // The recorder's player then pulls only when the loop calls its TimerTick, in step with
        // the test clock.
        recorderOptions.externalTick = true;
        // With settings ignored for the device, the channel given by SetDevice is the one
        // recorded.
        recorderOptions.deviceFromSettings = false;
        std::vector<std::string> messages;
        recorderOptions.showMessage = [&](const std::string& text) { messages.push_back(text); };
        auto recorderRef = foundation::NewObject<TRecorderObject>(recorderOptions);
    TRecorderObject& recorder = *recorderRef;
        recorder.SetDevice(main);
        recorder.Record();
        // Index 1 is the recording state; on failure the first message the recorder showed is
        // printed.
        ASSERT_EQ(recorder.RecordIndex(), 1) << (messages.empty() ? "" : messages[0]);

        engine::TStreamerPlayer deck1(0), deck2(1);
        const std::string songs[] = {ToneSong("a.wav", 441, 2.0), ToneSong("b.wav", 630, 2.0)};
        engine::TStreamerPlayer* decks[] = {&deck1, &deck2};
        const std::int32_t levels[] = {c.level1, c.level2};
        for (int d = 0; d < 2; ++d) {
            decks[d]->SetExternalTick(true);
            decks[d]->SetSoundSet(set);
            // Routing the decks through the recorder's mixer is what lets it tap their buffers.
            decks[d]->SetMixer(&*recorder.GetMixer());
            auto song = streams::OpenSongForPlayback(songs[d]);
            decks[d]->Load(song.Get());
            // Main volume 100 times the crossfade level, as the deck logic applies it.
            decks[d]->SetChannelVolume(0, engine::PercentToAttenuation(100 * levels[d] / 100));
        }
        deck1.Play();
        deck2.Play();
        std::vector<float> render;
        auto* clock = system->TestClock();
        // Each pass: the decks fill, the recorder pulls what is available, then the clock renders
        // one pass of kTickFrames into render.
        for (int tick = 0; tick < 60; ++tick) {
            deck1.TimerTick();
            deck2.TimerTick();
            recorder.Player().TimerTick();
            clock->Advance(kTickFrames, &render);
        }
        // A second Record ends the take so the file is complete before it is read.
        recorder.Record();
        const std::string file = recorder.Player().FileName();
        EXPECT_TRUE(messages.empty()) << messages[0];

        const auto recorded = test::ReadSamples(file);
        // Only the frames both streams hold are compared; the sizes count samples, two per frame.
        const std::size_t frames = std::min(recorded.size(), render.size()) / 2;
        ASSERT_GE(frames, std::size_t(kRate)) << "a second of sound in both";
        double energy = 0;
        for (std::size_t i = 0; i < 2 * frames; ++i) {
            // The render is in floats on a ±1 scale; times 32768 it must equal the recorded 16-bit
            // value exactly, not just nearly.
            ASSERT_EQ(float(recorded[i]), render[i] * 32768.0f) << "sample " << i;
            energy += double(recorded[i]) * recorded[i];
        }
        EXPECT_GT(energy, 0.0) << "something was heard";
    }
    engine::SetAppSoundDevices(nullptr);
    platform::sound::TSoundSystem::SetDefault(nullptr);
}

// The name function makes the three instances Left, Centre and Right in the test output.
INSTANTIATE_TEST_SUITE_P(Crossfader, MainOutput,
                         ::testing::Values(TCrossfaderCase{"Left", 100, 0}, TCrossfaderCase{"Centre", 100, 100},
                                           TCrossfaderCase{"Right", 0, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tornel::recording
