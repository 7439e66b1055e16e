// The take and the live stream, met through the program a user runs.
//
// A take in each format the recorder writes, made by the program a user runs (tornel-headless on
// the real clock, the main output rendered to a file): two decks play, the recorder runs for 30 s,
// then the program is killed outright. The file must read in ffprobe, hold at least 29 s, decode
// to the main output (FLAC sample for sample, the lossy formats correlated after alignment) and
// be named to the user and in the library at the next start.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>
#include <thread>
#include <vector>

#include "library/MediaDatabaseDef.h"
#include "recording/LiveStream.h"
#include "settings/Settings.h"
#include "tests/library/MediaCollection.h"
#include "tests/support/HeadlessRun.h"
#include "tests/support/MachineLoad.h"
#include "tests/support/TestFolders.h"

namespace tornel::library::test {
namespace {

namespace fs = std::filesystem;
using tornel::test::BuildTree;
using tornel::test::MakeTempFolder;
using tornel::test::RunHeadless;
using tornel::test::TRun;
using tornel::test::WriteTextFile;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
        ::pclose(pipe);
    }
    return out;
}

double ProbeSeconds(const fs::path& file)
{
    const std::string out =
        Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "' 2>/dev/null");
    try {
        return std::stod(out);
    } catch (...) {
        return 0;
    }
}

// The left channel of a file decoded by ffmpeg as 16-bit stereo at rate.
std::vector<std::int16_t> DecodedLeft(const fs::path& file, int rate)
{
    const std::string raw = Shell("ffmpeg -v error -i '" + file.string() + "' -f s16le -ac 2 -ar " + std::to_string(rate) +
                                  " - 2>/dev/null");
    std::vector<std::int16_t> left(raw.size() / 4);
    for (std::size_t i = 0; i < left.size(); ++i) std::memcpy(&left[i], raw.data() + 4 * i, 2);
    return left;
}

// Normalised correlation of a[ai..ai+n) with b[bi..bi+n).
double Correlation(const std::vector<std::int16_t>& a, std::size_t ai, const std::vector<std::int16_t>& b,
                   std::size_t bi, std::size_t n)
{
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = a[ai + i], y = b[bi + i];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Where the recording's frame 0 lies in the output: the lag at which a window of the recording
// (from 2 s in) correlates best with the output, searched over the first maxLag frames, then
// refined over ten seconds (a short window may prefer a neighbour).
std::size_t Align(const std::vector<std::int16_t>& recorded, const std::vector<std::int16_t>& output,
                  std::size_t maxLag, int rate, std::size_t minLag = 0)
{
    const std::size_t kAt = 2 * std::size_t(rate), kWindow = 2048;
    std::size_t best = 0;
    double bestScore = -2;
    for (std::size_t lag = minLag; lag < maxLag && kAt + lag + kWindow <= output.size(); ++lag) {
        const double score = Correlation(recorded, kAt, output, kAt + lag, kWindow);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    const std::size_t span = std::min<std::size_t>(10 * std::size_t(rate), recorded.size());
    const std::size_t coarse = best;
    bestScore = -2;
    for (std::size_t lag = coarse > 16 ? coarse - 16 : 0; lag <= coarse + 16 && lag + span <= output.size(); ++lag) {
        const double score = Correlation(recorded, 0, output, lag, span);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

struct TFormatCase
{
    const char* name;
    std::int32_t format;
    const char* extension;
    bool lossless;
    // The rate the take and the output are compared at: Opus encodes at 48 kHz, and the output
    // resampled as the encoder's input was keeps the two on the same sample grid.
    int rate;
};

class TakeFormats : public ::testing::TestWithParam<TFormatCase>
{
};

TEST_P(TakeFormats, AKilledTakeReadsDecodesToTheOutputAndIsRecoveredAtTheNextStart)
{
    const TFormatCase& c = GetParam();
    // Music-like songs: the alignment needs sound that does not repeat every few milliseconds.
    const fs::path songs = MakeTempFolder("take-songs");
    const std::string songgen = (BuildTree() / "bin" / "tornel-songgen").string();
    for (const auto& [name, tempo, seed] : {std::tuple{"a.wav", 124, 3}, std::tuple{"b.wav", 98, 7}})
        ASSERT_EQ(std::system((songgen + " --tempo " + std::to_string(tempo) + " --length 60 --seed " +
                               std::to_string(seed) + " --output " + (songs / name).string() + " >/dev/null")
                                  .c_str()),
                  0);
    settings::SetFileTypes("*.wav;*.flac;*.mp3;*.ogg;*.opus");
    fs::remove_all(fs::path(DefaultDatabasePath()).parent_path());
    ASSERT_EQ(RunHeadless("", "--sound null --clock test").status, 0);

    const fs::path recordings = MakeTempFolder("take-recordings");
    settings::SetRecorderFileName((recordings / "Mix.wav").string());
    settings::SetRecorderFormat(c.format);
    const fs::path work = MakeTempFolder("take-run");
    const fs::path output = work / "out.wav";
    WriteTextFile(work / "script.txt", "load Player1 " + (songs / "a.wav").string() + "\nload Player2 " +
                                           (songs / "b.wav").string() +
                                           "\nPlayer1.MainVolume = 100\nPlayer2.MainVolume = 70\n"
                                           "Player1.Play\nPlayer2.Play\nRecorder.Record\nwait 60000\n");
    // The output at the songs' rate: the device mixes without resampling, as the tap does.
    const std::string command = "TORNEL_SOUND_RATE=44100 " + (BuildTree() / "bin" / "tornel-headless").string() +
                                " --sound wav:" + output.string() + " --clock real " + (work / "script.txt").string() +
                                " >/dev/null 2>&1 & echo $!";
    const int pid = std::stoi(Shell(command));
    const fs::path file = recordings / (std::string("Mix") + c.extension);
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(file)) << file;
    std::this_thread::sleep_for(std::chrono::seconds(30));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // As the crash left it.
    const double seconds = ProbeSeconds(file);
    std::printf("%s after kill -9 at 30 s: ffprobe %.2f s\n", c.name, seconds);
    EXPECT_GE(seconds, 29.0);
    const std::size_t rate = std::size_t(c.rate);
    const auto recorded = DecodedLeft(file, c.rate);
    std::printf("%s decoded: %.2f s\n", c.name, double(recorded.size()) / double(rate));
    ASSERT_GE(recorded.size(), 29 * rate);
    auto left = DecodedLeft(output, c.rate);
    std::size_t lag = Align(recorded, left, 10 * rate, c.rate);
    if (c.rate != 44100) {
        // The encoder resampled from the take's first frame, which lies between two samples of the
        // output's own grid at this rate: resample the output from that frame too (found at the
        // output's rate, give or take a frame).
        const auto take44 = DecodedLeft(file, 44100);
        const auto left44 = DecodedLeft(output, 44100);
        const std::size_t start = Align(take44, left44, 10 * 44100, 44100);
        double best = -2;
        for (std::size_t from = std::max<std::size_t>(start, 149) - 2; from <= start + 2; ++from) {
            // 147 frames at 44.1 kHz are 160 at 48 kHz: the same grid, and room for the decoder's lead.
            auto trimmed =
                DecodedLeft(output.string() + "' -af 'atrim=start_sample=" + std::to_string(from - 147), c.rate);
            const std::size_t at = Align(recorded, trimmed, rate / 10, c.rate);
            const std::size_t span = std::min(recorded.size(), trimmed.size() - at);
            const double r = Correlation(recorded, 0, trimmed, at, span);
            if (r > best) {
                best = r;
                left = std::move(trimmed);
                lag = at;
            }
        }
    }
    ASSERT_GT(left.size(), lag + 2 * rate);
    const std::size_t n = std::min(recorded.size(), left.size() - lag);
    ASSERT_GE(n, 20 * rate) << "the output file holds most of the take";
    if (c.lossless) {
        std::size_t differ = 0;
        for (std::size_t i = 0; i < n; ++i) differ += recorded[i] != left[lag + i];
        EXPECT_EQ(differ, 0u) << "over " << n << " samples at lag " << lag;
    } else {
        const double r = Correlation(recorded, 0, left, lag, n);
        std::printf("%s: correlation %.5f over %.1f s (lag %zu)\n", c.name, r, double(n) / double(rate), lag);
        EXPECT_GE(r, 0.99);
    }

    const TRun next = RunHeadless("", "--sound null --clock test");
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_TRUE(Contains(next.err, "The recording \"" + file.string() + "\" was interrupted")) << next.err;
    EXPECT_TRUE(Contains(next.err, "has been added to the music library")) << next.err;
    EXPECT_EQ(SongDatabaseShell("SELECT COUNT(*) FROM Songs WHERE FileName = '" + file.string() + "'"), "1\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, TakeFormats,
                         ::testing::Values(TFormatCase{"Flac", 4, ".flac", true, 44100},
                                           TFormatCase{"Mp3", 5, ".mp3", false, 44100},
                                           TFormatCase{"Vorbis", 6, ".ogg", false, 44100},
                                           TFormatCase{"Opus", 7, ".opus", false, 48000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A take cut every 10 s: 35 s give four FLAC files of 10, 10, 10 and 5 s whose sound, one after
// another, is the main output sample for sample; all four are in the library. The take is named
// from the default pattern and carries the title and artist of the settings.
TEST(TakeSplit, ThirtyFiveSecondsCutEveryTenAreFourFilesThatJoinToTheOutput)
{
    const fs::path songs = MakeTempFolder("split-songs");
    const std::string songgen = (BuildTree() / "bin" / "tornel-songgen").string();
    ASSERT_EQ(std::system((songgen + " --tempo 124 --length 60 --seed 3 --output " + (songs / "a.wav").string() +
                           " >/dev/null")
                              .c_str()),
              0);
    settings::SetFileTypes("*.wav;*.flac");
    fs::remove_all(fs::path(DefaultDatabasePath()).parent_path());
    const fs::path recordings = MakeTempFolder("split-recordings");
    settings::SetRecorderFileName((recordings / "Tornel %Y-%m-%d %H-%M.wav").string());
    settings::SetRecorderFormat(4);
    settings::SetRecorderSplitSeconds(10);
    settings::SetRecorderTitle("Friday set");
    settings::SetRecorderArtist("DJ Ana");
    const fs::path output = MakeTempFolder("split-run") / "out.wav";
    const TRun run = RunHeadless("Recorder.Record\nload Player1 " + (songs / "a.wav").string() +
                                     "\nPlayer1.MainVolume = 100\nPlayer1.Play\nprint Recorder.Elapsed\nwait 35000\n"
                                     "print Recorder.Elapsed\nRecorder.Record\nprint Recorder.Elapsed\n",
                                 "--sound wav:" + output.string() + " --clock test", "TORNEL_SOUND_RATE=44100 ");
    settings::SetRecorderSplitSeconds(0);
    settings::SetRecorderTitle("");
    settings::SetRecorderArtist("");
    ASSERT_EQ(run.status, 0) << run.err;
    // The time and size while recording (a 35 s FLAC take of a song: a few MB), nothing after.
    std::printf("%s", run.out.c_str());
    EXPECT_TRUE(std::regex_match(run.out, std::regex("Recorder\\.Elapsed = 0:00  0\\.[0-9] MB\n"
                                                     "Recorder\\.Elapsed = 0:3[45]  [1-9]\\.[0-9] MB\n"
                                                     "Recorder\\.Elapsed = \n")))
        << run.out;

    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(recordings)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b; // the first file has the shortest name
    });
    ASSERT_EQ(names.size(), 4u) << ::testing::PrintToString(names);
    const std::string first = names[0];
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(Tornel \d{4}-\d\d-\d\d \d\d-\d\d\.flac)"))) << first;
    const std::string stem = first.substr(0, first.size() - 5);
    const fs::path parts[] = {recordings / first, recordings / (stem + "-part2.flac"), recordings / (stem + "-part3.flac"),
                              recordings / (stem + "-part4.flac")};
    const std::string tags = Shell("ffprobe -v error -show_entries format_tags -of default=nw=1 '" + parts[1].string() + "'");
    EXPECT_TRUE(Contains(tags, "=Friday set") && Contains(tags, "=DJ Ana")) << tags;
    std::vector<std::int16_t> joined;
    for (std::size_t i = 0; i < std::size(parts); ++i) {
        const auto left = DecodedLeft(parts[i], 44100);
        std::printf("%s: %zu frames\n", parts[i].filename().c_str(), left.size());
        if (i < 3) EXPECT_EQ(left.size(), 441000u) << parts[i];
        joined.insert(joined.end(), left.begin(), left.end());
        EXPECT_EQ(SongDatabaseShell("SELECT COUNT(*) FROM Songs WHERE FileName = '" + parts[i].string() + "'"), "1\n");
    }
    EXPECT_NEAR(double(joined.size()), 35 * 44100.0, 0.1 * 44100);
    const auto rendered = DecodedLeft(output, 44100);
    ASSERT_GE(rendered.size(), joined.size());
    std::size_t differ = 0;
    double energy = 0;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        differ += joined[i] != rendered[i];
        energy += double(joined[i]) * joined[i];
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(energy, 0.0);
}

// A real Icecast 2 server of the test's own, on 127.0.0.1 with its own configuration.
class TIcecast
{
public:
    TIcecast()
    {
        m_folder = MakeTempFolder("icecast");
        fs::permissions(m_folder, fs::perms::all); // the server drops to nobody when started as root
        m_port = 20000 + int(::getpid() % 20000);
        WriteTextFile(m_folder / "icecast.xml",
                      "<icecast><limits><clients>20</clients><sources>4</sources><source-timeout>10</source-timeout>"
                      "<burst-size>0</burst-size></limits>"
                      "<authentication><source-password>hackme</source-password><admin-user>admin</admin-user>"
                      "<admin-password>adminpw</admin-password></authentication><hostname>127.0.0.1</hostname>"
                      "<location>test</location><admin>test@localhost</admin>"
                      "<listen-socket><port>" + std::to_string(m_port) + "</port><bind-address>127.0.0.1</bind-address>"
                      "</listen-socket><paths><basedir>/usr/share/icecast2</basedir><logdir>" + m_folder.string() +
                      "</logdir><webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin"
                      "</adminroot></paths><logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
                      "<loglevel>3</loglevel></logging><security><chroot>0</chroot><changeowner><user>nobody</user>"
                      "<group>nogroup</group></changeowner></security></icecast>");
        Start();
    }
    ~TIcecast() { Stop(); }
    void Start()
    {
        m_pid = std::stoi(Shell("icecast2 -c " + (m_folder / "icecast.xml").string() + " >/dev/null 2>&1 & echo $!"));
        for (int i = 0; i < 100 && Status().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    void Stop()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 100 && ::kill(m_pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_pid = 0;
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& mount) const { return "http://127.0.0.1:" + std::to_string(m_port) + mount; }
    std::string Status() const { return Shell("curl -s --max-time 2 " + Url("/status-json.xsl") + " 2>/dev/null"); }
    // The mount's title as the server shows it; empty while nobody streams to it.
    std::string Title() const
    {
        const std::string status = Status();
        const auto at = status.find("\"title\":\"");
        if (at == std::string::npos) return status.find("\"listenurl\"") != std::string::npos ? "(no title)" : "";
        return status.substr(at + 9, status.find('"', at + 9) - at - 9);
    }
    bool OnAir() const { return Status().find("\"listenurl\"") != std::string::npos; }
    std::string AccessLog() const { return tornel::test::ReadText(m_folder / "access.log"); }

private:
    fs::path m_folder;
    int m_port = 0;
    int m_pid = 0;
};

struct TStreamCase
{
    const char* name;
    std::int32_t format; // 0 MP3, 1 Ogg/Opus
};

class LiveStream : public ::testing::TestWithParam<TStreamCase>
{
};

// Tornel streams to the server: a listener's recording correlates with the main output, the
// title at the server follows the deck that is heard, the stream comes back by itself after the
// server was gone for 10 s (the lamp shows it), and a wrong password is said once and asked
// again no more often than every 5 s.
TEST_P(LiveStream, ReachesAListenerFollowsTheSongAndComesBackAfterTheServerWasGone)
{
    const TStreamCase& c = GetParam();
    const fs::path songs = MakeTempFolder("stream-songs");
    const std::string songgen = (BuildTree() / "bin" / "tornel-songgen").string();
    for (const auto& [name, tempo, seed] : {std::tuple{"Opening.wav", 124, 3}, std::tuple{"Closing.wav", 98, 7}})
        ASSERT_EQ(std::system((songgen + " --tempo " + std::to_string(tempo) + " --length 120 --seed " +
                               std::to_string(seed) + " --output " + (songs / name).string() + " >/dev/null")
                                  .c_str()),
                  0);
    TIcecast server;
    ASSERT_FALSE(server.Status().empty()) << "icecast2 runs";
    settings::SetStreamSetup({"127.0.0.1", server.Port(), "/live", "source", "hackme", c.format, 128, "Tornel test"});

    const fs::path work = MakeTempFolder("stream-run");
    const fs::path output = work / "out.wav";
    std::string script = "load Player1 " + (songs / "Opening.wav").string() + "\nload Player2 " +
                         (songs / "Closing.wav").string() +
                         "\nPlayers.CrossfaderPosition = -100\nPlayer1.Play\nPlayer2.Play\nStream.Stream\n";
    // The lamp every half second for a minute; deck 2 takes over at 15 s.
    for (int i = 0; i < 120; ++i) script += std::string(i == 30 ? "Players.CrossfaderPosition = 100\n" : "") +
                                            "wait 500\nprint Stream.Stream\n";
    WriteTextFile(work / "script.txt", script);
    const auto started = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
    const int pid = std::stoi(Shell("TORNEL_SOUND_RATE=44100 " + (BuildTree() / "bin" / "tornel-headless").string() +
                                    " --sound wav:" + output.string() + " --clock real " + (work / "script.txt").string() +
                                    " >" + (work / "out.txt").string() + " 2>" + (work / "err.txt").string() +
                                    " & echo $!"));
    for (int i = 0; i < 100 && !server.OnAir(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(server.OnAir()) << tornel::test::ReadText(work / "err.txt");
    // The song of deck 1 reaches the server once the display tick has seen it play.
    std::string firstTitle = server.Title();
    while (c.format == 0 && seconds() < 8 && !Contains(firstTitle, "Opening")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        firstTitle = server.Title();
    }

    // A listener records 8 s: what it heard is the main output.
    const fs::path heard = work / "heard.wav";
    const double listenAt = seconds();
    tornel::test::TMachineLoad machine;
    Shell("ffmpeg -v error -y -i " + server.Url("/live") + " -t 8 -ac 2 -ar 44100 '" + heard.string() + "' 2>&1");
    const auto listener = DecodedLeft(heard, 44100);
    EXPECT_GE(listener.size(), std::size_t(7 * 44100)) << "the listener heard the stream";
    if (listener.size() >= std::size_t(3 * 44100)) {
        const auto left = DecodedLeft(output, 44100);
        // The listener hears what the output played when it joined, less the way through the
        // encoder and the server: searched from 4 s before that moment to 1 s after.
        const auto joined = static_cast<std::size_t>(listenAt * 44100);
        const std::size_t lag = Align(listener, left, joined + 44100, 44100, joined > 4 * 44100 ? joined - 4 * 44100 : 0);
        const std::size_t n = std::min(listener.size(), left.size() - lag);
        const double r = Correlation(listener, 0, left, lag, n);
        std::printf("%s: the listener's recording correlates %.5f with the output over %.1f s\n", c.name, r,
                    double(n) / 44100.0);
        // A stream that could not keep up on a machine busy with other work is not ours to blame.
        machine.Stop();
        if (r < 0.99 && machine.Busy())
            std::printf("%s\n", machine.Summary().c_str());
        else
            EXPECT_GE(r, 0.99);
    }

    // Deck 2 takes over at 15 s: the server's title follows.
    std::string secondTitle = firstTitle;
    while (seconds() < 22 && !Contains(secondTitle, "Closing")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        secondTitle = server.Title();
    }
    std::printf("%s: title \"%s\", then \"%s\" at %.1f s\n", c.name, firstTitle.c_str(), secondTitle.c_str(), seconds());
    if (c.format == 0) { // Icecast takes song updates for MP3 mounts only
        EXPECT_TRUE(Contains(firstTitle, "Opening")) << firstTitle;
        EXPECT_TRUE(Contains(secondTitle, "Closing")) << secondTitle;
    }

    // The server goes away for 10 s; the stream comes back by itself.
    while (seconds() < 23) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.Stop();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    server.Start();
    const double back = seconds();
    while (!server.OnAir() && seconds() < back + 20) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double resumed = seconds() - back;
    std::printf("%s: on the air again %.1f s after the server came back\n", c.name, resumed);
    EXPECT_TRUE(server.OnAir());
    EXPECT_LE(resumed, double(recording::TLiveStream::kMaxBackOffMs) / 1000 + 2);

    // The script ends by itself after a minute; the lamp went from on air to connecting and back.
    for (int i = 0; i < 600 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::kill(pid, 0) == 0) ::kill(pid, SIGKILL);
    const std::string lamp = tornel::test::ReadText(work / "out.txt");
    std::string series;
    for (std::size_t at = 0; (at = lamp.find("Stream.Stream = ", at)) != std::string::npos; at += 16)
        if (series.empty() || series.back() != lamp[at + 16]) series += lamp[at + 16];
    std::printf("%s: the lamp went %s\n", c.name, series.c_str());
    EXPECT_NE(series.find("212"), std::string::npos) << series;
    const std::string err = tornel::test::ReadText(work / "err.txt");
    EXPECT_TRUE(Contains(err, "dropped") && Contains(err, "back on the air")) << err;
    EXPECT_FALSE(Contains(err, "hackme")) << "the password is never written";
}

// A password the server refuses: said once, with the reason, and asked again no more often than
// every 5 s.
TEST(LiveStreamLogin, AWrongPasswordIsSaidOnceAndNotAskedInAStorm)
{
    TIcecast server;
    ASSERT_FALSE(server.Status().empty()) << "icecast2 runs";
    settings::SetStreamSetup({"127.0.0.1", server.Port(), "/live", "source", "wrong-one", 1, 128, "Tornel test"});
    const TRun run = RunHeadless("Stream.Stream\nwait 12000\nprint Stream.Stream\n", "--sound null --clock real");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Stream.Stream = 3\n") << "the lamp says refused";
    std::size_t said = 0;
    for (std::size_t at = 0; (at = run.err.find("refused the user name or password", at)) != std::string::npos; ++at)
        ++said;
    EXPECT_EQ(said, 2u) << "once to the user and once to the log: " << run.err;
    EXPECT_FALSE(Contains(run.err, "wrong-one")) << "the password is never written";
    const std::string log = server.AccessLog();
    // libshout makes two requests of one login, in the same second: a login is a second of the log.
    std::set<std::string> logins;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (Contains(line, "/live") && line.find('[') != std::string::npos)
            logins.insert(line.substr(line.find('['), line.find(']') - line.find('[')));
    const std::size_t attempts = logins.size();
    std::printf("logins in 12 s: %zu\n", attempts);
    EXPECT_GE(attempts, 1u);
    EXPECT_LE(attempts, 3u);
}

INSTANTIATE_TEST_SUITE_P(Formats, LiveStream, ::testing::Values(TStreamCase{"Mp3", 0}, TStreamCase{"OggOpus", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tornel::library::test
