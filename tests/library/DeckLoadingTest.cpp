// Songs onto the decks, in the program a user runs (tornel-headless, rendering to a WAV file
// under the test clock): TO DECK loads a deck that does not play and only queues behind one that
// plays; a double-click or Enter on a row loads it, waiting, and a playing deck gives way only
// when the DJ says so; continuous play passes over entries whose songs cannot be read; the deck
// shows the title and artist the library, the tags or the file's name give. Each run has user
// folders of its own (its own song database).

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/HeadlessRun.h"
#include "tests/support/TestFolders.h"

namespace tornel::library::test {
namespace {

namespace fs = std::filesystem;
using tornel::test::BuildTree;
using tornel::test::MakeTempFolder;
using tornel::test::ReadLeft;
using tornel::test::ReadText;
using tornel::test::RunHeadless;
using tornel::test::TRun;
using tornel::test::WriteTextFile;

// tornel-headless with its own data and settings under home.
TRun RunAt(const fs::path& home, const std::string& script, const std::string& options)
{
    return RunHeadless(script, options,
                       "XDG_DATA_HOME='" + (home / "data").string() + "' XDG_CONFIG_HOME='" + (home / "config").string() + "' ");
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A run with user folders of its own below home (kept from one run to the next).
// seconds of a tone of hz as a WAV file, with title and artist tags when given.
fs::path Song(const fs::path& file, int hz, int seconds, const std::string& title = {}, const std::string& artist = {})
{
    fs::create_directories(file.parent_path());
    const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(hz) +
                                ":sample_rate=44100:duration=" + std::to_string(seconds) +
                                " -ac 2 -c:a pcm_s16le -map_metadata -1 '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    if (!title.empty()) {
        TagLib::FileRef ref(file.c_str());
        EXPECT_TRUE(!ref.isNull() && ref.tag());
        ref.tag()->setTitle(TagLib::String(title, TagLib::String::UTF8));
        ref.tag()->setArtist(TagLib::String(artist, TagLib::String::UTF8));
        EXPECT_TRUE(ref.save());
    }
    return file;
}

// The amplitude of hz over [from, to) milliseconds counted back from the end of what was heard.
double ToneBeforeEnd(const std::vector<double>& x, std::uint32_t rate, double hz, int fromMs, int toMs)
{
    const auto back = [&](int ms) { return x.size() - std::min(x.size(), std::size_t(rate) * std::size_t(ms) / 1000); };
    const std::size_t from = back(fromMs), to = back(toMs);
    if (to <= from) return 0;
    std::complex<double> sum;
    for (std::size_t i = from; i < to; ++i) sum += x[i] * std::polar(1.0, -2 * M_PI * hz * double(i) / rate);
    return 2 * std::abs(sum) / double(to - from);
}

// The rows of a printed list, from its "print" line to the next statement's output.
std::string Rows(const std::string& out, const std::string& printed, std::size_t occurrence = 0)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i <= occurrence; ++i) {
        at = out.find(printed, i ? at + 1 : 0);
        if (at == std::string::npos) return {};
    }
    std::size_t end = at + printed.size();
    while (end < out.size()) {
        const std::size_t next = out.find('\n', end);
        if (next == std::string::npos || next + 1 >= out.size() || out.compare(next + 1, 2, "  ") != 0) {
            end = next == std::string::npos ? out.size() : next + 1;
            break;
        }
        end = next + 1;
    }
    return out.substr(at, end - at);
}

class DeckLoading : public ::testing::Test
{
protected:
    void SetUp() override
    {
        home = MakeTempFolder("deck-loading");
        music = home / "Music";
        output = home / "out.wav";
    }
    std::string Render() const { return "--sound wav:" + output.string() + " --clock test"; }
    fs::path home, music, output;
};

TEST_F(DeckLoading, ToDeckLoadsADeckThatDoesNotPlayAndQueuesBehindOneThatPlays)
{
    Song(music / "a.wav", 330, 20, "Alpha", "Ann");
    Song(music / "b.wav", 440, 20, "Bravo", "Bob");
    Song(music / "c.wav", 550, 20, "Charlie", "Cid");
    const std::string script = "choose " + music.string() + "\nMedia.AddFolder\nuntil Media.Busy = false 120000\n"
                               // The idle deck takes Alpha; a stopped deck with a song takes Bravo.
                               "Media.Search = Alpha\nMedia.ToPlayList1\nprint Player1.ViewTitle\n"
                               "Media.Search = Bravo\nMedia.ToPlayList1\nprint Player1.ViewTitle\nprint Player1.ViewArtist\n"
                               "Player1.Play\nwait 1000\n"
                               // Playing: Charlie waits in the list, Bravo plays on.
                               "Media.Search = Charlie\nMedia.ToPlayList1\nwait 1000\nprint Player1.ViewTitle\n"
                               "print PlayList1.Items\n"
                               // A double-click on Alpha's row asks; closed unanswered, Bravo plays on.
                               "select PlayList1.Items 0 true\nPlayList1.Items\nwait 1000\nprint Player1.ViewTitle\n"
                               // Enter on it, answered Yes: Alpha waits at its start.
                               "answer 0\nkey PlayList1.Items 13\nwait 1000\nprint Player1.ViewTitle\n"
                               "print Player1.Play\nprint PlayList1.Items\n";
    const TRun run = RunAt(home, script, Render());
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_TRUE(Contains(run.out, "Player1.ViewTitle = Alpha\nPlayer1.ViewTitle = Bravo\nPlayer1.ViewArtist = Bob\n"))
        << run.out;
    const std::string queued = Rows(run.out, "PlayList1.Items = 3\n");
    EXPECT_TRUE(Contains(queued, "  2: Bravo - Bob [0':20'']  <\n")) << run.out;
    EXPECT_TRUE(Contains(queued, "  3: Charlie - Cid [0':20'']\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "ask: Deck 1 is playing. Load \"Alpha\" in its place? [Yes|No] -> -1\n"
                                  "Player1.ViewTitle = Bravo\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "[Yes|No] -> 0\nPlayer1.ViewTitle = Alpha\nPlayer1.Play = false\n")) << run.out;
    EXPECT_TRUE(Contains(Rows(run.out, "PlayList1.Items = 3\n", 1), "  1: Alpha - Ann [0':20'']  <\n")) << run.out;

    // What was heard: Bravo without a break through the queueing and the unanswered question,
    // then silence once Alpha waits at its start.
    std::uint32_t rate = 0;
    const std::vector<double> left = ReadLeft(output, rate);
    ASSERT_GT(rate, 0u);
    const double bravo = ToneBeforeEnd(left, rate, 440, 3900, 1100);
    std::printf("Bravo %.3f over the last 4 s before Enter; Charlie %.4f, Alpha %.4f; after Enter %.4f\n", bravo,
                ToneBeforeEnd(left, rate, 550, 3900, 1100), ToneBeforeEnd(left, rate, 330, 3900, 1100),
                ToneBeforeEnd(left, rate, 330, 900, 0));
    // ffmpeg's tone (-18 dBFS) through the deck's default volume.
    EXPECT_GT(bravo, 0.02);
    for (int from = 3900; from > 1100; from -= 400)
        EXPECT_GT(ToneBeforeEnd(left, rate, 440, from, from - 400), bravo / 2) << "a break " << from << " ms before the end";
    EXPECT_LT(ToneBeforeEnd(left, rate, 550, 3900, 1100), bravo / 50) << "the queued song was heard";
    EXPECT_LT(ToneBeforeEnd(left, rate, 330, 3900, 1100), bravo / 50) << "the playing deck gave way unasked";
    EXPECT_LT(ToneBeforeEnd(left, rate, 330, 900, 0), bravo / 50) << "the song loaded by Enter started";
    EXPECT_LT(ToneBeforeEnd(left, rate, 440, 900, 0), bravo / 50);
}

TEST_F(DeckLoading, ContinuousPlayGoesOnPastEntriesThatCannotBeRead)
{
    const fs::path first = Song(music / "first.wav", 440, 1), last = Song(music / "last.wav", 880, 4);
    WriteTextFile(music / "notes.wav", "not a song\n");
    WriteTextFile(home / "set.m3u", "#EXTM3U\n" + first.string() + "\n" + (music / "gone.wav").string() + "\n" +
                                        (music / "notes.wav").string() + "\n" + last.string() + "\n");
    // The first song ends, the next two cannot be read: the fourth plays, nobody is asked.
    TRun run = RunAt(home,
                           "choose " + (home / "set.m3u").string() +
                               "\nPlayList1.Load\nPlayer1.Play\nwait 2500\nprint PlayList1.Items\nprint Player1.Play\n",
                           Render());
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::string rows = Rows(run.out, "PlayList1.Items = 4\n");
    EXPECT_TRUE(Contains(rows, "  2: Could not open file " + (music / "gone.wav").string() + ": it does not exist\n"))
        << rows;
    EXPECT_TRUE(Contains(rows, "  3: Could not open file " + (music / "notes.wav").string() + ": it is a text file"))
        << rows;
    EXPECT_TRUE(Contains(rows, "  4: last - Music [0':04'']  <\n")) << rows;
    EXPECT_TRUE(Contains(run.out, "Player1.Play = true\n")) << run.out;
    EXPECT_FALSE(Contains(run.out, "ask:")) << run.out;
    EXPECT_FALSE(Contains(run.err, "Could not open")) << run.err;
    std::uint32_t rate = 0;
    const std::vector<double> left = ReadLeft(output, rate);
    const double after = ToneBeforeEnd(left, rate, 880, 1200, 200);
    std::printf("the song after the unreadable entries: %.3f at 880 Hz\n", after);
    EXPECT_GT(after, 0.02) << "continuous play stopped at the unreadable entries";

    // A list of which nothing can be read: Next tries each once and the deck keeps its song.
    WriteTextFile(home / "none.m3u", "#EXTM3U\n" + (music / "gone.wav").string() + "\n" +
                                         (music / "notes.wav").string() + "\n");
    run = RunAt(home,
                      "load Player1 " + last.string() + "\nchoose " + (home / "none.m3u").string() +
                          "\nPlayList1.Load\nPlayer1.Next\nPlayer1.Previous\nprint PlayList1.Items\n"
                          "print Player1.ViewTitle\n",
                      "--sound null --clock test");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_FALSE(Contains(run.out, "<")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Player1.ViewTitle = last\n")) << run.out;
    EXPECT_FALSE(Contains(run.err, "Could not open")) << run.err;
}

TEST_F(DeckLoading, TheDeckShowsTheTitleTheLibraryTheTagsOrTheFileNameGive)
{
    const fs::path edited = Song(music / "edited.wav", 440, 2, "Tagged Title", "Tagged Artist");
    const fs::path tagged = Song(home / "Other" / "tagged.wav", 440, 2, "Ünïcode Title", "Ärtist");
    const fs::path named = Song(home / "Other" / "Named Artist_Named Title.wav", 440, 2);
    const std::string script = "choose " + edited.string() + "\nMedia.AddFiles\nuntil Media.Busy = false 60000\n"
                               "Media.Search = Tagged Title\nMedia.Editor.Values[fldTitle] = Edited In The Library\n"
                               "Media.Editor.Update\n"
                               "print Player1.ViewTitle\n"
                               "load Player1 " + edited.string() + "\nprint Player1.ViewTitle\nprint Player1.ViewArtist\n"
                               "load Player2 " + tagged.string() + "\nprint Player2.ViewTitle\nprint Player2.ViewArtist\n"
                               "load Player1 " + named.string() + "\nprint Player1.ViewTitle\nprint Player1.ViewArtist\n";
    const TRun run = RunAt(home, script, "--sound null --clock test");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    for (const char* line : {"Player1.ViewTitle = \n", // nothing loaded
                             "Player1.ViewTitle = Edited In The Library\nPlayer1.ViewArtist = Tagged Artist\n",
                             "Player2.ViewTitle = Ünïcode Title\nPlayer2.ViewArtist = Ärtist\n",
                             "Player1.ViewTitle = Named Title\nPlayer1.ViewArtist = Named Artist\n"})
        EXPECT_TRUE(Contains(run.out, line)) << line << "\n" << run.out;
}

} // namespace
} // namespace tornel::library::test
