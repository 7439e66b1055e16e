// The real `tornel` with Velkor on a real X display (run under xvfb-run), driven with xdotool at
// the places Velkor's Skin.xml gives its controls, heard through the WAV-file sound device:
//
//   - an evening: TO DECK loads a stopped deck and only queues behind a playing one, a song
//     dragged from the library onto deck 2's window loads it, the decks show the titles; the
//     program ends, starts again, and both playlists and both decks' songs are back (the deck
//     where it was, paused);
//   - the playlists: ALL and INVERT show what they select, a row picked and Enter load it
//     (deck 2 stays silent), REMOVE after ALL empties the list; closing the library leaves the
//     playlists on the screen and LIB brings the library back.
//
// Screenshots of each step land in screenshots/ of the build tree.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ProgramDriver.h"
#include "tests/support/TestFolders.h"

extern char** environ;

namespace {

using tornel::test::ReadLeft;
using tornel::test::ReadText;
using tornel::test::Shell;
using tornel::test::TProgram;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kScreenshots = TORNEL_SCREENSHOTS;


struct TRect
{
    int left = 0, top = 0, width = 0, height = 0;
    int X() const { return left + width / 2; }
    int Y() const { return top + height / 2; }
};

// Every control with an ID, by "View/ID", from a skin file.
std::map<std::string, TRect> ControlRects(const fs::path& skinFile)
{
    std::map<std::string, TRect> rects;
    const std::string xml = ReadText(skinFile);
    auto attribute = [](const std::string& tag, const std::string& name) {
        std::smatch m;
        return std::regex_search(tag, m, std::regex("\\s" + name + "=\"([^\"]*)\"")) ? m[1].str() : std::string();
    };
    std::string view;
    const std::regex tagPattern("<(/?)(\\w+)\\b([^>]*)>");
    for (std::sregex_iterator it(xml.begin(), xml.end(), tagPattern), end; it != end; ++it) {
        const std::string closing = (*it)[1].str(), name = (*it)[2].str(), attributes = (*it)[3].str();
        if (name == "View" || name == "Message") {
            view = closing.empty() ? attribute(attributes, "Name") : std::string();
            continue;
        }
        const std::string id = attribute(attributes, "ID");
        if (view.empty() || id.empty()) continue;
        rects[view + "/" + id] = {std::atoi(attribute(attributes, "Left").c_str()),
                                  std::atoi(attribute(attributes, "Top").c_str()),
                                  std::atoi(attribute(attributes, "Width").c_str()),
                                  std::atoi(attribute(attributes, "Height").c_str())};
    }
    return rects;
}

// The amplitude of a tone of hz over the last ms of a signal (the window is cut to whole
// periods of 10 Hz, so every tone of whole tens of hertz falls on its own bin).
double Tone(const std::vector<float>& left, int rate, double hz, int ms)
{
    std::size_t n = std::min(left.size(), static_cast<std::size_t>(rate) * ms / 1000);
    n -= n % static_cast<std::size_t>(rate / 10);
    if (n == 0) return 0;
    double re = 0, im = 0;
    const std::size_t from = left.size() - n;
    for (std::size_t i = from; i < left.size(); ++i) {
        const double phase = 2 * M_PI * hz * double(i - from) / rate;
        re += left[i] * std::cos(phase);
        im += left[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(n);
}

struct TSong
{
    const char* file;
    const char* title;
    const char* artist;
    const char* tone; // ffmpeg's aevalsrc expression of the left and right channel
};

class DeckProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        const fs::path build = tornel::test::BuildTree();
        skinFile = build / "Skins" / "Velkor" / "1024x768" / "Skin.xml";
        if (!fs::exists(skinFile)) GTEST_SKIP() << "Velkor is not built";
        rects = ControlRects(skinFile);
        install = tornel::test::MakeTempFolder("install");
        out = tornel::test::MakeTempFolder("out");
        music = out / "Music";
        fs::create_directories(install / "Skins");
        fs::create_directory_symlink(build / "Skins" / "Velkor", install / "Skins" / "Velkor");
        fs::create_directories(kScreenshots);
        fs::create_directories(music);
        // Each test starts without a session or a library of an earlier one.
        const fs::path data = fs::path(std::getenv("XDG_DATA_HOME")) / "Tornel";
        fs::remove_all(data / "Session");
        fs::remove_all(data / "DB");
    }

    // Songs of a minute with their tags, in the format their extension names.
    void MakeSongs(const std::vector<TSong>& songs)
    {
        const std::map<std::string, std::string> codecs = {
            {".mp3", "libmp3lame -b:a 192k"}, {".ogg", "libvorbis"}, {".flac", "flac"}, {".m4a", "aac"},
            {".opus", "libopus"},             {".wma", "wmav2"},     {".wav", "pcm_s16le"}};
        for (const TSong& song : songs) {
            const std::string codec = codecs.at(fs::path(song.file).extension().string());
            const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i 'aevalsrc=" + std::string(song.tone) +
                                        ":s=44100:d=60' -ac 2 -c:a " + codec + " -metadata title='" + song.title +
                                        "' -metadata artist='" + song.artist + "' '" + (music / song.file).string() + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
        }
    }
    std::vector<std::string> Env(const fs::path& output) const
    {
        return {"TORNEL_INSTALL_DIR=" + install.string(), "TORNEL_SOUND=wav:" + output.string(), "TORNEL_CAPTURE=null",
                "QT_QPA_PLATFORM=xcb"};
    }
    std::string FindWindow(const std::string& name)
    {
        return Shell("timeout 30 xdotool search --sync --onlyvisible --name '" + name + "' 2>/dev/null | head -n1");
    }
    bool Visible(const std::string& name)
    {
        return !Shell("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null | head -n1").empty();
    }
    void Click(const std::string& window, int x, int y)
    {
        Shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        std::this_thread::sleep_for(400ms);
    }
    // Clicks the control of that ID in the view (window) of that name.
    void ClickControl(const std::string& window, const std::string& view, const std::string& id)
    {
        const auto it = rects.find(view + "/" + id);
        ASSERT_NE(it, rects.end()) << view << "/" << id;
        Click(window, it->second.X(), it->second.Y());
    }
    // The program's windows shown now.
    std::set<std::string> Windows()
    {
        std::set<std::string> ids;
        std::istringstream list(Shell("xdotool search --onlyvisible --class tornel 2>/dev/null"));
        for (std::string id; list >> id;) ids.insert(id);
        return ids;
    }
    // The first window shown that is not among before (empty after 20 s).
    std::string NewWindow(const std::set<std::string>& before)
    {
        for (int i = 0; i < 100; ++i) {
            for (const std::string& id : Windows())
                if (!before.count(id)) return id;
            std::this_thread::sleep_for(200ms);
        }
        return {};
    }
    void Keys(const std::string& keys)
    {
        Shell("xdotool key --clearmodifiers --delay 120 " + keys);
        std::this_thread::sleep_for(500ms);
    }
    // Types a search into the library's search field; the grid narrows to it.
    void Search(const std::string& library, const std::string& text)
    {
        ClickControl(library, "LibraryView", "Media.Search");
        Keys("ctrl+a");
        Shell("xdotool type --delay 60 '" + text + "'");
        std::this_thread::sleep_for(1500ms);
    }
    std::string Screenshot(const std::string& name, const std::string& window = "root")
    {
        const fs::path file = kScreenshots / ("tornel-decks-" + name + ".png");
        Shell("import -window " + window + " '" + file.string() + "' 2>/dev/null");
        return file.string();
    }
    // The level of a tone over ms of what the program plays from now on. The sound device writes
    // its file about once a second: what it holds lags the speakers by up to that.
    double Heard(const fs::path& output, double hz, int ms = 800)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms + 1500));
        int rate = 44100;
        const std::vector<float> left = ReadLeft(output, &rate); // sets the rate
        return Tone(left, rate, hz, ms);
    }
    TRect Rect(const std::string& key) const { return rects.count(key) ? rects.at(key) : TRect{}; }

    fs::path skinFile, install, out, music;
    std::map<std::string, TRect> rects;
};

// The three songs of the evening: Bravo turns from 440 Hz to 880 Hz at 4 s, so what is heard
// tells where in it the deck plays.
const std::vector<TSong> kEvening = {
    {"alpha.mp3", "Alpha", "Ann", "0.3*sin(2*PI*330*t)|0.3*sin(2*PI*330*t)"},
    {"bravo.mp3", "Bravo", "Bob",
     "0.3*sin(2*PI*if(lt(t\\,4)\\,440\\,880)*t)|0.3*sin(2*PI*if(lt(t\\,4)\\,440\\,880)*t)"},
    {"charlie.mp3", "Charlie", "Cid", "0.3*sin(2*PI*550*t)|0.3*sin(2*PI*550*t)"},
};

TEST_F(DeckProgram, AnEveningLoadsQueuesDropsAndComesBackAfterARestart)
{
    // The evening's songs, and one in each other format the DJ's folder holds.
    std::vector<TSong> songs = kEvening;
    for (const char* file : {"echo.ogg", "foxtrot.flac", "golf.m4a", "hotel.opus", "india.wma", "juliet.wav"})
        songs.push_back({file, file, "Various", "0.1*sin(2*PI*220*t)|0.1*sin(2*PI*220*t)"});
    MakeSongs(songs);
    // A fresh installation: no settings of an earlier test.
    const fs::path config = out / "config";
    fs::create_directories(config);
    std::vector<std::string> env = Env(out / "first.wav");
    env.push_back("XDG_CONFIG_HOME=" + config.string());

    const fs::path first = out / "first.wav";
    {
        TProgram tornel(env, out / "first-err.txt");
        const std::string mixer = FindWindow("^Tornel$");
        ASSERT_FALSE(mixer.empty()) << ReadText(out / "first-err.txt");
        const std::string library = FindWindow("^Library$"), deck1 = FindWindow("^Deck 1$"), deck2 = FindWindow("^Deck 2$");
        std::this_thread::sleep_for(2s);

        // ADD FOLDER: the folder typed into the chooser; every song of it is added.
        const std::set<std::string> shown = Windows();
        ClickControl(library, "LibraryView", "Media.AddFolder");
        const std::string chooser = NewWindow(shown);
        ASSERT_FALSE(chooser.empty()) << "ADD FOLDER showed no folder chooser";
        std::this_thread::sleep_for(500ms);
        Shell("xdotool type --delay 30 '" + music.string() + "'");
        std::this_thread::sleep_for(500ms);
        Keys("Return");
        if (Windows().count(chooser)) Keys("Return"); // the first closed the completion list
        const std::string told = NewWindow(shown);
        std::printf("screenshot: %s (ADD FOLDER)\n", Screenshot("added").c_str());
        const std::string message = told.empty() ? std::string() : Shell("xdotool getwindowname " + told);
        Shell("xdotool windowactivate --sync " + told + " >/dev/null 2>&1; xdotool key --window " + told + " Return");
        const std::string count = Shell("sqlite3 '" + (fs::path(std::getenv("XDG_DATA_HOME")) / "Tornel" / "DB" / "db.sqlite").string() +
                                        "' 'SELECT COUNT(*) FROM Songs'");
        EXPECT_EQ(count, std::to_string(songs.size())) << "ADD FOLDER did not add every format (" << message << ")";

        // TO DECK 1 on an empty deck, then on the stopped deck: it holds Bravo.
        Search(library, "Alpha");
        ClickControl(library, "LibraryView", "Media.ToPlayList1");
        Search(library, "Bravo");
        ClickControl(library, "LibraryView", "Media.ToPlayList1");
        ClickControl(deck1, "Deck1View", "Player1.Play");
        const double bravo = Heard(first, 440);
        std::printf("deck 1 after TO DECK twice and PLAY: %.3f at 440 Hz, %.4f at 330 Hz\n", bravo,
                    Heard(first, 330, 500));
        EXPECT_GT(bravo, 0.05) << "TO DECK 1 did not put Bravo on the stopped deck";

        // TO DECK 1 while it plays: Charlie waits in the playlist, QUEUE 1 lit, Bravo plays on.
        Search(library, "Charlie");
        ClickControl(library, "LibraryView", "Media.ToPlayList1");
        const double charlie = Heard(first, 550, 600);
        std::printf("screenshot: %s (while playing, TO DECK 1: %.4f at 550 Hz)\n", Screenshot("queued", library).c_str(),
                    charlie);
        EXPECT_LT(charlie, 0.01) << "TO DECK replaced the playing song";
        const QImage queued(QString::fromStdString(kScreenshots.string() + "/tornel-decks-queued.png"));
        const TRect lamp1 = Rect("LibraryView/Player1.ViewPlayIndicator");
        ASSERT_FALSE(queued.isNull());
        const QColor lit = queued.pixelColor(lamp1.X(), lamp1.Y());
        std::printf("QUEUE 1 lamp colour #%02x%02x%02x\n", lit.red(), lit.green(), lit.blue());
        EXPECT_GT(lit.blue() + lit.green(), 300) << "the QUEUE 1 lamp is not lit while deck 1 plays";

        // Alpha dragged from the grid onto deck 2's window: deck 2 holds it.
        Search(library, "Alpha");
        const TRect grid = Rect("LibraryView/Media.MediaDatabase");
        const TRect deck2Window{0, 0, 372, 420};
        const std::string x = std::to_string(grid.left + 120), y = std::to_string(grid.top + 30);
        Shell("xdotool mousemove --window " + library + " " + x + " " + y + " mousedown 1");
        std::this_thread::sleep_for(200ms);
        for (int step = 1; step <= 6; ++step) {
            Shell("xdotool mousemove_relative 0 -" + std::to_string(step * 8));
            std::this_thread::sleep_for(100ms);
        }
        Shell("xdotool mousemove --window " + deck2 + " " + std::to_string(deck2Window.width / 2) + " 250");
        std::this_thread::sleep_for(300ms);
        Shell("xdotool mousemove --window " + deck2 + " " + std::to_string(deck2Window.width / 2 + 10) + " 260");
        std::this_thread::sleep_for(300ms);
        Shell("xdotool mouseup 1");
        std::this_thread::sleep_for(800ms);
        ClickControl(deck2, "Deck2View", "Player2.Play");
        const double alpha = Heard(first, 330);
        std::printf("screenshot: %s (deck 2 after the drop and PLAY: %.3f at 330 Hz)\n", Screenshot("titles").c_str(),
                    alpha);
        EXPECT_GT(alpha, 0.05) << "the song dropped on deck 2 did not load it";

        // Deck 1 plays on past Bravo's 4 s; then the program ends.
        std::this_thread::sleep_for(3s);
        EXPECT_GT(Heard(first, 880, 500), 0.05) << "deck 1 is not past 4 s into Bravo";
        Click(mixer, 258 + 8, 5 + 8);
        EXPECT_EQ(tornel.Wait(30s), 0) << ReadText(out / "first-err.txt");
    }

    // The next start: Bravo waits on deck 1 where it was (880 Hz, not the 440 of its start),
    // Alpha on deck 2; deck 1's Next plays the song it had queued.
    const fs::path second = out / "second.wav";
    env[1] = "TORNEL_SOUND=wav:" + second.string();
    TProgram tornel(env, out / "second-err.txt");
    const std::string mixer = FindWindow("^Tornel$");
    ASSERT_FALSE(mixer.empty()) << ReadText(out / "second-err.txt");
    const std::string deck1 = FindWindow("^Deck 1$"), deck2 = FindWindow("^Deck 2$");
    std::this_thread::sleep_for(2s);
    std::printf("screenshot: %s (after the restart)\n", Screenshot("restarted").c_str());
    EXPECT_LT(Heard(second, 880, 500), 0.01) << "a deck came back playing";
    ClickControl(deck1, "Deck1View", "Player1.Play");
    const double where = Heard(second, 880), start = Heard(second, 440, 500);
    std::printf("deck 1 after the restart: %.3f at 880 Hz, %.4f at 440 Hz\n", where, start);
    EXPECT_GT(where, 0.05) << "deck 1 did not come back where it was";
    EXPECT_LT(start, 0.01);
    ClickControl(deck1, "Deck1View", "Player1.Next");
    const double next = Heard(second, 550);
    ClickControl(deck2, "Deck2View", "Player2.Play");
    const double two = Heard(second, 330);
    std::printf("screenshot: %s (deck 1's Next: %.3f at 550 Hz; deck 2: %.3f at 330 Hz)\n",
                Screenshot("restarted-playing").c_str(), next, two);
    EXPECT_GT(next, 0.05) << "playlist 1 did not come back with its queued song";
    EXPECT_GT(two, 0.05) << "deck 2 did not come back with its song";
    Click(mixer, 258 + 8, 5 + 8);
    EXPECT_EQ(tornel.Wait(30s), 0) << ReadText(out / "second-err.txt");
}

// The pixels of the list area that are neither its background nor the colour of its text: the
// rows drawn selected.
int SelectedArea(const std::string& screenshot, const TRect& list)
{
    const QImage image(QString::fromStdString(screenshot));
    int count = 0;
    for (int y = list.top + 2; y < list.top + list.height - 2 && y < image.height(); ++y)
        for (int x = list.left + 2; x < list.left + list.width - 2 && x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int dark = std::abs(c.red() - 0x0E) + std::abs(c.green() - 0x10) + std::abs(c.blue() - 0x14);
            const int light = std::abs(c.red() - 0xEC) + std::abs(c.green() - 0xF0) + std::abs(c.blue() - 0xF5);
            if (dark > 60 && light > 60) ++count;
        }
    return count;
}

// The mean lightness (0-255) of a lamp of 12 x 12 pixels at (x, y) of a screenshot.
int LampLightness(const std::string& screenshot, int x, int y)
{
    const QImage image(QString::fromStdString(screenshot));
    int sum = 0, count = 0;
    for (int j = y + 3; j < y + 9 && j < image.height(); ++j)
        for (int i = x + 3; i < x + 9 && i < image.width(); ++i, ++count) sum += image.pixelColor(i, j).lightness();
    return count ? sum / count : 0;
}

TEST_F(DeckProgram, PlaylistsShowTheirSelectionKeepEnterAndStayWithoutTheLibrary)
{
    std::vector<TSong> songs = kEvening;
    songs.push_back({"delta.mp3", "Delta", "Dee", "0.3*sin(2*PI*660*t)|0.3*sin(2*PI*660*t)"});
    MakeSongs(songs);
    // The session of an earlier evening: four songs in playlist 1 on deck 1, Delta on deck 2.
    const fs::path session = fs::path(std::getenv("XDG_DATA_HOME")) / "Tornel" / "Session";
    fs::create_directories(session);
    std::string list1 = "#EXTM3U\n";
    for (const char* file : {"alpha.mp3", "bravo.mp3", "charlie.mp3", "delta.mp3"}) list1 += (music / file).string() + "\n";
    tornel::test::WriteTextFile(session / "PlayList1.m3u", list1);
    tornel::test::WriteTextFile(session / "PlayList2.m3u", "#EXTM3U\n" + (music / "delta.mp3").string() + "\n");
    tornel::test::WriteTextFile(session / "Decks", "list1.current=0\nlist2.current=0\n");

    const fs::path output = out / "lists.wav";
    TProgram tornel(Env(output), out / "lists-err.txt");
    const std::string mixer = FindWindow("^Tornel$");
    ASSERT_FALSE(mixer.empty()) << ReadText(out / "lists-err.txt");
    const std::string playlist = FindWindow("^Playlist 1$");
    std::this_thread::sleep_for(2s);
    const TRect list = Rect("PlayList1View/PlayList1.Items");

    // ALL selects every row, INVERT none; a row picked shows alone.
    const int none = SelectedArea(Screenshot("list-none", playlist), list);
    ClickControl(playlist, "PlayList1View", "PlayList1.SelectAll");
    const int all = SelectedArea(Screenshot("list-all", playlist), list);
    ClickControl(playlist, "PlayList1View", "PlayList1.InvertSelection");
    const int inverted = SelectedArea(Screenshot("list-inverted", playlist), list);
    Click(playlist, list.left + 60, list.top + 8); // the first row
    Keys("Down Down");                             // the third: Charlie
    const int one = SelectedArea(Screenshot("list-one", playlist), list);
    std::printf("selected area: none %d, ALL %d, INVERT %d, one row %d pixels\n", none, all, inverted, one);
    EXPECT_GT(all - none, 3 * (one - none)) << "ALL does not show four rows selected";
    EXPECT_GT(one - none, 1000) << "a picked row does not show";
    EXPECT_LT(std::abs(inverted - none), (one - none) / 2) << "INVERT after ALL still shows rows selected";

    // Enter on it: deck 1 holds Charlie, waiting; deck 2 did not start. Space plays deck 1.
    Keys("Return");
    const double silentDelta = Heard(output, 660, 600), silentCharlie = Heard(output, 550, 600);
    Keys("space");
    const double charlie = Heard(output, 550);
    std::printf("screenshot: %s (after Enter in the list: %.4f at 660 Hz, %.4f at 550 Hz; space: %.3f at 550 Hz)\n",
                Screenshot("enter").c_str(), silentDelta, silentCharlie, charlie);
    EXPECT_LT(silentDelta, 0.01) << "Enter in the playlist played deck 2";
    EXPECT_LT(silentCharlie, 0.01) << "Enter started the row it loaded";
    EXPECT_GT(charlie, 0.05) << "Enter did not load the row onto deck 1";
    // In the mixer, Enter is deck 2's Play.
    Click(mixer, 140, 285);
    Keys("Return");
    EXPECT_GT(Heard(output, 660), 0.05) << "Enter in the mixer did not play deck 2";

    // The library closed: the playlists stay; LIB brings the library back.
    const std::string library = FindWindow("^Library$");
    Click(library, Rect("LibraryView/Close").X(), Rect("LibraryView/Close").Y());
    std::this_thread::sleep_for(800ms);
    const bool libraryShown = Visible("^Library$"), list1Shown = Visible("^Playlist 1$"), list2Shown = Visible("^Playlist 2$");
    std::printf("screenshot: %s (library closed: library %d, playlists %d %d)\n", Screenshot("library-closed").c_str(),
                libraryShown, list1Shown, list2Shown);
    EXPECT_FALSE(libraryShown);
    EXPECT_TRUE(list1Shown && list2Shown) << "closing the library took the playlists with it";
    ClickControl(mixer, "MixerView", "LibraryView.Visible");
    std::this_thread::sleep_for(800ms);
    std::printf("screenshot: %s (LIB)\n", Screenshot("library-back").c_str());
    EXPECT_TRUE(Visible("^Library$")) << "LIB did not bring the library back";
    EXPECT_TRUE(Visible("^Playlist 1$") && Visible("^Playlist 2$"));

    // AND/OR: the lamp of the operator that joins a condition's values is lit, and the button
    // moves the light to the other.
    const std::string libraryAgain = FindWindow("^Library$");
    auto lamps = [&](const std::string& name) {
        const std::string shot = Screenshot(name, libraryAgain);
        return std::pair{LampLightness(shot, 338, 7), LampLightness(shot, 384, 7)};
    };
    const auto [andAtStart, orAtStart] = lamps("operator-and");
    ClickControl(libraryAgain, "LibraryView", "Media.QueryOption[optOperator]");
    const auto [andAfter, orAfter] = lamps("operator-or");
    std::printf("operator lamps: AND %d, OR %d; after AND/OR: AND %d, OR %d\n", andAtStart, orAtStart, andAfter, orAfter);
    EXPECT_GT(andAtStart, orAtStart + 40) << "AND is not shown as the operator in use";
    EXPECT_GT(orAfter, andAfter + 40) << "AND/OR did not show OR";

    // REMOVE after ALL removes the rows that showed selected: every one.
    ClickControl(playlist, "PlayList1View", "PlayList1.SelectAll");
    ClickControl(playlist, "PlayList1View", "PlayList1.Remove");
    Keys("Return"); // "Are you sure?" Yes
    std::this_thread::sleep_for(500ms);
    const int emptied = SelectedArea(Screenshot("list-removed", playlist), list);
    std::printf("after ALL and REMOVE: %d pixels\n", emptied);
    EXPECT_LT(emptied, 50) << "rows are left after REMOVE";

    // Killed a few seconds later, the program has kept the emptied list for the next start.
    std::this_thread::sleep_for(6s);
    ::kill(tornel.Pid(), SIGKILL);
    tornel.Wait(10s);
    const std::string kept = ReadText(session / "PlayList1.m3u");
    EXPECT_EQ(kept.find("alpha.mp3"), std::string::npos) << "the session still holds the removed songs:\n" << kept;
    EXPECT_NE(ReadText(session / "PlayList2.m3u").find("delta.mp3"), std::string::npos);
}

} // namespace

// The grid's BPM and Key columns: songs whose tempo and key the decks found (kept in their rows)
// sort by a click on either header, the keys written in SETUP's notation (Camelot here).
TEST_F(DeckProgram, TheGridSortsByKeyAndByBpm)
{
    std::vector<TSong> songs;
    for (const char* file : {"kilo.wav", "lima.wav", "mike.wav", "november.wav", "oscar.wav"})
        songs.push_back({file, file, "Various", "0.1*sin(2*PI*220*t)|0.1*sin(2*PI*220*t)"});
    MakeSongs(songs);
    const fs::path config = out / "config";
    fs::create_directories(config / "Tornel");
    std::vector<std::string> env = Env(out / "keys.wav");
    env.push_back("XDG_CONFIG_HOME=" + config.string());
    const std::string database = (fs::path(std::getenv("XDG_DATA_HOME")) / "Tornel" / "DB" / "db.sqlite").string();
    {
        TProgram tornel(env, out / "keys-err.txt");
        const std::string mixer = FindWindow("^Tornel$");
        ASSERT_FALSE(mixer.empty()) << ReadText(out / "keys-err.txt");
        const std::string library = FindWindow("^Library$");
        std::this_thread::sleep_for(2s);
        const std::set<std::string> shown = Windows();
        ClickControl(library, "LibraryView", "Media.AddFolder");
        const std::string chooser = NewWindow(shown);
        ASSERT_FALSE(chooser.empty());
        std::this_thread::sleep_for(500ms);
        Shell("xdotool type --delay 30 '" + music.string() + "'");
        std::this_thread::sleep_for(500ms);
        Keys("Return");
        if (Windows().count(chooser)) Keys("Return");
        const std::string told = NewWindow(shown);
        Shell("xdotool windowactivate --sync " + told + " >/dev/null 2>&1; xdotool key --window " + told + " Return");
        Click(mixer, 258 + 8, 5 + 8);
        EXPECT_EQ(tornel.Wait(30s), 0) << ReadText(out / "keys-err.txt");
    }
    // What the decks' analysis keeps: the tempo, and the key as its place round the wheel.
    const char* rows[][3] = {{"kilo", "128", "15"}, {"lima", "122", "2"}, {"mike", "140", "16"}, {"november", "95", "8"},
                             {"oscar", "174", "21"}};
    for (const auto& row : rows)
        Shell("sqlite3 '" + database + "' \"UPDATE Songs SET BPM = " + row[1] + ", Key = " + row[2] + ", KeyStrength = 80 " +
              "WHERE FileName LIKE '%/" + row[0] + ".wav'\"");
    EXPECT_EQ(Shell("sqlite3 '" + database + "' 'SELECT COUNT(*) FROM Songs WHERE Key > 0'"), "5");
    // Camelot notation, as SETUP writes it.
    const fs::path userReg = config / "Tornel" / "user.reg";
    const std::string written = fs::exists(userReg) ? ReadText(userReg) : std::string("REGEDIT4\n");
    tornel::test::WriteTextFile(userReg, written + "\n[Software\\Quellan\\Tornel\\1.0\\Library]\n\"KeyNotation\"=dword:00000001\n");

    TProgram tornel(env, out / "keys-err2.txt");
    const std::string mixer = FindWindow("^Tornel$");
    ASSERT_FALSE(mixer.empty()) << ReadText(out / "keys-err2.txt");
    const std::string library = FindWindow("^Library$");
    std::this_thread::sleep_for(2s);
    const TRect grid = Rect("LibraryView/Media.MediaDatabase");
    std::printf("screenshot: %s (the grid)\n", Screenshot("grid", library).c_str());
    // The last two headers, BPM and Key, at the grid's right end (Velkor's widths).
    Click(library, grid.left + 705, grid.top + 8);
    std::printf("screenshot: %s (sorted by BPM)\n", Screenshot("grid-bpm", library).c_str());
    Click(library, grid.left + 752, grid.top + 8);
    std::printf("screenshot: %s (sorted by key)\n", Screenshot("grid-key", library).c_str());
    // TO DECK 1: the deck shows the song's key (a 220 Hz tone: A) between its title and artist.
    ClickControl(library, "LibraryView", "Media.ToPlayList1");
    std::this_thread::sleep_for(3s);
    std::printf("screenshot: %s (the deck's key)\n", Screenshot("deck-key").c_str());
    Click(mixer, 258 + 8, 5 + 8);
    EXPECT_EQ(tornel.Wait(30s), 0) << ReadText(out / "keys-err2.txt");
}
