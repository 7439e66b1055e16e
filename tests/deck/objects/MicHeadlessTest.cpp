// The microphone's effects through tornel-headless, reached as the skin reaches them
// ("Mic.<Effect>.<Parameter>"), kept from one run to the next ("Last Used"), and heard.

#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <map>
#include <sstream>

#include "settings/Settings.h"
#include "effects/EffectParams.h"
#include "tests/deck/DeckRig.h"
#include "tests/support/HeadlessRun.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PulseServer.h"

namespace tornel::test {
namespace {

struct TMicParam
{
    std::string name; // "Mic.<Effect>.<Parameter>"
    double value;     // a slider: the value set; a state: the number of states
    bool state;
};

// Every parameter of every effect, with a value inside its range that is exact in 32 bits and
// away from the default.
std::vector<TMicParam> EveryMicParam()
{
    using effects::TEffectKind;
    const std::pair<const char*, TEffectKind> kinds[] = {
        {"Flanger", TEffectKind::Flanger}, {"Chorus", TEffectKind::Chorus},       {"Reverb", TEffectKind::Reverb},
        {"Echo", TEffectKind::Echo},       {"Distortion", TEffectKind::Distortion}, {"Compressor", TEffectKind::Compressor},
    };
    std::vector<TMicParam> params;
    for (const auto& [effect, kind] : kinds) {
        for (const auto& p : effects::EffectParams(kind)) {
            const std::string name = std::string("Mic.") + effect + "." + p.name;
            if (p.integral) {
                params.push_back({name, p.max - p.min + 1, true});
            } else {
                const double quarter = std::round((p.min + 0.25 * (p.max - p.min)) * 4) / 4;
                params.push_back({name, quarter == p.defaultValue ? quarter + 0.25 : quarter, false});
            }
        }
    }
    params.push_back({"Mic.Gargle.Rate", 2, false}); // 10^2 = 100 Hz
    params.push_back({"Mic.Gargle.Shape", 2, true});
    for (int band = 1; band <= 16; ++band) params.push_back({"Mic.GraphicEq.Gain" + std::to_string(band), -7.5 + band * 0.25, false});
    return params;
}

// The values a script printed, by name.
std::map<std::string, double> Printed(const std::string& out)
{
    std::map<std::string, double> values;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find(" = ");
        if (eq != std::string::npos) values[line.substr(0, eq)] = std::atof(line.substr(eq + 3).c_str());
    }
    return values;
}

} // namespace

// Every parameter sets and reads back; the next start finds them again ("Last Used").
TEST(MicHeadless, EveryEffectParameterSetsReadsBackAndComesBackAtTheNextStart)
{
    const auto params = EveryMicParam();
    std::string set, print;
    for (const auto& p : params) {
        print += "print " + p.name + "\n";
        if (p.state) set += "print " + p.name + "\n" + p.name + "\n";
        else set += p.name + " = " + std::to_string(p.value) + "\n";
    }
    const TRun first = RunHeadless(set + print, "--sound null --clock test", "TORNEL_CAPTURE=null ");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");
    // A state prints twice: before its button was pressed, then after.
    std::map<std::string, std::vector<double>> seen;
    {
        std::istringstream lines(first.out);
        std::string line;
        while (std::getline(lines, line)) {
            const auto eq = line.find(" = ");
            if (eq != std::string::npos) seen[line.substr(0, eq)].push_back(std::atof(line.substr(eq + 3).c_str()));
        }
    }
    std::map<std::string, double> expected;
    for (const auto& p : params) {
        const auto& values = seen[p.name];
        if (p.state) {
            ASSERT_EQ(values.size(), 2u) << p.name;
            expected[p.name] = std::fmod(values[0] + 1, p.value);
            EXPECT_EQ(values[1], expected[p.name]) << p.name << ": the button steps to the next state";
        } else {
            ASSERT_EQ(values.size(), 1u) << p.name;
            expected[p.name] = p.value;
            EXPECT_EQ(values[0], p.value) << p.name;
        }
    }
    const TRun second = RunHeadless(print, "--sound null --clock test", "TORNEL_CAPTURE=null ");
    ASSERT_EQ(second.status, 0) << second.err;
    const auto again = Printed(second.out);
    for (const auto& [name, value] : expected) EXPECT_EQ(again.at(name), value) << name << " after a restart";
}

// The voice through the flanger: with the sweep stopped at 2 ms the comb cancels 250 Hz and
// keeps 500 Hz, in what is heard and in the recording alike.
TEST(MicHeadless, TheFlangedVoiceIsHeardAndRecordedFlanged)
{
    TStereo voice = Sine(250, 3.0, 0.2);
    const TStereo upper = Sine(500, 3.0, 0.2);
    for (std::size_t i = 0; i < voice.Frames(); ++i) {
        // A burst: the voice speaks for 2.5 s and stops.
        const bool speaking = i < voice.Frames() * 5 / 6;
        voice.left[i] = speaking ? static_cast<std::int16_t>(voice.left[i] + upper.left[i]) : 0;
        voice.right[i] = voice.left[i];
    }
    const std::string voiceFile = WriteSong("voice.wav", voice);
    const auto folder = MakeTempFolder("mix");
    settings::SetRecorderFileName((folder / "Mix.wav").string());
    settings::SetRecorderFormat(0);
    const auto render = [&](bool flanger, const std::string& wav) {
        std::string script = "Mic.Volume = 100\nMic.Flanger.WetDry = 50\nMic.Flanger.Depth = 0\nMic.Flanger.Feedback = 0\n"
                             "Mic.Flanger.Delay = 2\n";
        if (flanger) script += "Mic.Flanger.Enabled\n";
        script += "Recorder.Record\nMic.Play\nwait 2000\nRecorder.Record\nMic.Play\n";
        const TRun run = RunHeadless(script, "--sound wav:" + wav + " --clock test", "TORNEL_CAPTURE=wav:" + voiceFile + " ");
        EXPECT_EQ(run.status, 0) << run.err;
    };
    const auto out = MakeTempFolder("render");
    render(false, (out / "dry.wav").string());
    render(true, (out / "flanged.wav").string());
    struct TTake
    {
        std::vector<double> left;
        std::uint32_t rate = 0;
    };
    const auto take = [](const std::filesystem::path& path) {
        TTake t;
        t.left = ReadLeft(path, t.rate);
        return t;
    };
    const TTake dry = take(out / "dry.wav"), flanged = take(out / "flanged.wav");
    const TTake dryRecording = take(folder / "Mix.wav"), flangedRecording = take(folder / "Mix-1.wav");
    const auto level = [](const TTake& t, double hz) {
        EXPECT_GE(t.left.size(), std::size_t(t.rate) * 3 / 2);
        return Amplitude(t.left, t.rate / 2, t.rate * 3 / 2, hz, t.rate);
    };
    for (const auto& [name, plain, effect] :
         {std::tuple{"heard", &dry, &flanged}, std::tuple{"recorded", &dryRecording, &flangedRecording}}) {
        EXPECT_NEAR(level(*plain, 250), 0.2, 0.02) << name << " without the effect";
        EXPECT_NEAR(level(*plain, 500), 0.2, 0.02) << name << " without the effect";
        EXPECT_LT(level(*effect, 250), 0.01) << name << ": the comb's notch";
        EXPECT_NEAR(level(*effect, 500), 0.2, 0.02) << name << ": the comb's peak";
    }
}

// What a command prints on its standard output and standard error.
TRun RunCommand(const std::string& command)
{
    const auto folder = MakeTempFolder("command");
    TRun run;
    const int raw = std::system((command + " >" + (folder / "out").string() + " 2>" + (folder / "err").string()).c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    const auto text = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    run.out = text(folder / "out");
    run.err = text(folder / "err");
    return run;
}

// On a machine without sound hardware or sound server, the programs print what they were asked
// to and nothing of the sound libraries' probing; a microphone asked to capture from hardware
// that is not there gets one line of ours.
TEST(MicHeadless, WithoutSoundHardwareOnlyTheScriptsLinesArePrinted)
{
    const std::string noServer = "env -u TORNEL_CAPTURE -u TORNEL_SOUND PULSE_SERVER=unix:/nonexistent ";
    const std::string script = (MakeTempFolder("script") / "script.txt").string();
    WriteTextFile(script, "print Mic.ViewPlay\nPlayers.CrossfaderPosition = 40\nprint Players.CrossfaderPosition\n");
    const std::string headless = (BuildTree() / "bin" / "tornel-headless").string();
    TRun run = RunCommand(noServer + headless + " --sound null " + script);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Mic.ViewPlay = 0\nPlayers.CrossfaderPosition = 40\n");
    EXPECT_EQ(run.err, "");

    const std::string song = WriteSong("song.wav", Sine(440, 1.0, 0.3));
    run = RunCommand(noServer + (BuildTree() / "bin" / "tornel-deckplay").string() + " --sound null " + song +
                     " play wait=200");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");

    run = RunCommand(noServer + "TORNEL_CAPTURE=portaudio " + headless + " --sound null " + script);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Mic.ViewPlay = 0\nPlayers.CrossfaderPosition = 40\n");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("tornel: ", 0), 0u) << run.err;
}

// The disk fills while the decks play and the recorder records: the user reads why the
// recording stopped, the decks play on to the end of the script, and the file holds what fitted.
// A small memory file system of its own is the full disk (skipped where mounting is not allowed).
TEST(MicHeadless, AFullDiskStopsTheRecordingWithAMessageWhileTheDecksPlayOn)
{
    const struct
    {
        std::int32_t format;
        const char* size;
        const char* file;
        double leastSeconds;
    } cases[] = {{0, "400k", "Mix.wav", 2.0}, {1, "48k", "Mix.wma", 3.0}};
    const std::string song = WriteSong("song.wav", Sine(440, 10.0, 0.3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto disk = MakeTempFolder("disk");
        if (std::system(("mount -t tmpfs -o size=" + std::string(c.size) + " tmpfs '" + disk.string() + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no small file system can be mounted here";
        settings::SetRecorderFileName((disk / "Mix.wav").string());
        settings::SetRecorderFormat(c.format);
        const auto out = MakeTempFolder("render") / "out.wav";
        const TRun run = RunHeadless("load Player1 " + song + "\nPlayer1.Play\nRecorder.Record\nwait 8000\nprint Recorder.Record\n",
                                     "--sound wav:" + out.string() + " --clock test", "TORNEL_CAPTURE=null ");
        const std::string probe = RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" +
                                             (disk / c.file).string() + "'").out;
        std::system(("umount '" + disk.string() + "'").c_str());
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "Recorder.Record = 0\n") << "the recording stopped by itself";
        EXPECT_NE(run.err.find("Recording stopped"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
        EXPECT_GE(std::atof(probe.c_str()), c.leastSeconds) << "what fitted plays: " << probe;
        std::uint32_t rate = 0;
        const auto heard = ReadLeft(out, rate);
        ASSERT_GE(heard.size(), std::size_t(rate) * 7);
        const double before = Amplitude(heard, rate / 2, rate * 3 / 2, 440, rate);
        EXPECT_GT(before, 0.1);
        EXPECT_NEAR(Amplitude(heard, rate * 6, rate * 7, 440, rate), before, 0.01) << "the deck plays on as before";
    }
}

bool HasLoopback() { return Pactl("list short modules").find("module-loopback") != std::string::npos; }
bool SourceMuted(const std::string& source) { return Pactl("get-source-mute " + source).find("yes") != std::string::npos; }
// The source's first channel in percent, as pactl prints it.
int SourcePercent(const std::string& source)
{
    const std::string text = Pactl("get-source-volume " + source);
    const auto slash = text.find('/');
    const auto percent = text.find('%', slash);
    if (slash == std::string::npos || percent == std::string::npos) return -1;
    return std::atoi(text.substr(slash + 1, percent - slash - 1).c_str());
}

bool WaitUntil(const std::function<bool()>& done, int ms)
{
    for (int waited = 0; !done(); waited += 50) {
        if (waited >= ms) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// tornel-headless on the sound server, started in the background.
std::unique_ptr<TChild> StartHeadless(const std::string& script)
{
    const auto folder = MakeTempFolder("headless");
    WriteTextFile(folder / "script.txt", script);
    return std::make_unique<TChild>(std::vector<std::string>{(BuildTree() / "bin" / "tornel-headless").string(), "--sound",
                                                             "pulse", (folder / "script.txt").string()},
                                    std::vector<std::string>{"TORNEL_CAPTURE=pulse"});
}

// Direct mode on the desktop's sound server, whose default source is at 80 % and not muted:
// playing the microphone, quitting, and being killed while it plays leave the source as it was;
// a loopback a killed program left behind is gone once the next one has started.
TEST(MicHeadlessPulse, DirectModeLeavesTheDesktopsSourceAsItFoundIt)
{
    TPulseServer server({"module-null-sink sink_name=tornel_out rate=44100 channels=2",
                         "module-null-source source_name=tornel_mic rate=44100 channels=2"},
                        {"tornel_out", "tornel_mic"});
    if (!server.Ready()) GTEST_SKIP() << "pulseaudio cannot be started here";
    Pactl("set-default-sink tornel_out");
    Pactl("set-default-source tornel_mic");
    Pactl("set-source-mute tornel_mic 0");
    Pactl("set-source-volume tornel_mic 80%");
    ASSERT_EQ(SourcePercent("tornel_mic"), 80);

    {
        auto run = StartHeadless("Mic.Volume = 70\nMic.Play\nwait 5000\nMic.Play\n");
        ASSERT_TRUE(WaitUntil(HasLoopback, 5000)) << "the voice plays through the server's loopback";
        EXPECT_EQ(SourcePercent("tornel_mic"), 80) << "while it plays";
        EXPECT_FALSE(SourceMuted("tornel_mic")) << "while it plays";
        ASSERT_TRUE(run->WaitExit(20000));
    }
    EXPECT_EQ(SourcePercent("tornel_mic"), 80) << "after quitting";
    EXPECT_FALSE(SourceMuted("tornel_mic")) << "after quitting";
    EXPECT_FALSE(HasLoopback()) << "after quitting";

    {
        auto run = StartHeadless("Mic.Volume = 70\nMic.Play\nwait 60000\n");
        ASSERT_TRUE(WaitUntil(HasLoopback, 5000));
        ::kill(run->Pid(), SIGKILL);
        run->WaitExit(5000);
    }
    EXPECT_EQ(SourcePercent("tornel_mic"), 80) << "after SIGKILL";
    EXPECT_FALSE(SourceMuted("tornel_mic")) << "after SIGKILL";
    const TRun next = RunHeadless("wait 100\n", "--sound pulse", "TORNEL_CAPTURE=pulse ");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(HasLoopback()) << "the next start unloads the killed program's loopback";
    EXPECT_EQ(SourcePercent("tornel_mic"), 80) << "at the next start";
    EXPECT_FALSE(SourceMuted("tornel_mic")) << "at the next start";
}

// Direct mode on the server with a voice coming in: heard once through the loopback at the set
// volume, and recorded at that same level.
TEST(MicHeadlessPulse, TheRecordingHoldsTheVoiceAtTheHeardLevel)
{
    TPulseServer server({"module-null-sink sink_name=tornel_out rate=44100 channels=2",
                         "module-null-sink sink_name=voice_in rate=44100 channels=2",
                         // The voice as a microphone would bring it: a source of its own.
                         "module-remap-source source_name=tornel_voice master=voice_in.monitor"},
                        {"tornel_out", "voice_in", "tornel_voice"});
    if (!server.Ready()) GTEST_SKIP() << "pulseaudio cannot be started here";
    Pactl("set-default-sink tornel_out");
    Pactl("set-default-source tornel_voice");
    const std::string voice = WriteSong("voice.wav", Sine(1000, 8.0, 0.4));
    const auto folder = MakeTempFolder("mix");
    settings::SetRecorderFileName((folder / "Mix.wav").string());
    settings::SetRecorderFormat(0);
    const auto heardFile = folder / "heard.wav";

    TChild speaker({"paplay", "--device=voice_in", voice}, {});
    TChild listener({"parecord", "--device=tornel_out.monitor", "--latency-msec=20", "--format=s16le", "--rate=44100",
                     "--channels=2", "--file-format=wav", heardFile.string()},
                    {});
    // The voice flows before the microphone starts.
    EXPECT_TRUE(WaitUntil([] { return !Pactl("list short sink-inputs").empty(); }, 5000));
    auto run = StartHeadless("Mic.Volume = 50\nRecorder.Record\nMic.Play\nwait 4000\nRecorder.Record\nMic.Play\n");
    EXPECT_TRUE(WaitUntil(HasLoopback, 5000)) << "direct mode plays";
    ASSERT_TRUE(run->WaitExit(20000));
    listener.Stop();

    std::uint32_t rate = 0;
    const auto recorded = ReadLeft(folder / "Mix.wav", rate);
    ASSERT_GE(recorded.size(), std::size_t(rate)) << "the seconds recorded";
    // The tone's amplitude from its RMS: the server's clock is not the file's, so the tone's
    // frequency drifts a little and a phase-exact measure would smear it. The loudest half
    // second of each take: a loaded machine may start either late. Volume 50 is half the
    // amplitude on either path.
    const auto level = [](const std::vector<double>& x, std::size_t from, std::size_t to) {
        double energy = 0;
        for (std::size_t i = from; i < to; ++i) energy += x[i] * x[i];
        return std::sqrt(2 * energy / double(to - from));
    };
    const auto loudest = [&](const std::vector<double>& x, std::uint32_t r) {
        double most = 0;
        for (std::size_t from = 0; from + r / 2 <= x.size(); from += r / 8) most = std::max(most, level(x, from, from + r / 2));
        return most;
    };
    const double recordedLevel = loudest(recorded, rate);
    EXPECT_NEAR(recordedLevel, 0.2, 0.02) << "the recording holds the voice at the volume set";
    std::uint32_t heardRate = 0;
    const auto heard = ReadLeft(heardFile, heardRate);
    ASSERT_GE(heard.size(), std::size_t(heardRate));
    // The voice once, not doubled by the software path.
    const double heardLevel = loudest(heard, heardRate);
    EXPECT_NEAR(heardLevel, 0.2, 0.02) << "heard once, at the volume set";
    EXPECT_NEAR(Db(recordedLevel / heardLevel), 0.0, 1.0) << "recorded at the heard level";
}

TEST(MicHeadless, ACaptureFileWithAnEmptyDataChunkIsSilenceWithAReason)
{
    const auto folder = MakeTempFolder("emptycapture");
    const auto file = folder / "empty.wav";
    {
        // A 16-bit stereo header and a data chunk of no bytes.
        const unsigned char header[] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                        1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0,
                                        'd', 'a', 't', 'a', 0, 0, 0, 0};
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
    }
    const TRun run = RunHeadless("wait 200\n", "--sound null --clock test", "TORNEL_CAPTURE=wav:" + file.string() + " ");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("has no sound"), std::string::npos) << run.err;
}

} // namespace tornel::test
