// tornel-headless run as a user would: scripts written here, audio rendered to a WAV file under
// the test clock and measured.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "settings/Settings.h"
#include "tests/deck/DeckRig.h"
#include "tests/deck/objects/SongWalk.h"
#include "tests/support/HeadlessRun.h"
#include "tools/songgen/SongSynth.h"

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

// Two generated songs at 120 and 128 BPM, one on each side of the stereo picture: the decks show
// their tempos without a tap, sync brings deck 2 to 120, and from then on every kick of deck 1
// has deck 2's kick with it in the rendered output, within 5 ms over 30 s. Deck 2 plays with key
// lock (the default: its tempo is a time stretch, which places each attack where the new tempo
// wants it) and without (its pitch is a resampling).
TEST(Headless, DetectedTempoAndBeatSyncLineTheKicksUp)
{
    auto song = [](double bpm, std::uint64_t seed, int silentSide) {
        tornel::tools::TSongSettings s;
        s.tempoBpm = bpm;
        s.seed = seed;
        s.lengthSeconds = 50;
        std::vector<std::int16_t> samples = tornel::tools::RenderSong(s);
        for (std::size_t i = silentSide; i < samples.size(); i += 2) samples[i] = 0;
        const auto path = MakeTempFolder("songs") / (std::to_string(int(bpm)) + ".wav");
        std::string error;
        EXPECT_TRUE(tornel::tools::WriteWav(path.string(), samples, s.rate, error)) << error;
        return path.string();
    };
    const std::string a = song(120, 3, 1), b = song(128, 5, 0);
    for (const bool keyLock : {true, false}) {
        SCOPED_TRACE(keyLock ? "key lock on" : "key lock off");
        const std::string script = "load Player1 " + a + "\nload Player2 " + b +
                                   "\nPlayer1.MainVolume = 100\nPlayer2.MainVolume = 100\n"
                                   "Player1.BPMDisplay\nPlayer2.BPMDisplay\n"
                                   "print Player1.ViewBPM\nprint Player2.ViewBPM\nprint Player2.ViewAutoBPMIndicator\n"
                                   "print Player2.ViewKeyIndicator\n" +
                                   std::string(keyLock ? "" : "Player2.UseTempo\nprint Player2.ViewKeyIndicator\n") +
                                   "Player1.Play\nwait 1370\nPlayer2.Play\nwait 1630\n"
                                   "Players.SyncPlayer2\nwait 100\nprint Player1.ViewBPM\nprint Player2.ViewBPM\nwait 32000\n";
        const auto wav = MakeTempFolder("render") / "sync.wav";
        const TRun run = RunHeadless(script, "--sound wav:" + wav.string() + " --clock test");
        ASSERT_EQ(run.status, 0) << run.err;
        std::istringstream lines(run.out);
        std::vector<double> values;
        for (std::string line; std::getline(lines, line);) {
            const std::string value = line.substr(line.find('=') + 2);
            values.push_back(value == "true" ? 1 : value == "false" ? 0 : std::stod(value));
        }
        ASSERT_EQ(values.size(), keyLock ? 6u : 7u) << run.out;
        EXPECT_NEAR(values[0], 120, 0.5) << "deck 1's tempo, detected";
        EXPECT_NEAR(values[1], 128, 0.5) << "deck 2's tempo, detected";
        EXPECT_EQ(values[2], 1) << "the automatic tempo is on";
        EXPECT_EQ(values[3], 1) << "key lock is on by default";
        if (!keyLock) {
            EXPECT_EQ(values[4], 0) << "key lock is off";
        }
        const std::size_t after = keyLock ? 4 : 5;
        EXPECT_NEAR(values[after], 120, 0.1) << "deck 1 is left alone";
        EXPECT_NEAR(values[after + 1], values[after], 0.1) << "deck 2 plays at deck 1's tempo";

        // 30 s from one second after the sync.
        const TKickPairs pairs = PairKicks(wav, 4.1, 34.1, 0.005);
        EXPECT_GE(pairs.checked, 55) << "deck 1's kicks were heard";
        EXPECT_EQ(pairs.matched, pairs.checked) << "the worst pair is " << pairs.worst * 1000 << " ms apart";
        std::printf("key lock %s: %d kicks, the worst pair %.1f ms apart\n", keyLock ? "on" : "off", pairs.checked,
                    pairs.worst * 1000);
    }
}

// The deck shows the song's key once it is analysed: with key lock the key stays whatever the
// pitch; without it +6 % sounds a semitone up and -6 % one down; a key change of +2 shows two
// semitones up until KeyReset.
TEST(Headless, TheDeckShowsTheKeyAndFollowsThePitchWithoutKeyLock)
{
    tornel::tools::TSongSettings s;
    s.tempoBpm = 124;
    s.keyRoot = 2; // D major
    s.minor = false;
    s.seed = 3;
    s.lengthSeconds = 90;
    const auto path = MakeTempFolder("songs") / "key.wav";
    std::string error;
    ASSERT_TRUE(tornel::tools::WriteWav(path.string(), tornel::tools::RenderSong(s), s.rate, error)) << error;
    const std::string script = "load Player1 " + path.string() +
                               "\nwait 3000\nprint Player1.ViewKey\nPlayer1.Pitch = 0.5\nwait 100\nprint Player1.ViewPitch\n"
                               "print Player1.ViewKey\nPlayer1.UseTempo\nwait 100\nprint Player1.ViewKey\n"
                               "Player1.Pitch = -0.5\nwait 100\nprint Player1.ViewKey\nPlayer1.Pitch = 0.1\nwait 100\n"
                               "print Player1.ViewKey\nPlayer1.KeyUp\nPlayer1.KeyUp\nwait 100\nprint Player1.ViewKey\n"
                               "Player1.KeyReset\nwait 100\nprint Player1.ViewKey\n";
    const TRun run = RunHeadless(script, "--sound null --clock test");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Player1.ViewKey = D major\nPlayer1.ViewPitch = 6\nPlayer1.ViewKey = D major\n"
                       "Player1.ViewKey = Eb major\nPlayer1.ViewKey = C# major\nPlayer1.ViewKey = D major\n"
                       "Player1.ViewKey = E major\nPlayer1.ViewKey = D major\n");
}

// The strongest tone between lowHz and highHz in x[from, from + n): a scan of the DFT in 0.5 Hz
// steps, then 0.01 Hz steps around the best.
double ToneHz(const std::vector<double>& x, std::size_t from, std::size_t n, std::uint32_t rate, double lowHz, double highHz)
{
    auto power = [&](double hz) {
        double re = 0, im = 0;
        const double w = 2 * M_PI * hz / rate;
        for (std::size_t i = 0; i < n; ++i) {
            re += x[from + i] * std::cos(w * double(i));
            im += x[from + i] * std::sin(w * double(i));
        }
        return re * re + im * im;
    };
    double best = lowHz, bestPower = -1;
    for (double hz = lowHz; hz <= highHz; hz += 0.5)
        if (const double p = power(hz); p > bestPower) bestPower = p, best = hz;
    const double centre = best;
    for (double hz = centre - 0.5; hz <= centre + 0.5; hz += 0.01)
        if (const double p = power(hz); p > bestPower) bestPower = p, best = hz;
    return best;
}

// A key change of +2 plays the song two semitones up (2^(2/12) = 1.1225 times its pitch) at its
// own tempo: measured on the rendered file, a 440 Hz tone comes out at 493.9 Hz and the kicks
// every 0.5 s stay 0.5 s apart. KeyReset brings the key back.
TEST(Headless, AKeyChangeMovesThePitchAndKeepsTheTempo)
{
    constexpr std::uint32_t rate = 44100;
    std::vector<std::int16_t> samples(std::size_t(rate) * 30 * 2);
    for (std::size_t i = 0; i < samples.size() / 2; ++i) {
        const double t = double(i) / rate, sinceKick = std::fmod(t, 0.5);
        double v = 0.25 * std::sin(2 * M_PI * 440 * t);
        if (sinceKick < 0.08) v += 0.6 * std::sin(2 * M_PI * 60 * sinceKick) * std::exp(-sinceKick * 40);
        samples[2 * i] = samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(v * 32767));
    }
    const auto path = MakeTempFolder("songs") / "tone.wav";
    std::string error;
    ASSERT_TRUE(tornel::tools::WriteWav(path.string(), samples, rate, error)) << error;
    const auto wav = MakeTempFolder("render") / "key.wav";
    const TRun run = RunHeadless("load Player1 " + path.string() +
                                     "\nPlayer1.MainVolume = 100\nPlayer1.KeyUp\nPlayer1.KeyUp\nprint Player1.ViewKeyShift\n"
                                     "Player1.Play\nwait 16000\nPlayer1.KeyReset\nprint Player1.ViewKeyShift\n",
                                 "--sound wav:" + wav.string() + " --clock test");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Player1.ViewKeyShift = 2\nPlayer1.ViewKeyShift = 0\n");
    std::uint32_t outRate = 0;
    std::uint16_t channels = 0;
    const auto rendered = ReadSamples(wav, outRate, channels);
    ASSERT_EQ(channels, 2);
    std::vector<double> left;
    for (std::size_t i = 0; i < rendered.size(); i += 2) left.push_back(rendered[i]);
    ASSERT_GT(left.size(), std::size_t(outRate) * 14);
    const double hz = ToneHz(left, std::size_t(outRate) * 4, std::size_t(outRate) * 4, outRate, 400, 600);
    const double pitchRatio = hz / 440.0;
    const auto kicks = KickOnsets(left, outRate);
    std::vector<double> steady;
    for (double t : kicks)
        if (t > 2 && t < 14) steady.push_back(t);
    ASSERT_GE(steady.size(), 20u);
    const double period = (steady.back() - steady.front()) / double(steady.size() - 1);
    const double tempoRatio = 0.5 / period;
    std::printf("key +2: pitch ratio %.4f (%.2f Hz), tempo ratio %.4f over %zu kicks\n", pitchRatio, hz, tempoRatio, steady.size());
    EXPECT_NEAR(pitchRatio, 1.1225, 1.1225 * 0.002);
    EXPECT_NEAR(tempoRatio, 1.0, 0.001);
}

// Taps override the detected tempo and switch the automatic tempo off; AutoBPM brings the
// detected tempo back. While the deck plays, the beat lamp lights on the beats.
TEST(Headless, TapsOverrideTheDetectedTempoAndTheBeatLampLights)
{
    tornel::tools::TSongSettings s;
    s.tempoBpm = 128;
    s.lengthSeconds = 20;
    const auto path = MakeTempFolder("songs") / "tap.wav";
    std::string error;
    ASSERT_TRUE(tornel::tools::WriteWav(path.string(), tornel::tools::RenderSong(s), s.rate, error)) << error;
    std::string script = "load Player1 " + path.string() + "\nprint Player1.ViewBPM\nPlayer1.Play\nwait 3000\n";
    for (int i = 0; i < 40; ++i) script += "wait 50\nprint Player1.ViewBeat\n";
    for (int i = 0; i < 5; ++i) script += "Player1.BPMTap\nwait 500\n";
    script += "print Player1.ViewBPM\nprint Player1.ViewAutoBPMIndicator\nPlayer1.AutoBPM\n"
              "print Player1.ViewBPM\nprint Player1.ViewAutoBPMIndicator\n";
    const TRun run = RunHeadless(script, "--sound null --clock test");
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::vector<std::string> out;
    for (std::string line; std::getline(lines, line);) out.push_back(line.substr(line.find('=') + 2));
    ASSERT_EQ(out.size(), 45u) << run.out;
    EXPECT_NEAR(std::stod(out[0]), 128, 0.5);
    const int lit = static_cast<int>(std::count(out.begin() + 1, out.begin() + 41, "true"));
    // 2 s at 128 BPM hold 4 or 5 beats; each lights the lamp for the ticks within 50 ms of it.
    EXPECT_GE(lit, 4) << run.out;
    EXPECT_LE(lit, 12) << run.out;
    EXPECT_NEAR(std::stod(out[41]), 120, 0.5) << "the taps' tempo";
    EXPECT_EQ(out[42], "false");
    EXPECT_NEAR(std::stod(out[43]), 128, 0.5) << "the detected tempo again";
    EXPECT_EQ(out[44], "true");
}

// tornel-analyse as a user runs it on a folder: one line a song, the figures first, the key in
// its three notations and its strength beside the tempo; a file it cannot read is named on standard error and the exit code says so, the others still print.
TEST(Analyse, PrintsOneLineAFileAndNamesWhatItCannotRead)
{
    const auto folder = MakeTempFolder("analyse");
    tornel::tools::TSongSettings s;
    s.tempoBpm = 100;
    s.lengthSeconds = 20;
    s.introSeconds = 4;
    s.keyRoot = 2; // D major
    s.minor = false;
    std::string error;
    ASSERT_TRUE(tornel::tools::WriteWav((folder / "song.wav").string(), tornel::tools::RenderSong(s), s.rate, error)) << error;
    ASSERT_TRUE(tornel::tools::WriteWav((folder / "tone.wav").string(), std::vector<std::int16_t>(44100 * 2 * 6, 0), 44100, error));
    WriteTextFile(folder / "notes.wav", "not a song");
    const std::string command = (BuildTree() / "bin" / "tornel-analyse").string() + " " + (folder / "song.wav").string() + " " +
                                (folder / "notes.wav").string() + " " + (folder / "tone.wav").string() + " " +
                                (folder / "missing.wav").string() + " >" + (folder / "out.txt").string() + " 2>" +
                                (folder / "err.txt").string();
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    std::ifstream out(folder / "out.txt"), err(folder / "err.txt");
    std::string first, second, rest;
    std::getline(out, first);
    std::getline(out, second);
    EXPECT_FALSE(std::getline(out, rest)) << rest;
    double bpm = 0, beat = 0, confidence = 0, strength = 0;
    char name[512] = {}, root[8] = {}, mode[8] = {}, camelot[8] = {}, openKey[8] = {};
    ASSERT_EQ(std::sscanf(first.c_str(), "%lf BPM  first beat %lf s  confidence %lf  key %7s %7s %7s %7s  strength %lf  %511s", &bpm,
                          &beat, &confidence, root, mode, camelot, openKey, &strength, name),
              9)
        << first;
    EXPECT_EQ(std::string(root) + " " + mode, "D major") << first;
    EXPECT_EQ(std::string(camelot), "10B");
    EXPECT_EQ(std::string(openKey), "3d");
    EXPECT_GT(strength, 0.5);
    EXPECT_NEAR(bpm, 100, 0.5);
    EXPECT_NEAR(beat, 4, 0.015);
    EXPECT_GT(confidence, 0.5);
    EXPECT_EQ(std::string(name), (folder / "song.wav").string());
    EXPECT_EQ(second, "no beat  no key  " + (folder / "tone.wav").string());
    std::stringstream errors;
    errors << err.rdbuf();
    EXPECT_NE(errors.str().find("notes.wav: The file is not a song that can be played."), std::string::npos) << errors.str();
    EXPECT_NE(errors.str().find("missing.wav: There is no such file."), std::string::npos) << errors.str();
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
    // The recording holds what played from the press on: half a second of silence, then the voice.
    const auto recorded = ReadLeft(folder / "Mix.wav", rate);
    ASSERT_GE(recorded.size(), std::size_t(rate) * 2) << "the silence and a second of the voice";
    EXPECT_LT(Amplitude(recorded, 0, rate / 2, 1000, rate), 0.001);
    EXPECT_NEAR(Amplitude(recorded, rate, 2 * rate, 1000, rate), 0.3, 0.03);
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

// What a DJ feels: from a command to the first output sample that shows it, at the default
// settings. Each case renders the same script twice under the test clock, with and without the
// command; the first sample where the two differ is where the command was heard.
TEST(Headless, ControlsReachTheOutputWithin30Ms)
{
    const std::string song = WriteSong("latency.wav", Sine(1000, 4.0, 0.3));
    const std::string start = "load Player1 " + song +
                              "\nPlayer1.MainVolume = 80\nPlayers.CrossfaderPosition = -100\nPlayer1.Play\nwait 1000\n";
    const struct
    {
        const char* what;
        const char* command;
    } cases[] = {
        {"EQ kill", "Player1.Medium = -0.5"},
        {"effect on", "Player1.Distortion.Enabled"},
        {"volume", "Player1.MainVolume = 40"},
        {"crossfader", "Players.CrossfaderPosition = 100"},
        {"pitch", "Player1.Pitch = 0.5"},
    };
    const auto folder = MakeTempFolder("latency");
    int runs = 0;
    auto render = [&](const std::string& command) {
        const auto wav = folder / ("run" + std::to_string(runs++) + ".wav");
        const TRun run = RunHeadless(start + command + "\nwait 300\n", "--sound wav:" + wav.string() + " --clock test");
        EXPECT_EQ(run.status, 0) << run.err;
        std::uint32_t rate = 0;
        std::vector<double> left = ReadLeft(wav, rate);
        return std::make_pair(left, rate);
    };
    const auto [reference, rate] = render("");
    ASSERT_GT(reference.size(), std::size_t(rate));
    const auto commandFrame = static_cast<std::size_t>(rate); // the command comes after 1000 ms
    std::string table = "control       latency (ms)\n";
    for (const auto& c : cases) {
        const auto [out, outRate] = render(c.command);
        ASSERT_EQ(outRate, rate);
        std::size_t first = 0;
        while (first < std::min(out.size(), reference.size()) && std::abs(out[first] - reference[first]) < 1e-4) ++first;
        ASSERT_GE(first, commandFrame) << c.what << ": the runs differ before the command";
        ASSERT_LT(first, out.size()) << c.what << ": the command was never heard";
        const double ms = 1000.0 * double(first - commandFrame) / rate;
        char line[80];
        std::snprintf(line, sizeof line, "%-12s  %6.1f\n", c.what, ms);
        table += line;
        EXPECT_LE(ms, 30.0) << c.what;
    }
    std::printf("%s", table.c_str());
}

TEST(Headless, NumbersOutOfRangeStopTheScriptWithTheirLine)
{
    const std::pair<const char*, const char*> cases[] = {
        {"wait 1e30", "wait takes milliseconds"},
        {"wait 9223372036854775808", "wait takes milliseconds"},
        {"until Player1.Play = true 1e300", "is not milliseconds"},
    };
    for (const auto& [line, reason] : cases) {
        SCOPED_TRACE(line);
        const TRun run = RunHeadless(std::string("wait 10\n") + line + "\n", "--sound null --clock test");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("line 2: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(reason), std::string::npos) << run.err;
    }
}

// Sync takes the tempo multiple a DJ would: a 160 BPM song meets an 82 BPM deck at double time
// (164, +2.5 %) rather than losing half its speed; a 126 BPM song meets a 140 BPM deck at 140.
TEST(Headless, SyncTakesHalfOrDoubleTimeWhereThatIsTheSmallerChange)
{
    struct TCase
    {
        double master, synced, heard, pitch;
    };
    for (const TCase& c : {TCase{82, 160, 164, 2.5}, TCase{140, 126, 140, 11.1}}) {
        SCOPED_TRACE(std::to_string(c.synced) + " to " + std::to_string(c.master));
        auto song = [](double bpm) {
            tornel::tools::TSongSettings s;
            s.tempoBpm = bpm;
            s.seed = 7;
            s.lengthSeconds = 20;
            const auto path = MakeTempFolder("sync") / (std::to_string(int(bpm)) + ".wav");
            std::string error;
            EXPECT_TRUE(tornel::tools::WriteWav(path.string(), tornel::tools::RenderSong(s), s.rate, error)) << error;
            return path.string();
        };
        const std::string script = "load Player1 " + song(c.master) + "\nload Player2 " + song(c.synced) +
                                   "\nPlayer1.Play\nPlayer2.Play\nwait 1000\nPlayers.SyncPlayer2\nwait 100\n"
                                   "print Player2.ViewBPM\nprint Player2.ViewPitch\n";
        const TRun run = RunHeadless(script, "--sound null --clock test");
        ASSERT_EQ(run.status, 0) << run.err;
        double bpm = 0, pitch = 0;
        ASSERT_EQ(std::sscanf(run.out.c_str(), "Player2.ViewBPM = %lf\nPlayer2.ViewPitch = %lf", &bpm, &pitch), 2) << run.out;
        EXPECT_NEAR(bpm, c.heard, 0.2);
        EXPECT_NEAR(pitch, c.pitch, 0.1);
    }
}

// The AUTO lamp says how far sync may trust the tempo it would match: lit for a song with a
// clear beat, blinking for one whose tempo the analysis is unsure of (this noise reads as 129 BPM
// with a confidence of 0.05).
TEST(Headless, TheAutoLampBlinksWhileTheTempoIsUncertain)
{
    const std::filesystem::path folder = MakeTempFolder("auto");
    tornel::tools::TSongSettings s;
    s.tempoBpm = 126;
    s.seed = 3;
    s.lengthSeconds = 20;
    std::string error;
    ASSERT_TRUE(tornel::tools::WriteWav((folder / "clear.wav").string(), tornel::tools::RenderSong(s), s.rate, error)) << error;
    const std::string noise = "ffmpeg -loglevel error -y -f lavfi -i anoisesrc=d=20:c=pink:a=0.3:seed=1 -ac 2 '" +
                              (folder / "noise.wav").string() + "'";
    ASSERT_EQ(std::system(noise.c_str()), 0);
    std::string script = "load Player1 " + (folder / "clear.wav").string() + "\nload Player2 " +
                         (folder / "noise.wav").string() + "\nwait 1000\n";
    for (int i = 0; i < 8; ++i) script += "wait 250\nprint Player1.ViewAutoBPMIndicator\nprint Player2.ViewAutoBPMIndicator\n";
    // The lamp blinks on the wall clock.
    const TRun run = RunHeadless(script, "--sound null --clock real");
    ASSERT_EQ(run.status, 0) << run.err;
    std::string clear, unsure;
    std::istringstream lines(run.out);
    // Each reading as 't' or 'f'.
    const std::string lit = "Player1.ViewAutoBPMIndicator = ", blinking = "Player2.ViewAutoBPMIndicator = ";
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(lit, 0) == 0) clear += line.substr(lit.size(), 1);
        if (line.rfind(blinking, 0) == 0) unsure += line.substr(blinking.size(), 1);
    }
    EXPECT_EQ(clear, "tttttttt") << run.out;
    EXPECT_NE(unsure.find('t'), std::string::npos) << "the lamp of the unsure tempo is dark: " << run.out;
    EXPECT_NE(unsure.find('f'), std::string::npos) << "the lamp of the unsure tempo does not blink: " << run.out;
}

// ---- A position set far ahead of what has been read of a song ------------------------------

// A song that tells where it is: second k holds a tone of StepHz(k), so the tone heard names
// the second and the next change of tone the place within it.
double StepHz(std::int64_t second) { return 300 + 20 * (second % 50); }

// The song position (seconds) heard at sample `at` of the rendered left channel: the tone there
// names the second (the one of the 50-second cycle nearest `expected`), and the next change of
// tone says how much of that second was left. NaN when no change of tone follows within 1.2 s.
double HeardPosition(const std::vector<double>& left, std::uint32_t rate, std::size_t at, double expected)
{
    const std::size_t window = rate / 50; // 20 ms
    auto loudest = [&](std::size_t from) {
        int best = 0;
        double level = 0;
        for (int k = 0; k < 50; ++k) {
            const double a = Amplitude(left, from, from + window, StepHz(k), rate);
            if (a > level) level = a, best = k;
        }
        return best;
    };
    if (at + rate * 13 / 10 > left.size()) return NAN;
    const int first = loudest(at + rate / 200);
    // The change: the first window whose next tone is louder than its first.
    const std::size_t step = rate / 1000;
    for (std::size_t from = at; from + window < at + rate * 6 / 5; from += step) {
        const double now = Amplitude(left, from, from + window, StepHz(first), rate);
        const double next = Amplitude(left, from, from + window, StepHz(first + 1), rate);
        if (next <= now) continue;
        const double change = double(from + window / 2 - at) / rate;
        double position = first + 1 - change; // within the cycle of 50 s
        position += 50 * std::round((expected - position) / 50);
        return position;
    }
    return NAN;
}

// Set before Play, or during play, far past what the deck has read of the song: the deck plays
// from there, both as read back and as heard (it used to stop at 0:00 in silence until the
// song's copy had caught up). On the real clock, through the file device.
TEST(Headless, APositionSetFarAheadPlaysFromThereAtOnce)
{
    const double seconds = 240;
    const auto folder = MakeTempFolder("ahead");
    const std::string song = (folder / "steps.mp3").string();
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i \"aevalsrc='0.3*sin(2*PI*(300+20*mod(floor(t),50))*t)':s=44100:d=" +
                                std::to_string(int(seconds)) + "\" -ac 2 -b:a 192k '" + song + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    auto elapsed = [&](const std::string& out) {
        // "Player1.ViewMinutes = m", "... ViewSeconds = s", "... ViewFrames = f" (75 a second),
        // counting down when the time shown is what remains.
        double m = 0, s = 0, f = 0;
        std::sscanf(out.substr(out.find("ViewMinutes")).c_str(), "ViewMinutes = %lf", &m);
        std::sscanf(out.substr(out.find("ViewSeconds")).c_str(), "ViewSeconds = %lf", &s);
        std::sscanf(out.substr(out.find("ViewFrames")).c_str(), "ViewFrames = %lf", &f);
        const double shown = 60 * m + s + f / 75;
        return out.find("ViewRemainIndicator = true") != std::string::npos ? seconds - shown : shown;
    };
    const std::string show = "print Player1.ViewRemainIndicator\nprint Player1.ViewMinutes\nprint Player1.ViewSeconds\n"
                             "print Player1.ViewFrames\n";
    for (const int percent : {10, 50, 80}) {
        SCOPED_TRACE(std::to_string(percent) + " %");
        const double target = seconds * percent / 100;
        const auto wav = folder / ("set" + std::to_string(percent) + ".wav");
        const std::string script = "load Player1 " + song + "\nPlayer1.ProgressBar = " +
                                   std::to_string(percent * 5) + "\nwait 100\n" + show + "Player1.Play\nwait 2000\n" +
                                   "print Player1.ViewPlayIndicator\n";
        const TRun run = RunHeadless(script, "--sound wav:" + wav.string() + " --clock real");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Player1.ViewPlayIndicator = true"), std::string::npos) << run.out;
        EXPECT_NEAR(elapsed(run.out), target, 0.05) << run.out;
        std::uint32_t rate = 0;
        const auto left = ReadLeft(wav, rate);
        ASSERT_GT(rate, 0u);
        const auto start = std::find_if(left.begin(), left.end(), [](double v) { return std::fabs(v) > 0.01; });
        ASSERT_NE(start, left.end()) << "nothing was heard";
        const double heard = HeardPosition(left, rate, std::size_t(start - left.begin()), target);
        EXPECT_NEAR(heard, target, 0.05);
    }
    {
        SCOPED_TRACE("during play");
        const double target = seconds * 0.8;
        const auto wav = folder / "during.wav";
        const std::string script = "load Player1 " + song + "\nPlayer1.Play\nwait 300\nPlayer1.ProgressBar = 400\nwait 2000\n" +
                                   "print Player1.ViewPlayIndicator\n";
        const TRun run = RunHeadless(script, "--sound wav:" + wav.string() + " --clock real");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Player1.ViewPlayIndicator = true"), std::string::npos) << run.out;
        std::uint32_t rate = 0;
        const auto left = ReadLeft(wav, rate);
        ASSERT_GT(rate, 0u);
        // The jump: the first 20 ms after the start whose tone is no longer the first seconds'.
        const auto start = std::size_t(std::find_if(left.begin(), left.end(), [](double v) { return std::fabs(v) > 0.01; }) -
                                       left.begin());
        std::size_t jump = 0;
        for (std::size_t at = start + rate / 10; at + rate / 50 < left.size() && !jump; at += rate / 500) {
            const double early = std::max(Amplitude(left, at, at + rate / 50, StepHz(0), rate),
                                          Amplitude(left, at, at + rate / 50, StepHz(1), rate));
            if (early < 0.05) jump = at + rate / 50; // past the jump's 8 ms crossfade
        }
        ASSERT_NE(jump, 0u) << "no jump was heard";
        const double jumpedAt = double(jump - start) / rate; // seconds played before the jump
        EXPECT_NEAR(HeardPosition(left, rate, jump, target), target + 0.02, 0.05) << "jumped after " << jumpedAt << " s";
    }
}

} // namespace
} // namespace tornel::test
