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
#include <tuple>
#include <thread>
#include <vector>

#include "library/MediaDatabaseDef.h"
#include "settings/Settings.h"
#include "tests/library/MediaCollection.h"
#include "tests/support/HeadlessRun.h"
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
                  std::size_t maxLag, int rate)
{
    const std::size_t kAt = 2 * std::size_t(rate), kWindow = 2048;
    std::size_t best = 0;
    double bestScore = -2;
    for (std::size_t lag = 0; lag < maxLag && kAt + lag + kWindow <= output.size(); ++lag) {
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
                                     "\nPlayer1.MainVolume = 100\nPlayer1.Play\nwait 35000\nRecorder.Record\n",
                                 "--sound wav:" + output.string() + " --clock test", "TORNEL_SOUND_RATE=44100 ");
    settings::SetRecorderSplitSeconds(0);
    settings::SetRecorderTitle("");
    settings::SetRecorderArtist("");
    ASSERT_EQ(run.status, 0) << run.err;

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

} // namespace
} // namespace tornel::library::test
