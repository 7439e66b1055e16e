// tornel-headless run as a user would: scripts written here, audio rendered to a WAV file under
// the test clock and measured.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/Settings.h"
#include "tests/deck/DeckRig.h"
#include "tests/deck/objects/HeadlessRun.h"

namespace tornel::test {
namespace {
TEST(Headless, CrossfaderLevelsAreHeardOnTheCurve)
{
    const std::string a = WriteSong("a.wav", Sine(440, 8.0, 0.3));
    const std::string b = WriteSong("b.wav", Sine(1000, 8.0, 0.3));
    const double positions[] = {0, 40, -100, 100, -25};
    std::string script = "load Player1 " + a + "\nload Player2 " + b +
                         "\nPlayer1.MainVolume = 100\nPlayer2.MainVolume = 100\nPlayer1.Play\nPlayer2.Play\n";
    for (double x : positions) {
        script += "Players.CrossfaderPosition = " + std::to_string(x) + "\nwait 1000\n";
        script += "print Players.CrossfaderPosition\n";
    }
    const auto wav = MakeTempFolder("render") / "out.wav";
    const TRun run = RunHeadless(script, "--sound wav:" + wav.string() + " --clock test");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Players.CrossfaderPosition = 40\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Players.CrossfaderPosition = -100\n"), std::string::npos) << run.out;

    std::uint32_t rate = 0;
    const auto left = ReadLeft(wav, rate);
    ASSERT_GT(rate, 0u);
    ASSERT_GE(left.size(), std::size_t(rate) * 5) << "five seconds rendered";
    // Each second: measure its last half (the level change has settled).
    double full1 = 0, full2 = 0;
    for (std::size_t k = 0; k < std::size(positions); ++k) {
        const std::size_t from = k * rate + rate / 2, to = (k + 1) * rate;
        const double a1 = Amplitude(left, from, to, 440, rate), a2 = Amplitude(left, from, to, 1000, rate);
        if (k == 0) {
            full1 = a1;
            full2 = a2;
            EXPECT_NEAR(a1, 0.3, 0.03) << "a full deck plays at its own level";
            continue;
        }
        const double x = positions[k];
        const double level1 = x >= 0 ? 100 - x : 100, level2 = x < 0 ? 100 + x : 100;
        for (auto [heard, full, level] : {std::tuple{a1, full1, level1}, std::tuple{a2, full2, level2}}) {
            if (level == 0)
                EXPECT_LT(Db(heard / full), -60) << "position " << x;
            else
                EXPECT_NEAR(Db(heard / full), Db(level / 100), 0.2) << "position " << x;
        }
    }
}

TEST(Headless, EffectsSwitchedOnByNameAreHeard)
{
    const std::string a = WriteSong("a.wav", Sine(440, 5.0, 0.3));
    const std::string script = "load Player1 " + a +
                               "\nPlayer1.MainVolume = 100\nPlayer1.Play\nwait 1000\n"
                               "Player1.Distortion.Edge = 80\nPlayer1.Distortion.Enabled\nprint Player1.Distortion.Enabled\nwait 1000\n"
                               "Player1.Distortion.Enabled\nPlayer1.Gargle.Rate = 1\nPlayer1.Gargle.Enabled\nwait 1000\n"
                               "print Player1.Gargle.Rate\nprint Player1.ViewEffectIndicator\n";
    const auto wav = MakeTempFolder("render") / "out.wav";
    const TRun run = RunHeadless(script, "--sound wav:" + wav.string() + " --clock test");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Player1.Distortion.Enabled = true\nPlayer1.Gargle.Rate = 1\nPlayer1.ViewEffectIndicator = true\n");
    std::uint32_t rate = 0;
    const auto left = ReadLeft(wav, rate);
    ASSERT_GE(left.size(), std::size_t(rate) * 3);
    auto thirdHarmonic = [&](std::size_t second) {
        const std::size_t from = second * rate + rate / 2, to = (second + 1) * rate;
        return Amplitude(left, from, to, 1320, rate) / Amplitude(left, from, to, 440, rate);
    };
    EXPECT_LT(thirdHarmonic(0), 0.01) << "the clean sine";
    EXPECT_GT(thirdHarmonic(1), 0.05) << "distortion adds harmonics";
    // Gargle at 10 Hz: the level swings within each 100 ms.
    double low = 1e9, high = 0;
    for (std::size_t w = 2 * rate + rate / 2; w + rate / 200 <= 3 * rate; w += rate / 200) {
        double sum = 0;
        for (std::size_t i = w; i < w + rate / 200; ++i) sum += left[i] * left[i];
        const double rms = std::sqrt(sum / (rate / 200));
        low = std::min(low, rms);
        high = std::max(high, rms);
    }
    EXPECT_GT(high / std::max(low, 1e-9), 3) << "the gargle modulates the level";
    EXPECT_LT(thirdHarmonic(2), 0.05) << "distortion is off again";
}

TEST(Headless, SyncMatchesTheTappedTempo)
{
    const std::string a = WriteSong("a.wav", Sine(440, 8.0, 0.3));
    const std::string b = WriteSong("b.wav", Sine(1000, 8.0, 0.3));
    std::string script = "load Player1 " + a + "\nload Player2 " + b + "\nPlayer1.Play\nPlayer2.Play\n";
    for (int i = 0; i < 5; ++i) script += "Player1.BPMTap\nwait 500\n"; // 120 BPM
    for (int i = 0; i < 5; ++i) script += "Player2.BPMTap\nwait 600\n"; // 100 BPM
    script += "print Player2.ViewBPM\nPlayers.SyncPlayer2\nwait 100\nprint Player1.ViewBPM\nprint Player2.ViewBPM\n";
    const TRun run = RunHeadless(script, "--sound null --clock test");
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<double> values;
    for (std::string line; std::getline(lines, line);) values.push_back(std::stod(line.substr(line.find('=') + 1)));
    ASSERT_EQ(values.size(), 3u) << run.out;
    EXPECT_NEAR(values[0], 100, 0.1);
    EXPECT_NEAR(values[1], 120, 0.1) << "deck 1 is left alone";
    EXPECT_NEAR(values[2], 120, 0.1) << "deck 2 plays at deck 1's tapped tempo";
}

// The recorder on while both decks play: the recording holds what the main output rendered,
// sample for sample, with the crossfader left, centred and right.
TEST(Headless, TheRecordingIsTheMainOutput)
{
    const std::string a = WriteSong("a.wav", Sine(441, 4.0, 0.3));
    const std::string b = WriteSong("b.wav", Sine(630, 4.0, 0.3));
    for (const double position : {-100.0, 0.0, 100.0}) {
        const auto folder = MakeTempFolder("mix");
        settings::SetRecorderFileName((folder / "Mix.wav").string());
        settings::SetRecorderFormat(0);
        const std::string script = "Players.CrossfaderPosition = " + std::to_string(position) +
                                   "\nRecorder.Record\nload Player1 " + a + "\nload Player2 " + b +
                                   "\nPlayer1.MainVolume = 100\nPlayer2.MainVolume = 100\nPlayer1.Play\nPlayer2.Play\n"
                                   "wait 1500\nRecorder.Record\nprint Recorder.Record\n";
        const auto wav = MakeTempFolder("render") / "out.wav";
        // The output at the songs' rate: the device mixes without resampling, as the tap does.
        const TRun run = RunHeadless(script, "--sound wav:" + wav.string() + " --clock test", "TORNEL_SOUND_RATE=44100 ");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Recorder.Record = 0\n");

        std::uint32_t rate = 0, recordedRate = 0;
        std::uint16_t channels = 0, recordedChannels = 0;
        const auto render = ReadSamples(wav, rate, channels);
        const auto recorded = ReadSamples(folder / "Mix.wav", recordedRate, recordedChannels);
        ASSERT_EQ(recordedRate, rate);
        ASSERT_EQ(recordedChannels, channels);
        const std::size_t n = std::min(render.size(), recorded.size());
        ASSERT_GE(n, std::size_t(rate) * channels) << "a second of sound in both";
        std::size_t differ = 0;
        double energy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            differ += recorded[i] != render[i];
            energy += recorded[i] * recorded[i];
        }
        EXPECT_EQ(differ, 0u) << "position " << position;
        EXPECT_GT(energy / double(n), 0.01) << "position " << position << ": the decks were heard";
    }
}

// "Mic" joins the driver: switched on, what it captures is heard in the output and recorded.
TEST(Headless, TheMicrophoneIsHeardAndRecorded)
{
    const std::string voice = WriteSong("voice.wav", Sine(1000, 3.0, 0.3));
    const auto folder = MakeTempFolder("mix");
    settings::SetRecorderFileName((folder / "Mix.wav").string());
    settings::SetRecorderFormat(0);
    const std::string script = "Recorder.Record\nMic.Volume = 100\nprint Mic.ViewPlay\nwait 500\nMic.Play\nwait 1500\n"
                               "print Mic.ViewPlay\nMic.Play\nwait 500\nRecorder.Record\n";
    const auto wav = MakeTempFolder("render") / "out.wav";
    const TRun run = RunHeadless(script, "--sound wav:" + wav.string() + " --clock test", "TORNEL_CAPTURE=wav:" + voice + " ");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Mic.ViewPlay = 0\nMic.ViewPlay = 1\n");
    std::uint32_t rate = 0;
    const auto heard = ReadLeft(wav, rate);
    ASSERT_GE(heard.size(), std::size_t(rate) * 2);
    EXPECT_LT(Amplitude(heard, 0, rate / 2, 1000, rate), 0.001) << "silent while off";
    EXPECT_NEAR(Amplitude(heard, rate, 2 * rate, 1000, rate), 0.3, 0.03) << "the voice at its own level";
    // The recording holds what played: it starts with the microphone.
    const auto recorded = ReadLeft(folder / "Mix.wav", rate);
    ASSERT_GE(recorded.size(), std::size_t(rate)) << "a second of the voice";
    EXPECT_NEAR(Amplitude(recorded, rate / 4, rate, 1000, rate), 0.3, 0.03);
}

TEST(Headless, AFailingLineStopsWithItsNumberAndReason)
{
    const struct
    {
        std::string script;
        std::string message;
    } cases[] = {
        {"# fine\nPlayers.CrossfaderPosition = 10\nPlayer1.Nothing\n", "line 3: unknown name \"Player1.Nothing\""},
        {"Mixer.Volume = 1\n", "line 1: unknown object \"Mixer\""},
        {"Players.CrossfaderPosition = loud\n", "line 1: \"Players.CrossfaderPosition\" takes a number"},
        {"\nPlayer1.ViewPlayIndicator\n", "line 2: \"Player1.ViewPlayIndicator\" is not a command"},
        {"Player1.ViewPlayIndicator = 1\n", "line 1: \"Player1.ViewPlayIndicator\" cannot be set"},
        {"load Player1 /no/such/song.wav\n", "line 1: cannot open"},
        {"load Player3 x.wav\n", "line 1: \"Player3\" is not a deck"},
        {"wait soon\n", "line 1: wait takes milliseconds"},
        {"frobnicate the deck\n", "line 1: unknown statement"},
    };
    for (const auto& c : cases) {
        const TRun run = RunHeadless(c.script, "--sound null --clock test");
        EXPECT_EQ(run.status, 1) << c.script;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.script << " -> " << run.err;
    }
    const TRun ok = RunHeadless("press Player1.PitchBendUp\nwait 200\nrelease Player1.PitchBendUp\nwait 2000\nPlayer1.Pitch = 0.5\n"
                                "print Player1.Pitch\nPlayer1.PitchRange\nprint Player1.PitchRange\nprint Player1.ViewPitch\n",
                                "--sound null --clock test");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "Player1.Pitch = 0.5\nPlayer1.PitchRange = 1\nPlayer1.ViewPitch = 12\n");
}

} // namespace
} // namespace tornel::test
