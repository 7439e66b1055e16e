// The decks as a user meets them on a desktop: tornel-headless on a real sound server (a private
// PulseAudio, or PipeWire with its PulseAudio service) with null sinks, heard on the sinks'
// monitors. Each test starts its own server and skips, saying why, when that server's package is
// not installed.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "platform/sound/SoundSystem.h"
#include "tests/deck/DeckRig.h"
#include "tests/deck/server/HeadlessSession.h"
#include "tests/deck/server/SoundServer.h"
#include "tests/support/MachineLoad.h"
#include "tests/support/StallWatch.h"

namespace tornel::test {
namespace {

using namespace std::chrono_literals;

constexpr double kDeviceRate = 48000;

// The left channel of a recording.
std::vector<double> Left(const std::filesystem::path& path)
{
    std::uint16_t channels = 0;
    const std::vector<float> samples = ReadRecording(path, channels);
    std::vector<double> left;
    for (std::size_t i = 0; channels && i + channels <= samples.size(); i += channels) left.push_back(samples[i]);
    return left;
}

// Amplitude of the hz component over [from, from + count).
double Amplitude(const std::vector<double>& x, std::size_t from, std::size_t count, double hz)
{
    std::complex<double> sum;
    const std::size_t end = std::min(x.size(), from + count);
    for (std::size_t i = from; i < end; ++i) sum += x[i] * std::polar(1.0, -2 * M_PI * hz * double(i) / kDeviceRate);
    return end > from ? 2 * std::abs(sum) / double(end - from) : 0.0;
}

// The frequency near hz (within +-5 Hz, 0.1 Hz steps) where the component is strongest.
double PeakNear(const std::vector<double>& x, std::size_t from, std::size_t count, double hz)
{
    double best = hz, bestAmplitude = -1;
    for (double f = hz - 5; f <= hz + 5; f += 0.1)
        if (const double a = Amplitude(x, from, count, f); a > bestAmplitude) {
            bestAmplitude = a;
            best = f;
        }
    return best;
}

// First sample of the recording louder than threshold, or its size.
std::size_t FirstSound(const std::vector<double>& x, double threshold = 0.01)
{
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::abs(x[i]) > threshold) return i;
    return x.size();
}

std::string ReadTextFile(const std::filesystem::path& path)
{
    const auto bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

double Number(const std::string& text) { return text.empty() ? -1.0 : std::atof(text.c_str()); }

class ServerPlay : public ::testing::TestWithParam<TServerKind>
{
};

// Both decks through the server: each song at its pitch and at the level the file device gives
// for the same script, the positions and the play lamps moving, no starved frame in 30 s.
TEST_P(ServerPlay, TwoDecksAreHeardOnTheDefaultSink)
{
    TSoundServer server(GetParam());
    if (!server.Problem().empty()) GTEST_SKIP() << server.Problem();
    ASSERT_GE(server.LoadNullSink("tornel_main"), 0);
    ASSERT_TRUE(server.SetDefaultSink("tornel_main"));

    const std::string a = WriteSong("a.wav", Sine(440, 40.0, 0.25));
    const std::string b = WriteSong("b.wav", Sine(660, 40.0, 0.25));
    const std::string load = "load Player1 " + a + "\nload Player2 " + b +
                             "\nPlayer1.MainVolume = 100\nPlayer2.MainVolume = 100\nPlayers.CrossfaderPosition = 0\n";
    const std::string start = load + "Player1.Play\nPlayer2.Play\n";
    // The disk catches up with what earlier programs wrote before the 30 s are counted, and the
    // processors are kept from halting: a quiet virtual machine's halted processor wakes late,
    // and a server's timer-driven null sink falls behind with it.
    ::sync();
    TAwakeProcessors awake;

    // The same mix rendered by the file device: the level each tone must have.
    const auto folder = MakeTempFolder("serverplay");
    {
        THeadlessSession render({"--sound", "wav:" + (folder / "ref.wav").string(), "--clock", "test"}, {});
        render.Send(start + "wait 3000");
        ASSERT_EQ(render.Finish(), 0) << render.Err();
    }
    const auto reference = Left(folder / "ref.wav");
    ASSERT_GT(reference.size(), std::size_t(2.5 * kDeviceRate));
    const double want440 = Amplitude(reference, std::size_t(kDeviceRate), std::size_t(kDeviceRate), 440);
    const double want660 = Amplitude(reference, std::size_t(kDeviceRate), std::size_t(kDeviceRate), 660);
    ASSERT_GT(want440, 0.05);
    ASSERT_GT(want660, 0.05);

    const auto recording = folder / "monitor.wav";
    auto recorder = server.RecordMonitor("tornel_main", recording);
    std::this_thread::sleep_for(300ms);
    THeadlessSession session({"--sound", "pulse", "--clock", "real"}, server.Environment());
    ASSERT_TRUE(session.Started());
    // A null sink wakes up to two seconds after its first client came (its idle latency): the
    // decks start once the output runs, as they would on a desktop whose sink is awake.
    session.Send(load + "wait 2500\nPlayer1.Play\nPlayer2.Play\nwait 1500\nprint Player1.ViewPlayIndicator\n"
                        "print Player2.ViewPlayIndicator\nprint Player1.ProgressBar\nprint Player2.ProgressBar\n");
    ASSERT_TRUE(session.AwaitOutput("Player2.ProgressBar", 30000)) << session.Err();
    const std::string early = session.Out();
    // What other programs take of the machine in the same 30 s.
    TMachineLoad machine;
    session.Send("wait 30000\nprint Player1.ViewPlayIndicator\nprint Player1.ProgressBar\nprint Player2.ProgressBar\n"
                 "print Players.Underruns");
    const bool done = session.AwaitOutput("Players.Underruns", 90000);
    machine.Stop();
    const int status = session.Finish();
    std::this_thread::sleep_for(1500ms); // the monitor hands its last blocks over late
    recorder->Stop();
    ASSERT_TRUE(done) << session.Out() << session.Err();
    ASSERT_EQ(status, 0) << session.Err();

    const std::string out = session.Out();
    EXPECT_NE(early.find("Player1.ViewPlayIndicator = true\nPlayer2.ViewPlayIndicator = true\n"), std::string::npos)
        << early;
    EXPECT_EQ(PrintedValue(out, "Player1.ViewPlayIndicator"), "true") << "still playing after 30 s";
    for (const std::string deck : {"Player1", "Player2"})
        EXPECT_GT(Number(PrintedValue(early, deck + ".ProgressBar")), 0) << deck << " moved in its first 1.5 s";
    const auto heard = Left(recording);
    const std::size_t first = FirstSound(heard);
    ASSERT_LT(first + std::size_t(5 * kDeviceRate), heard.size()) << "the decks on the monitor";

    // What follows holds only where the machine kept time: its verdict is skipped, with the
    // figures, when it fails while other programs took the machine.
    std::string timing;
    // 0 to 500 over 40 s: 30 s more is 375 more.
    for (const std::string deck : {"Player1", "Player2"}) {
        const double moved = Number(PrintedValue(out, deck + ".ProgressBar")) - Number(PrintedValue(early, deck + ".ProgressBar"));
        if (std::abs(moved - 375) > 6) timing += deck + " moved " + std::to_string(moved) + " of 375 in 30 s; ";
    }
    if (PrintedValue(out, "Players.Underruns") != "0")
        timing += PrintedValue(out, "Players.Underruns") + " starved frames in 30 s; ";
    if (first + std::size_t(25 * kDeviceRate) >= heard.size()) timing += "less than 25 s of the decks on the monitor; ";
    if (!timing.empty() && machine.Busy())
        GTEST_SKIP() << "skipped: the machine could not keep time (" << machine.Summary() << "): " << timing;
    EXPECT_EQ(timing, "") << machine.Summary();
    if (!timing.empty()) return;
    // One-second windows over 24 s. A loaded machine may make the server itself (or its
    // monitor) drop a block now and then, which the starved-frame count above would not show as
    // ours; nine windows in ten must be exact.
    int good = 0, windows = 0;
    std::string report;
    for (double at = 1.0; at < 25.0; at += 1.0, ++windows) {
        const auto from = first + std::size_t(at * kDeviceRate);
        const auto count = std::size_t(kDeviceRate);
        const double hz1 = PeakNear(heard, from, count, 440), hz2 = PeakNear(heard, from, count, 660);
        const double db1 = 20 * std::log10(Amplitude(heard, from, count, 440) / want440);
        const double db2 = 20 * std::log10(Amplitude(heard, from, count, 660) / want660);
        const bool right = std::abs(hz1 - 440) <= 0.5 && std::abs(hz2 - 660) <= 0.5 && std::abs(db1) <= 0.3 &&
                           std::abs(db2) <= 0.3;
        good += right ? 1 : 0;
        if (!right)
            report += std::to_string(at) + " s: " + std::to_string(hz1) + " Hz " + std::to_string(db1) + " dB, " +
                      std::to_string(hz2) + " Hz " + std::to_string(db2) + " dB\n";
    }
    if (good * 10 < windows * 9 && machine.Busy())
        GTEST_SKIP() << "skipped: the machine could not keep time (" << machine.Summary() << "): " << windows - good
                     << " one-second windows off:\n" << report;
    EXPECT_GE(good * 10, windows * 9) << "both decks at their pitch and level; windows off (" << machine.Summary() << "):\n"
                                      << report;
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerPlay, ::testing::Values(TServerKind::Pulse, TServerKind::PipeWire),
                         [](const auto& info) { return std::string(ServerName(info.param)); });

// With nothing stored, the decks play where the desktop sends its sound: the server's default
// sink, not the first one listed.
TEST(ServerDevices, TheDefaultSinkIsChosenWhenNothingIsStored)
{
    TSoundServer server(TServerKind::Pulse);
    if (!server.Problem().empty()) GTEST_SKIP() << server.Problem();
    ASSERT_GE(server.LoadNullSink("tornel_first"), 0);
    ASSERT_GE(server.LoadNullSink("tornel_second"), 0);
    ASSERT_TRUE(server.SetDefaultSink("tornel_second"));

    const auto folder = MakeTempFolder("defaultsink");
    auto first = server.RecordMonitor("tornel_first", folder / "first.wav");
    auto second = server.RecordMonitor("tornel_second", folder / "second.wav");
    std::this_thread::sleep_for(300ms);
    const std::string song = WriteSong("tone.wav", Sine(440, 10.0, 0.25));
    THeadlessSession session({"--sound", "pulse", "--clock", "real"}, server.Environment());
    session.Send("load Player1 " + song + "\nPlayer1.MainVolume = 100\nPlayers.CrossfaderPosition = -100\n"
                 "wait 2500\nPlayer1.Play\nwait 2500\nprint Player1.ViewPlayIndicator");
    ASSERT_TRUE(session.AwaitOutput("Player1.ViewPlayIndicator", 30000)) << session.Err();
    ASSERT_EQ(session.Finish(), 0) << session.Err();
    std::this_thread::sleep_for(1000ms);
    first->Stop();
    second->Stop();

    const auto onFirst = Left(folder / "first.wav");
    const auto onSecond = Left(folder / "second.wav");
    const std::size_t start = FirstSound(onSecond);
    ASSERT_LT(start + std::size_t(kDeviceRate), onSecond.size()) << "the default sink heard the deck";
    EXPECT_GT(Amplitude(onSecond, start + 4800, std::size_t(kDeviceRate / 2), 440), 0.05);
    EXPECT_EQ(FirstSound(onFirst), onFirst.size()) << "the other sink stayed silent";
}

// A sink unloaded while the deck plays: the deck pauses where the sound stopped, says so, does not
// take the frozen position for the song's end, and plays on when the sink is back and Play is
// pressed.
TEST(ServerDevices, ASinkThatGoesAwayPausesTheDeckAndPlayResumesWhenItIsBack)
{
    TSoundServer server(TServerKind::Pulse);
    if (!server.Problem().empty()) GTEST_SKIP() << server.Problem();
    int module = server.LoadNullSink("tornel_main");
    ASSERT_GE(module, 0);
    ASSERT_GE(server.LoadNullSink("tornel_other"), 0);
    ASSERT_TRUE(server.SetDefaultSink("tornel_main"));

    // 20 s: one step of the progress bar is 40 ms.
    const std::string song = WriteSong("tone.wav", Sine(440, 20.0, 0.25));
    THeadlessSession session({"--sound", "pulse", "--clock", "real"}, server.Environment());
    session.Send("load Player1 " + song + "\nPlayer1.MainVolume = 100\nPlayers.CrossfaderPosition = -100\n"
                 "wait 2500\nPlayer1.Play\nwait 3000\nprint Player1.ProgressBar");
    ASSERT_TRUE(session.AwaitOutput("Player1.ProgressBar", 30000)) << session.Err();
    const double before = Number(PrintedValue(session.Out(), "Player1.ProgressBar"));
    ASSERT_NEAR(before, 75, 6) << "3 s of 20 s played";

    ASSERT_TRUE(server.PactlSucceeds("unload-module " + std::to_string(module)));
    session.Send("wait 1500\nprint Player1.ViewPlayIndicator\nprint Player1.ViewPauseIndicator\n"
                 "print Player1.ProgressBar\nwait 1000\nprint Player2.ProgressBar\nprint Player1.ProgressBar");
    ASSERT_TRUE(session.AwaitOutput("Player2.ProgressBar", 30000)) << session.Err();
    std::string out = session.Out();
    EXPECT_NE(out.find("Player1.ViewPlayIndicator = false\n"), std::string::npos) << out;
    const double paused = Number(PrintedValue(out, "Player1.ProgressBar"));
    // The script printed "before" a moment before the sink went: the sound stopped within a
    // fill pass or two of it (a step is 40 ms).
    EXPECT_GE(paused, before);
    EXPECT_LE(paused, before + 6) << "paused where the sound stopped";
    EXPECT_NE(session.Err().find("sound device went away"), std::string::npos) << session.Err();

    // Back again: Play resumes from there.
    ASSERT_GE(server.LoadNullSink("tornel_main"), 0);
    const auto recording = MakeTempFolder("resume") / "monitor.wav";
    auto recorder = server.RecordMonitor("tornel_main", recording);
    std::this_thread::sleep_for(300ms);
    session.Send("Player1.Play\nwait 4000\nprint Player1.ViewPlayIndicator\nprint Players.CrossfaderPosition");
    ASSERT_TRUE(session.AwaitOutput("Players.CrossfaderPosition", 30000)) << session.Err();
    std::this_thread::sleep_for(1500ms); // the monitor of a new null sink hands its blocks over late
    recorder->Stop();
    out = session.Out();
    EXPECT_EQ(PrintedValue(out, "Player1.ViewPlayIndicator"), "true") << out << session.Err();
    session.Finish();
    const auto heard = Left(recording);
    const std::size_t start = FirstSound(heard);
    ASSERT_LT(start + std::size_t(kDeviceRate), heard.size())
        << "the deck is heard again; " << (std::filesystem::exists(recording) ? std::filesystem::file_size(recording) : 0)
        << " bytes recorded; sinks: " << server.Pactl("list short sinks");
    EXPECT_GT(Amplitude(heard, start + 4800, std::size_t(kDeviceRate / 2), 440), 0.05);
}

// The device list follows the server: a sink loaded while Tornel runs is offered at once, and a
// server that went away and came back is connected to again.
TEST(ServerDevices, TheDeviceListFollowsTheServer)
{
    auto server = std::make_unique<TSoundServer>(TServerKind::Pulse);
    if (!server->Problem().empty()) GTEST_SKIP() << server->Problem();
    ASSERT_GE(server->LoadNullSink("tornel_first"), 0);
    for (const auto& e : server->Environment()) putenv(strdup(e.c_str()));
    std::string error;
    auto backend = platform::sound::MakePulseBackend(error);
    ASSERT_TRUE(backend) << error;
    platform::sound::TSoundSystem system(std::move(backend));
    auto names = [&] {
        std::string list;
        for (const auto& device : system.Devices()) list += device.module + " ";
        return list;
    };
    EXPECT_NE(names().find("tornel_first"), std::string::npos);
    ASSERT_GE(server->LoadNullSink("tornel_plugged"), 0);
    EXPECT_NE(names().find("tornel_plugged"), std::string::npos) << "a new sink is offered without a restart";

    // The same server again, on the same socket.
    const auto environment = server->Environment();
    server.reset();
    server = std::make_unique<TSoundServer>(TServerKind::Pulse, environment);
    ASSERT_TRUE(server->Problem().empty()) << server->Problem();
    ASSERT_GE(server->LoadNullSink("tornel_again"), 0);
    std::string listed;
    for (int i = 0; i < 50 && listed.find("tornel_again") == std::string::npos; ++i) {
        listed = names();
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_NE(listed.find("tornel_again"), std::string::npos) << "connected to the restarted server: " << listed;
}

// JACK through PortAudio, as a DJ without a desktop sound server runs it: a real jackd on its
// dummy driver at 128 frames a period. Once playing, no frame starves, and JACK finds the deck's
// client late no more often than its own metronome client running beside it in the same graph:
// a machine whose scheduling jitters (a virtual machine under load) makes every client miss a
// period now and then, and the metronome measures what the machine allows in the same seconds.
// A stall watch (a top-priority thread per processor) is the third witness: where the machine
// held no real-time thread off for half a period and the metronome was never late, neither are
// we. The processors are kept from halting while it runs (a virtual machine's halted processor
// is woken late, often by more than a period); where the machine is slow even so, the peers decide.
TEST(ServerDevices, ADeckPlaysThroughJackAt128Frames)
{
    if (std::system("command -v jackd >/dev/null 2>&1") != 0) GTEST_SKIP() << "jackd is not installed";
    if (std::system("command -v jack_metro >/dev/null 2>&1") != 0) GTEST_SKIP() << "jack_metro is not installed";
    const auto folder = MakeTempFolder("jack");
    const std::string name = "tornel_test_" + std::to_string(getpid());
    const auto log = folder / "jackd.log";
    const std::vector<std::string> env = {"JACK_DEFAULT_SERVER=" + name, "JACK_NO_AUDIO_RESERVATION=1"};
    TChild jackd({"sh", "-c", "exec jackd -n " + name + " -d dummy -r 48000 -p 128 >" + log.string() + " 2>&1"}, env);
    ASSERT_TRUE(jackd.Started());
    // The server takes clients once it answers a query (its start message comes earlier).
    const std::string query = "JACK_DEFAULT_SERVER=" + name + " jack_lsp >/dev/null 2>&1";
    for (int i = 0; i < 100 && std::system(query.c_str()) != 0; ++i) std::this_thread::sleep_for(50ms);
    // Periods a client did not finish in time, as JACK names them.
    auto late = [](const std::string& text, const std::string& client) {
        const std::string mark = "client = " + client + " was not finished";
        std::size_t count = 0;
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) ++count;
        return count;
    };
    TChild metro({"jack_metro", "-b", "120"}, env);
    std::this_thread::sleep_for(500ms);
    std::system(("JACK_DEFAULT_SERVER=" + name + " jack_connect metro:120_bpm system:playback_1 >/dev/null 2>&1").c_str());
    const std::string song = WriteSong("tone.wav", Sine(440, 40.0, 0.25));
    // Processors kept from halting: on a quiet virtual machine a halted processor wakes late by
    // more than a period 54 to 226 times in 30 s, for JACK's own metronome as for us.
    TAwakeProcessors awake;
    // The disk catches up with what earlier programs wrote first: a virtual machine's host
    // writing it out stalls the guest's processors.
    ::sync();
    THeadlessSession session({"--sound", "portaudio", "--clock", "real"}, env);
    session.Send("load Player1 " + song + "\nPlayer1.MainVolume = 100\nPlayers.CrossfaderPosition = -100\nwait 1000\n"
                 "Player1.Play\nwait 2000\nprint Player1.ProgressBar");
    ASSERT_TRUE(session.AwaitOutput("Player1.ProgressBar", 30000)) << session.Err();
    // Connecting a client may cost the server a period; what counts is the steady play after.
    const std::size_t settled = ReadTextFile(log).size();
    const double before = Number(PrintedValue(session.Out(), "Player1.ProgressBar"));
    // The third witness: how long the machine itself held a real-time thread off its processor.
    TStallWatch watch([] { return std::uint64_t(0); });
    TMachineLoad machine;
    session.Send("wait 30000\nprint Player1.ViewPlayIndicator\nprint Player1.ProgressBar\nprint Players.Underruns");
    ASSERT_TRUE(session.AwaitOutput("Players.Underruns", 60000)) << session.Err();
    watch.Stop();
    machine.Stop();
    const std::string steady = ReadTextFile(log).substr(settled);
    EXPECT_EQ(session.Finish(), 0) << session.Err();
    ASSERT_TRUE(metro.Running()) << "JACK's metronome ran beside the deck";
    metro.Stop();
    const std::string out = session.Out();
    EXPECT_GT(before, 0) << "the deck moved on JACK";
    EXPECT_EQ(PrintedValue(out, "Player1.ViewPlayIndicator"), "true") << out;
    const std::size_t ours = late(steady, "PortAudio");
    const std::size_t peer = late(steady, "metro");
    // A period lasts 2.7 ms. A client woken half a period late has half a period left for its
    // work and JACK's own; a machine that wakes a real-time thread that late is a stall here.
    const std::size_t stalls = watch.StallCount(1.3);
    std::printf("JACK periods not finished in the same 30 s: Tornel %zu, JACK's metronome %zu; the machine held a "
                "real-time thread off for half a period or more %zu times (worst %.1f ms); %s\n",
                ours, peer, stalls, watch.WorstStallMs(), machine.Summary().c_str());
    // Where other programs took the machine, a verdict on time is the machine's: skipped, with
    // the figures, when it fails.
    const double moved = Number(PrintedValue(out, "Player1.ProgressBar")) - before;
    const bool timely = std::abs(moved - 375) <= 6 && PrintedValue(out, "Players.Underruns") == "0" && ours <= 2 * peer + 12;
    if (!timely && machine.Busy())
        GTEST_SKIP() << "skipped: the machine could not keep time (" << machine.Summary() << "): moved " << moved
                     << " of 375, starved frames " << PrintedValue(out, "Players.Underruns") << ", late periods " << ours
                     << " against the metronome's " << peer;
    EXPECT_NEAR(moved, 375, 6) << out;
    EXPECT_EQ(PrintedValue(out, "Players.Underruns"), "0");
    RecordProperty("jack_late_periods", static_cast<int>(ours));
    RecordProperty("jack_late_periods_peer", static_cast<int>(peer));
    RecordProperty("machine_stalls_of_half_a_period", static_cast<int>(stalls));
    // Of 11,250 periods: twice the metronome's count, and a dozen for the jitter between two
    // clients of one graph.
    EXPECT_LE(ours, 2 * peer + 12) << "the deck's client is late more often than JACK's metronome beside it";
    // Where the machine kept real time throughout (no thread of the watch held off for half a
    // period, JACK's own client never late), JACK finds no period of ours late either.
    if (stalls == 0 && peer == 0) {
        EXPECT_EQ(ours, 0u) << "late while the machine kept time";
    }
}

} // namespace
} // namespace tornel::test
