// The real `tornel` program on a real X display (run under xvfb-run): started as a user starts
// it, driven with xdotool at the coordinates of the skin's controls, heard through the WAV-file
// sound device, and ended from the skin's Close button. Screenshots of each step land in
// screenshots/ of the build tree.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <regex>
#include <map>
#include <algorithm>
#include <array>
#include <optional>
#include <chrono>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/ProgramDriver.h"
#include "tests/skin/TestSkin.h"
#include "tests/support/PulseServer.h"
#include "tests/support/TestFolders.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using tornel::test::ReadLeft;
using tornel::test::ReadText;
using tornel::test::Shell;
using tornel::test::TProgram;

const fs::path kScreenshots = TORNEL_SCREENSHOTS;


// The test skin: one view with the controls the test drives, at fixed places.
struct TControl
{
    const char* id;
    int left, top;
};
constexpr TControl kPlay1{"Player1.Play", 10, 10};
constexpr TControl kPlay2{"Player2.Play", 40, 10};
constexpr TControl kFlash1{"Player1.Flash1", 70, 10};
constexpr TControl kConfig{"Players.Config", 100, 10};
constexpr TControl kRecord{"Recorder.Record", 130, 10};
constexpr TControl kClose{"Close", 160, 10};
constexpr int kFaderLeft = 10, kFaderTop = 60, kFaderWidth = 200, kFaderHeight = 20;
constexpr const char* kCaption = "Tornel test skin";

std::string SkinXml()
{
    std::string buttons;
    for (const TControl& c : {kPlay1, kPlay2, kFlash1, kConfig, kRecord, kClose})
        buttons += "    <Button ID=\"" + std::string(c.id) + "\" Left=\"" + std::to_string(c.left) + "\" Top=\"" +
                   std::to_string(c.top) +
                   "\" ImageName=\"Button\" NumHorzGlyphs=\"4\" NumVertGlyphs=\"4\" StateLast=\"3\"/>\n";
    return std::string(R"(<?xml version="1.0"?>
<Theme>
  <View Name="Main" Left="0" Top="0" Width="260" Height="120" Color="$404040" Visible="1" Caption=")") +
           kCaption + R"(">
)" + buttons + R"(    <Slider ID="Players.CrossfaderPosition" Left=")" + std::to_string(kFaderLeft) + R"(" Top=")" +
           std::to_string(kFaderTop) + R"(" Width=")" + std::to_string(kFaderWidth) + R"(" Height=")" +
           std::to_string(kFaderHeight) + R"(" ImageName="Thumb"/>
    <DigitView ID="Player1.ViewSeconds" Left="10" Top="90" ImageName="Digits" Mask="##"/>
    <DigitView ID="Player2.ViewSeconds" Left="40" Top="90" ImageName="Digits" Mask="##"/>
  </View>
  <Images>
    <Image Name="Button" Image="Button.bmp"/>
    <Image Name="Thumb" Image="Thumb.bmp"/>
    <Image Name="Digits" Image="Digits.bmp"/>
  </Images>
</Theme>
)";
}

struct TLevel
{
    double rms = 0;
    double hz = 0;
};

// The level and the frequency (by rising zero crossings) of the last ms of what was recorded.
TLevel Measure(const std::vector<float>& left, int rate, int ms)
{
    TLevel level;
    const std::size_t n = std::min(left.size(), static_cast<std::size_t>(rate) * ms / 1000);
    if (n < 2) return level;
    const std::size_t from = left.size() - n;
    double sum = 0;
    int crossings = 0;
    for (std::size_t i = from; i < left.size(); ++i) {
        sum += double(left[i]) * left[i];
        if (i > from && left[i - 1] < 0 && left[i] >= 0) ++crossings;
    }
    level.rms = std::sqrt(sum / double(n));
    level.hz = crossings * double(rate) / double(n);
    return level;
}

class TornelProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        m_install = tornel::test::MakeTempFolder("install");
        m_out = tornel::test::MakeTempFolder("out");
        fs::create_directories(kScreenshots);
        // Each test starts as a first start: the playlists and decks an earlier test ended with
        // do not come back in place of its welcome songs.
        fs::remove_all(fs::path(std::getenv("XDG_DATA_HOME")) / "Tornel" / "Session");
    }

    void WriteSkin(const std::string& name, const std::string& xml)
    {
        tornel::test::WriteTestSkin(QString::fromStdString((m_install / "Skins" / name).string()), xml);
    }
    // A welcome song: a sine of hz, long enough for the test, encoded as WMA by ffmpeg.
    void WriteWelcome(int n, int hz)
    {
        fs::create_directories(m_install / "Audio");
        const fs::path file = m_install / "Audio" / ("Welcome" + std::to_string(n) + ".wma");
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(hz) +
                                    ":sample_rate=44100:duration=60 -ac 2 -c:a wmav2 -b:a 128k '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::vector<std::string> Env(const std::string& sound = "null") const
    {
        return {"TORNEL_INSTALL_DIR=" + m_install.string(), "TORNEL_SOUND=" + sound, "TORNEL_CAPTURE=null",
                "QT_QPA_PLATFORM=xcb"};
    }
    fs::path Errors() const { return m_out / "stderr.txt"; }
    // The test's installation takes the built Velkor; its 1024x768 skin file, empty when Velkor
    // is not built.
    fs::path UseVelkor()
    {
        const fs::path built = tornel::test::BuildTree() / "Skins" / "Velkor";
        if (!fs::exists(built / "1024x768" / "Skin.xml")) return {};
        fs::create_directories(m_install / "Skins");
        fs::create_directory_symlink(built, m_install / "Skins" / "Velkor");
        return built / "1024x768" / "Skin.xml";
    }
    // Ends the program from Velkor's mixer, as a user does.
    void CloseVelkor(const std::string& mixer, TProgram& tornel)
    {
        Click(mixer, 258 + 8, 5 + 8); // the mixer's close button
        EXPECT_EQ(tornel.Wait(20s), 0) << ReadText(Errors());
    }
    std::string UserSettings() const
    {
        return ReadText(fs::path(std::getenv("XDG_CONFIG_HOME")) / "Tornel" / "user.reg");
    }
    // The skin's window, once it is shown (empty when it did not show within the timeout).
    std::string FindWindow(const std::string& name = kCaption)
    {
        // xdotool gives up at once when a window vanishes while it searches (a message box just
        // answered): it is asked again until the time is up.
        const auto end = std::chrono::steady_clock::now() + 30s;
        std::string found;
        while (found.empty() && std::chrono::steady_clock::now() < end) {
            found = Shell("timeout 30 xdotool search --sync --onlyvisible --name '" + name + "' 2>/dev/null | head -n1");
            if (found.empty()) std::this_thread::sleep_for(200ms);
        }
        return found;
    }
    // Clicks at (x, y) inside the window.
    void Click(const std::string& window, int x, int y)
    {
        Shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
            " click 1");
        std::this_thread::sleep_for(300ms);
    }
    void ClickControl(const std::string& window, const TControl& control)
    {
        Click(window, control.left + tornel::test::kButtonSize / 2, control.top + tornel::test::kButtonSize / 2);
    }
    void Key(const std::string& window, const std::string& keys)
    {
        Shell("xdotool windowactivate --sync " + window + " 2>/dev/null; xdotool key --clearmodifiers " + keys);
        std::this_thread::sleep_for(300ms);
    }
    std::string Screenshot(const std::string& name)
    {
        const fs::path file = kScreenshots / ("tornel-" + name + ".png");
        Shell("import -window root '" + file.string() + "' 2>/dev/null");
        return file.string();
    }
    // Waits until the standard error file holds text; false after the timeout.
    bool WaitForError(const std::string& text, std::chrono::seconds timeout = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (ReadText(Errors()).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // Presses Enter on the message box the program shows (a top-level window without the skin's
    // caption) once it appears.
    bool AnswerMessageBox(const std::string& keys = "Return")
    {
        for (int i = 0; i < 100; ++i) {
            const std::string windows = Shell("xdotool search --onlyvisible --class tornel 2>/dev/null");
            std::istringstream list(windows);
            for (std::string id; list >> id;) {
                if (Shell("xdotool getwindowname " + id + " 2>/dev/null") == kCaption) continue;
                Shell("xdotool windowactivate --sync " + id + " >/dev/null 2>&1; xdotool key --window " + id + " " + keys +
                      " >/dev/null 2>&1");
                return true;
            }
            std::this_thread::sleep_for(200ms);
        }
        return false;
    }

    fs::path m_install;
    fs::path m_out;
};

TEST_F(TornelProgram, StartsWithBothDecksLoadedAndEndsFromTheSkinsClose)
{
    WriteSkin("Plain", SkinXml());
    WriteWelcome(1, 440);
    WriteWelcome(2, 660);
    TProgram tornel(Env(), Errors());
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << ReadText(Errors());
    std::this_thread::sleep_for(1s);
    std::printf("screenshot: %s\n", Screenshot("started").c_str());
    // A second start raises the first and ends at once.
    {
        TProgram second(Env(), m_out / "second.txt");
        EXPECT_EQ(second.Wait(20s), 0);
    }
    EXPECT_TRUE(tornel.Running());
    ClickControl(window, kClose);
    EXPECT_EQ(tornel.Wait(20s), 0) << ReadText(Errors());
    // The settings were written: the skin that loaded and the keyboard table.
    const std::string settings = UserSettings();
    EXPECT_NE(settings.find("\"Current\"=\"Plain\""), std::string::npos) << settings;
    EXPECT_NE(settings.find("\"stridKey1Play\"=dword:00000020"), std::string::npos) << settings;
    // Both decks were loaded: nothing was reported about the welcome songs.
    EXPECT_EQ(ReadText(Errors()).find("Could not open"), std::string::npos) << ReadText(Errors());
}

// What `make run` shows: the installation of the build tree, with Velkor and the welcome songs.
// Velkor's main window is its mixer (captioned "Tornel"); its close button ends the program.
TEST_F(TornelProgram, OpensVelkorWithTheWelcomeSongsAndEndsFromItsClose)
{
    const fs::path install = tornel::test::BuildTree();
    if (!fs::exists(install / "Skins" / "Velkor" / "1024x768" / "Skin.xml")) GTEST_SKIP() << "Velkor is not built";
    TProgram tornel({"TORNEL_INSTALL_DIR=" + install.string(), "TORNEL_SOUND=null", "TORNEL_CAPTURE=null",
                     "QT_QPA_PLATFORM=xcb"},
                    Errors());
    const std::string window = FindWindow("^Tornel$");
    ASSERT_FALSE(window.empty()) << ReadText(Errors());
    std::this_thread::sleep_for(2s);
    std::printf("screenshot: %s\n", Screenshot("velkor-started").c_str());
    Click(window, 258 + 8, 5 + 8); // the mixer's close button
    EXPECT_EQ(tornel.Wait(20s), 0) << ReadText(Errors());
    EXPECT_NE(UserSettings().find("\"Current\"=\"Velkor\""), std::string::npos) << UserSettings();
    EXPECT_EQ(ReadText(Errors()).find("Could not open"), std::string::npos) << ReadText(Errors());
}

TEST_F(TornelProgram, NoSkinsIsTheLastWord)
{
    fs::create_directories(m_install / "Skins");
    TProgram tornel(Env(), Errors());
    ASSERT_TRUE(WaitForError("There are no available skins.")) << ReadText(Errors());
    std::printf("screenshot: %s\n", Screenshot("no-skins").c_str());
    EXPECT_TRUE(AnswerMessageBox());
    EXPECT_EQ(tornel.Wait(20s), 1);
}

TEST_F(TornelProgram, ABrokenSkinGivesWayToTheNextAndTheChoiceIsWrittenBack)
{
    WriteSkin("Working", SkinXml());
    fs::create_directories(m_install / "Skins" / "Broken" / "1024x768");
    tornel::test::WriteTextFile(m_install / "Skins" / "Broken" / "1024x768" / "Skin.xml", "<Theme><View");
    const std::string setCurrent = "[Software\\Quellan\\Tornel\\1.0\\Skins]\n\"Current\"=\"Broken\"\n";
    fs::create_directories(fs::path(std::getenv("XDG_CONFIG_HOME")) / "Tornel");
    tornel::test::WriteTextFile(fs::path(std::getenv("XDG_CONFIG_HOME")) / "Tornel" / "user.reg",
                                "REGEDIT4\n\n" + setCurrent);
    TProgram tornel(Env(), Errors());
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << ReadText(Errors());
    EXPECT_NE(ReadText(Errors()).find("the skin \"Broken\" did not load"), std::string::npos) << ReadText(Errors());
    ClickControl(window, kClose);
    EXPECT_EQ(tornel.Wait(20s), 0);
    EXPECT_NE(UserSettings().find("\"Current\"=\"Working\""), std::string::npos) << UserSettings();
}

// Measures the output file after letting ms of sound reach it.
TLevel Heard(const fs::path& output, int ms = 600)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms + 400));
    int rate = 44100;
    const std::vector<float> left = ReadLeft(output, &rate);
    return Measure(left, rate, ms);
}

// A song database cut short: the window opens, the user is told the library is not available and
// why, and both decks play. Velkor shows the reason where its library names the query.
TEST_F(TornelProgram, ADamagedDatabaseLeavesTheDecksPlayingAndSaysWhy)
{
    WriteSkin("Plain", SkinXml());
    WriteWelcome(1, 440);
    WriteWelcome(2, 660);
    const fs::path db = fs::path(std::getenv("XDG_DATA_HOME")) / "Tornel" / "DB" / "db.sqlite";
    fs::remove_all(db.parent_path());
    fs::create_directories(db.parent_path());
    tornel::test::WriteTextFile(db, "SQLite format 3");
    // The tests after this one start with a sound library, whatever happens here.
    struct TRemove
    {
        fs::path folder;
        ~TRemove() { fs::remove_all(folder); }
    } remove{db.parent_path()};
    const fs::path output = m_out / "output.wav";
    {
        TProgram tornel(Env("wav:" + output.string()), Errors());
        ASSERT_TRUE(WaitForError("the song database")) << ReadText(Errors());
        EXPECT_TRUE(AnswerMessageBox());
        const std::string window = FindWindow();
        ASSERT_FALSE(window.empty()) << ReadText(Errors());
        ClickControl(window, kPlay1);
        const TLevel deck1 = Heard(output);
        ClickControl(window, kPlay2);
        ClickControl(window, kPlay1); // deck 1 pauses, deck 2 goes on
        const TLevel deck2 = Heard(output);
        std::printf("heard: deck 1 %.3f rms %.0f Hz, deck 2 %.3f rms %.0f Hz\n", deck1.rms, deck1.hz, deck2.rms,
                    deck2.hz);
        EXPECT_GT(deck1.rms, 0.01);
        EXPECT_NEAR(deck1.hz, 440, 15);
        EXPECT_GT(deck2.rms, 0.01);
        EXPECT_NEAR(deck2.hz, 660, 15);
        ClickControl(window, kClose);
        EXPECT_EQ(tornel.Wait(20s), 0) << ReadText(Errors());
    }
    const fs::path install = tornel::test::BuildTree();
    if (!fs::exists(install / "Skins" / "Velkor" / "1024x768" / "Skin.xml")) return;
    TProgram velkor({"TORNEL_INSTALL_DIR=" + install.string(), "TORNEL_SOUND=null", "TORNEL_CAPTURE=null",
                     "QT_QPA_PLATFORM=xcb"},
                    Errors());
    // The reason, told before the window opens...
    ASSERT_TRUE(WaitForError("the song database")) << ReadText(Errors());
    std::this_thread::sleep_for(2s);
    std::printf("screenshot: %s\n", Screenshot("velkor-library-unavailable-told").c_str());
    EXPECT_TRUE(AnswerMessageBox());
    // ... and shown where the library names its query.
    const std::string window = FindWindow("^Tornel$");
    ASSERT_FALSE(window.empty()) << ReadText(Errors());
    std::this_thread::sleep_for(3s);
    std::printf("screenshot: %s\n", Screenshot("velkor-library-unavailable").c_str());
    EXPECT_EQ(fs::file_size(db), 15u) << "the damaged file is left as it was";
    velkor.Wait(0ms);
}

TEST_F(TornelProgram, PlaysMixesSwitchesAnEffectReconfiguresAndRecordsAsTheUserDrivesIt)
{
    WriteSkin("Plain", SkinXml());
    WriteWelcome(1, 440);
    WriteWelcome(2, 660);
    const fs::path output = m_out / "output.wav";
    TProgram tornel(Env("wav:" + output.string()), Errors());
    const std::string window = FindWindow();
    ASSERT_FALSE(window.empty()) << ReadText(Errors());
    std::this_thread::sleep_for(1500ms);
    const TLevel silent = Heard(output);
    std::printf("screenshot: %s (level %.4f)\n", Screenshot("1-loaded").c_str(), silent.rms);
    EXPECT_LT(silent.rms, 0.001) << "nothing plays before Play";

    // Play on deck 1: its welcome song (440 Hz) is heard.
    ClickControl(window, kPlay1);
    const TLevel playing = Heard(output);
    std::printf("screenshot: %s (level %.4f, %.1f Hz)\n", Screenshot("2-play").c_str(), playing.rms, playing.hz);
    EXPECT_GT(playing.rms, 0.01);
    EXPECT_NEAR(playing.hz, 440, 15);

    // The crossfader to deck 2's end: deck 1 fades out.
    Shell("xdotool mousemove --window " + window + " " + std::to_string(kFaderLeft + kFaderWidth / 2) + " " +
        std::to_string(kFaderTop + kFaderHeight / 2) + " mousedown 1 mousemove --window " + window + " " +
        std::to_string(kFaderLeft + kFaderWidth + 40) + " " + std::to_string(kFaderTop + kFaderHeight / 2) +
        " mouseup 1");
    const TLevel faded = Heard(output);
    std::printf("screenshot: %s (level %.4f)\n", Screenshot("3-crossfader").c_str(), faded.rms);
    EXPECT_LT(faded.rms, playing.rms / 2) << "the crossfader did not fade deck 1";
    // ... and back to deck 1's end.
    Shell("xdotool mousemove --window " + window + " " + std::to_string(kFaderLeft + kFaderWidth - 5) + " " +
        std::to_string(kFaderTop + kFaderHeight / 2) + " mousedown 1 mousemove --window " + window + " 0 " +
        std::to_string(kFaderTop + kFaderHeight / 2) + " mouseup 1");
    const TLevel back = Heard(output);
    EXPECT_GT(back.rms, playing.rms / 2);

    // The first effect button of deck 1 (the flanger): the steady sine starts to sweep.
    auto sweep = [&](const fs::path& file) {
        int rate = 44100;
        const std::vector<float> left = ReadLeft(file, &rate);
        // Windows of 25 ms hold 11 whole periods of 440 Hz: a steady sine gives the same level in each.
        const std::size_t window10 = static_cast<std::size_t>(rate) / 40, count = 80;
        if (left.size() < window10 * count) return 0.0;
        double low = 1e9, high = 0;
        for (std::size_t w = 0; w < count; ++w) {
            double sum = 0;
            for (std::size_t i = left.size() - (w + 1) * window10; i < left.size() - w * window10; ++i) sum += double(left[i]) * left[i];
            const double rms = std::sqrt(sum / window10);
            low = std::min(low, rms);
            high = std::max(high, rms);
        }
        return high > 0 ? (high - low) / high : 0.0;
    };
    std::this_thread::sleep_for(2500ms); // the measured stretch holds nothing of the fader's moves
    const double steady = sweep(output);
    ClickControl(window, kFlash1);
    std::this_thread::sleep_for(2500ms);
    const double swept = sweep(output);
    std::printf("screenshot: %s (level spread %.3f before, %.3f with the effect)\n", Screenshot("4-effect").c_str(),
                steady, swept);
    EXPECT_GT(swept, steady + 0.1) << "the effect did not change the sound";

    // The configuration dialog: the buffer length changed on the Players page and confirmed.
    ClickControl(window, kConfig);
    const std::string dialog = FindWindow("Configuration");
    ASSERT_FALSE(dialog.empty());
    Key(dialog, "ctrl+Tab");
    Key(dialog, "alt+b");
    Key(dialog, "ctrl+a");
    Shell("xdotool type --delay 50 480");
    std::this_thread::sleep_for(300ms);
    std::printf("screenshot: %s\n", Screenshot("5-config").c_str());
    const std::string machineBefore = ReadText(std::getenv("TORNEL_MACHINE_STORE"));
    Key(dialog, "Return");
    std::this_thread::sleep_for(1s);
    // The choice is the user's: kept in the user's settings, the installation's store untouched.
    EXPECT_NE(UserSettings().find("\"BufferMs\"=dword:000001e0"), std::string::npos)
        << "the buffer length was not written";
    EXPECT_EQ(ReadText(std::getenv("TORNEL_MACHINE_STORE")), machineBefore);
    EXPECT_GT(Heard(output).rms, 0.01) << "the deck stopped playing after the dialog";

    // A recording, started and stopped from the skin.
    ClickControl(window, kRecord);
    std::this_thread::sleep_for(2500ms);
    std::printf("screenshot: %s\n", Screenshot("6-recording").c_str());
    ClickControl(window, kRecord);
    std::this_thread::sleep_for(1s);
    const fs::path recordings = fs::path(std::getenv("XDG_DATA_HOME")) / "Tornel" / "Recording";
    fs::path recorded;
    if (fs::exists(recordings))
        for (const auto& entry : fs::directory_iterator(recordings))
            if (entry.path().extension() == ".wav") recorded = entry.path();
    ASSERT_FALSE(recorded.empty()) << "no recording in " << recordings;
    int recordedRate = 44100;
    const std::vector<float> recordedLeft = ReadLeft(recorded, &recordedRate);
    const TLevel inFile = Measure(recordedLeft, recordedRate, 1000);
    EXPECT_GT(inFile.rms, 0.01) << recorded;
    EXPECT_NEAR(inFile.hz, 440, 15) << recorded;
    // The recording entered the library.
    int status = 0;
    const std::string rows = Shell("sqlite3 '" + (fs::path(std::getenv("XDG_DATA_HOME")) / "Tornel" / "DB" / "db.sqlite").string() +
                                     "' \"SELECT FileName FROM Songs\" 2>/dev/null",
                                 &status);
    if (status == 0) {
        EXPECT_NE(rows.find(recorded.filename().string()), std::string::npos) << rows;
    }

    // Space pauses deck 1 from the keyboard.
    Key(window, "space");
    const TLevel paused = Heard(output);
    std::printf("screenshot: %s (level %.4f)\n", Screenshot("7-space").c_str(), paused.rms);
    EXPECT_LT(paused.rms, 0.01) << "space did not pause deck 1";

    ClickControl(window, kClose);
    EXPECT_EQ(tornel.Wait(20s), 0) << ReadText(Errors());
}

// ---- Velkor's equaliser knobs, turned with the mouse and heard on a sound server's sink ---------

// A control's rectangle in its window, from the skin file the program loads.
struct TRect
{
    int left = 0, top = 0, width = 0, height = 0;
    int CentreX() const { return left + width / 2; }
    int CentreY() const { return top + height / 2; }
};

std::map<std::string, TRect> ControlRects(const fs::path& skinFile, const std::string& tag)
{
    std::map<std::string, TRect> rects;
    const std::string xml = ReadText(skinFile);
    const std::regex element("<" + tag + "\\b([^>]*)>");
    auto attribute = [](const std::string& attributes, const std::string& name) {
        std::smatch m;
        return std::regex_search(attributes, m, std::regex("\\b" + name + "=\"([^\"]*)\"")) ? m[1].str() : std::string();
    };
    for (std::sregex_iterator it(xml.begin(), xml.end(), element), end; it != end; ++it) {
        const std::string attributes = (*it)[1].str();
        const std::string id = attribute(attributes, "ID");
        if (id.empty()) continue;
        rects[id] = {std::atoi(attribute(attributes, "Left").c_str()), std::atoi(attribute(attributes, "Top").c_str()),
                     std::atoi(attribute(attributes, "Width").c_str()), std::atoi(attribute(attributes, "Height").c_str())};
    }
    return rects;
}

// The amplitude of a tone of hz in the left channel (a window of whole seconds: every tone of
// whole hertz falls on its own bin).
double ToneAmplitude(const std::vector<float>& left, int rate, double hz)
{
    const std::size_t n = left.size() - left.size() % static_cast<std::size_t>(rate);
    if (n == 0) return 0;
    double re = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double phase = 2 * M_PI * hz * double(i) / rate;
        re += left[i] * std::cos(phase);
        im += left[i] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / double(n);
}

double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); }

// The centre of what became dot-coloured between two screenshots of the same window.
std::optional<QPoint> DotCentre(const QImage& before, const QImage& after, const TRect& area, QColor accent)
{
    auto distance = [&](QRgb c) {
        return std::abs(qRed(c) - accent.red()) + std::abs(qGreen(c) - accent.green()) + std::abs(qBlue(c) - accent.blue());
    };
    double x = 0, y = 0;
    int count = 0;
    for (int py = area.top; py < area.top + area.height && py < after.height(); ++py)
        for (int px = area.left; px < area.left + area.width && px < after.width(); ++px) {
            const QRgb was = before.pixel(px, py), is = after.pixel(px, py);
            if (was == is || distance(is) >= distance(was) || distance(is) > 150) continue;
            x += px;
            y += py;
            ++count;
        }
    if (count < 4) return std::nullopt;
    return QPoint(int(std::lround(x / count)), int(std::lround(y / count)));
}

TEST_F(TornelProgram, VelkorsEqualiserKnobsTurnTheWayTheyAreHeard)
{
    const fs::path skinFile = UseVelkor();
    if (skinFile.empty()) GTEST_SKIP() << "Velkor is not built";
    tornel::test::TPulseServer pulse({"module-null-sink sink_name=out rate=44100"}, {"out"});
    if (!pulse.Ready()) GTEST_SKIP() << "pulseaudio cannot run here";

    // Each deck plays three tones, one in each band of the equaliser; the decks' tones differ.
    const std::array<std::array<int, 3>, 2> tones{{{100, 1000, 8000}, {130, 1300, 6500}}};
    fs::create_directories(m_install / "Audio");
    for (int deck = 0; deck < 2; ++deck) {
        const auto& t = tones[deck];
        const fs::path file = m_install / "Audio" / ("Welcome" + std::to_string(deck + 1) + ".wma");
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i 'aevalsrc=0.08*sin(2*PI*" + std::to_string(t[0]) +
                                    "*t)+0.08*sin(2*PI*" + std::to_string(t[1]) + "*t)+0.08*sin(2*PI*" + std::to_string(t[2]) +
                                    "*t):s=44100:d=150' -ac 2 -c:a wmav2 -b:a 192k '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const auto rects = ControlRects(skinFile, "Slider");
    TProgram tornel({"TORNEL_INSTALL_DIR=" + m_install.string(), "TORNEL_SOUND=pulse", "TORNEL_CAPTURE=null",
                     "QT_QPA_PLATFORM=xcb"},
                    Errors());
    const std::string window = FindWindow("^Tornel$");
    ASSERT_FALSE(window.empty()) << ReadText(Errors());
    std::this_thread::sleep_for(2s);
    Key(window, "space Return"); // both decks play
    std::this_thread::sleep_for(1500ms);

    // One second of the sink's monitor.
    const fs::path heard = m_out / "heard.raw";
    auto listen = [&] {
        std::this_thread::sleep_for(800ms); // the turn reaches the sink, on a loaded machine too
        Shell("timeout 1.3 parec -d out.monitor --raw --format=s16le --rate=44100 --channels=2 > '" + heard.string() +
              "' 2>/dev/null");
        const std::vector<unsigned char> bytes = tornel::test::ReadFile(heard);
        std::vector<float> left;
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
            left.push_back(std::int16_t(bytes[i] | bytes[i + 1] << 8) / 32768.0f);
        if (left.size() > 44100 / 5) left.erase(left.begin(), left.begin() + 44100 / 5); // the stream's start
        return left;
    };
    auto shot = [&](const std::string& name) {
        Shell("xdotool mousemove --window " + window + " 2 2"); // no knob under the mouse
        std::this_thread::sleep_for(200ms);
        const fs::path file = kScreenshots / ("tornel-velkor-eq-" + name + ".png");
        Shell("import -window " + window + " '" + file.string() + "' 2>/dev/null");
        return QImage(QString::fromStdString(file.string()));
    };
    const std::vector<float> flat = listen();
    const QImage atCentre = shot("centre");
    ASSERT_FALSE(atCentre.isNull());
    const std::array<QColor, 2> accents{QColor(0x27, 0xC8, 0xF0), QColor(0xFF, 0x9A, 0x2E)};
    const std::array<const char*, 3> bands{"Bass", "Medium", "Treble"};
    for (int deck = 0; deck < 2; ++deck)
        for (int band = 0; band < 3; ++band) {
            const std::string id = "Player" + std::to_string(deck + 1) + "." + bands[band];
            SCOPED_TRACE(id);
            ASSERT_TRUE(rects.count(id));
            const TRect knob = rects.at(id);
            const int hz = tones[deck][band];
            const double before = ToneAmplitude(flat, 44100, hz);
            ASSERT_GT(before, 0.01) << "the tone of " << hz << " Hz is not heard";
            const std::string x = std::to_string(knob.CentreX()), y = std::to_string(knob.CentreY());

            // Down: a vertical drag from the knob's edge, well past its whole range.
            Shell("xdotool mousemove --window " + window + " " + std::to_string(knob.CentreX() + 10) + " " + y +
                  " mousedown 1 mousemove_relative 0 60 mousemove_relative 0 80 mousemove_relative 0 80 mouseup 1");
            const double down = Db(ToneAmplitude(listen(), 44100, hz) / before);
            const QImage turnedDown = shot(id + "-down");
            // Back to the middle with a double-click: as it was.
            Shell("xdotool mousemove --window " + window + " " + x + " " + y + " click --repeat 2 --delay 80 1");
            const double reset = Db(ToneAmplitude(listen(), 44100, hz) / before);
            // Up: the wheel, twenty-five notches from the middle.
            Shell("xdotool mousemove --window " + window + " " + x + " " + y + " click --repeat 25 --delay 20 4");
            const double up = Db(ToneAmplitude(listen(), 44100, hz) / before);
            const QImage turnedUp = shot(id + "-up");
            Shell("xdotool mousemove --window " + window + " " + x + " " + y + " click --repeat 2 --delay 80 1");
            std::printf("%s (%d Hz): down %.1f dB, reset %.1f dB, up %+.1f dB\n", id.c_str(), hz, down, reset, up);
            EXPECT_LT(down, -24) << "turned fully down the band stays";
            EXPECT_NEAR(reset, 0, 1.0) << "a double-click did not bring the knob back to the middle";
            EXPECT_GT(up, 3) << "turned fully up the band is not raised";

            // The dot goes where a mixer's knob points: lower left when down, lower right when up.
            const TRect around{knob.left - 4, knob.top - 4, knob.width + 8, knob.height + 8};
            const auto dotDown = DotCentre(atCentre, turnedDown, around, accents[deck]);
            const auto dotUp = DotCentre(atCentre, turnedUp, around, accents[deck]);
            ASSERT_TRUE(dotDown && dotUp) << "the knob's dot was not seen moving";
            EXPECT_LT(dotDown->x(), knob.CentreX() - 3);
            EXPECT_GT(dotDown->y(), knob.CentreY());
            EXPECT_GT(dotUp->x(), knob.CentreX() + 3);
            EXPECT_GT(dotUp->y(), knob.CentreY());
        }
    CloseVelkor(window, tornel);
}

// The heard frequency of a tone in [from, from + frames) of the left channel: whole periods
// between the first and the last rising zero crossing, each placed between its two samples.
double HeardHz(const std::vector<float>& left, int rate, std::size_t from, std::size_t frames)
{
    double first = -1, last = -1;
    int periods = -1;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(left.size(), from + frames); ++i)
        if (left[i - 1] < 0 && left[i] >= 0) {
            const double at = double(i - 1) + left[i - 1] / double(left[i - 1] - left[i]);
            if (first < 0) first = at;
            last = at;
            ++periods;
        }
    return periods > 0 && last > first ? periods * double(rate) / (last - first) : 0;
}

// Velkor's performance pads pressed with the mouse, heard on the sink's monitor. Deck 1 plays a
// sweep whose pitch tells where the song is (300 Hz at the start, 50 Hz higher every second) over
// a soft low thump every 500 ms (120 BPM): a hot cue pad pressed once marks the place,
// pressed again 4 s later takes the sound back there (the pitch falls by what it rose since);
// after PADS shows the loop pads, the 1-beat pad holds the sound within half a second (the
// pitch goes up and back every 500 ms instead of rising on).
TEST_F(TornelProgram, VelkorsHotCueAndBeatLoopPadsAreHeard)
{
    const fs::path skinFile = UseVelkor();
    if (skinFile.empty()) GTEST_SKIP() << "Velkor is not built";
    tornel::test::TPulseServer pulse({"module-null-sink sink_name=out rate=44100"}, {"out"});
    if (!pulse.Ready()) GTEST_SKIP() << "pulseaudio cannot run here";
    constexpr double kStartHz = 300, kRise = 50; // Hz, Hz a second
    fs::create_directories(m_install / "Audio");
    for (int deck = 1; deck <= 2; ++deck) {
        const fs::path file = m_install / "Audio" / ("Welcome" + std::to_string(deck) + ".wma");
        const std::string command = "ffmpeg -loglevel error -y -f lavfi -i 'aevalsrc=0.3*sin(2*PI*(300*t+25*t*t))"
                                    "+0.12*sin(2*PI*60*t)*exp(-mod(t\\,0.5)/0.03):s=44100:d=90' "
                                    "-ac 2 -c:a wmav2 -b:a 192k '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const auto rects = ControlRects(skinFile, "Button");
    for (const char* id : {"Player1.HotCue1", "Player1.PadMode", "Player1.BeatLoop1"}) ASSERT_TRUE(rects.count(id)) << id;
    TProgram tornel({"TORNEL_INSTALL_DIR=" + m_install.string(), "TORNEL_SOUND=pulse", "TORNEL_CAPTURE=null",
                     "QT_QPA_PLATFORM=xcb"},
                    Errors());
    const std::string mixer = FindWindow("^Tornel$"), window = FindWindow("^Deck 1$");
    ASSERT_FALSE(mixer.empty() || window.empty()) << ReadText(Errors());
    std::this_thread::sleep_for(2s);
    Key(mixer, "space"); // deck 1 plays
    std::this_thread::sleep_for(2500ms);

    // Records the sink's monitor for seconds while act runs after lead; the left channel.
    const fs::path heard = m_out / "heard.raw";
    auto record = [&](double seconds, std::chrono::milliseconds lead, const std::function<void()>& act) {
        std::thread listener([&] {
            Shell("timeout " + std::to_string(seconds) + " parec -d out.monitor --raw --format=s16le --rate=44100 "
                  "--channels=2 > '" + heard.string() + "' 2>/dev/null");
        });
        std::this_thread::sleep_for(lead);
        act();
        listener.join();
        const std::vector<unsigned char> bytes = tornel::test::ReadFile(heard);
        std::vector<float> left;
        for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
            left.push_back(std::int16_t(bytes[i] | bytes[i + 1] << 8) / 32768.0f);
        return left;
    };
    // The pitch in 50 ms steps.
    auto pitches = [](const std::vector<float>& left) {
        std::vector<double> hz;
        for (std::size_t at = 0; at + 2205 <= left.size(); at += 2205) hz.push_back(HeardHz(left, 44100, at, 2205));
        return hz;
    };
    auto shot = [&](const std::string& name) {
        Shell("xdotool mousemove --window " + window + " 2 2");
        std::this_thread::sleep_for(300ms);
        const fs::path file = kScreenshots / ("tornel-velkor-pads-" + name + ".png");
        Shell("import -window " + window + " '" + file.string() + "' 2>/dev/null");
        return QImage(QString::fromStdString(file.string()));
    };
    auto press = [&](const char* id) { Click(window, rects.at(id).CentreX(), rects.at(id).CentreY()); };

    // The hot cue: set, then 4 s on, jumped to while the monitor is recorded.
    press("Player1.HotCue1");
    const auto set = std::chrono::steady_clock::now();
    const QImage cueSet = shot("hotcue-set");
    std::this_thread::sleep_for(4s);
    std::chrono::steady_clock::time_point jumped;
    const std::vector<float> aroundJump = record(3, 1200ms, [&] {
        press("Player1.HotCue1");
        jumped = std::chrono::steady_clock::now();
    });
    const std::vector<double> hz = pitches(aroundJump);
    ASSERT_GT(hz.size(), 40u) << "the monitor was recorded";
    // The jump: the largest fall between two steps.
    std::size_t fall = 1;
    for (std::size_t k = 1; k < hz.size(); ++k)
        if (hz[k - 1] - hz[k] > hz[fall - 1] - hz[fall]) fall = k;
    ASSERT_GE(fall, 6u);
    ASSERT_LE(fall + 6, hz.size());
    const double before = hz[fall - 3], after = hz[fall + 3];
    const double seconds = std::chrono::duration<double>(jumped - set).count();
    std::printf("hot cue: %.0f Hz before the jump, %.0f Hz after: back %.2f s of the song (%.2f s between the presses)\n",
                before, after, (before - after) / kRise, seconds);
    EXPECT_NEAR((before - after) / kRise, seconds, 0.5) << "the sound went back to where the cue was set";
    EXPECT_GT(after, kStartHz + kRise * 2) << "to the cue, not the song's start";

    // The beat loop pads, and the 1-beat loop: the pitch rises for half a second and falls back.
    press("Player1.PadMode");
    std::vector<float> looped;
    looped = record(3, 600ms, [&] { press("Player1.BeatLoop1"); });
    const QImage loopOn = shot("loop-1-beat");
    const std::vector<double> loopHz = pitches(looped);
    ASSERT_GT(loopHz.size(), 50u);
    // The last 1.5 s: within one beat's rise (25 Hz) and a step, where playing on rises 75 Hz.
    const auto tail = std::vector<double>(loopHz.end() - 30, loopHz.end());
    const auto [low, high] = std::minmax_element(tail.begin(), tail.end());
    // A lap's end: the pitch falls (a step across the seam may hold half of each side).
    std::vector<std::size_t> falls;
    for (std::size_t k = 1; k < tail.size(); ++k)
        if (tail[k - 1] - tail[k] > 5 && (falls.empty() || falls.back() + 1 < k)) falls.push_back(k);
    std::printf("1-beat loop: the pitch stays within %.0f..%.0f Hz over 1.5 s, falling back %zu times\n", *low, *high,
                falls.size());
    EXPECT_LT(*high - *low, 40) << "the sound stays in the loop";
    EXPECT_GE(falls.size(), 2u) << "lap after lap";
    for (std::size_t k = 1; k < falls.size(); ++k)
        EXPECT_NEAR((falls[k] - falls[k - 1]) * 50, 500, 60) << "a lap of one beat (500 ms at 120 BPM)";

    // The screenshots: the hot cue pad lit amber once set; the loop pads shown, the 1-beat one lit.
    ASSERT_FALSE(cueSet.isNull());
    ASSERT_FALSE(loopOn.isNull());
    auto litness = [](const QImage& image, const TRect& r, QColor accent) {
        int near = 0;
        for (int y = r.top; y < r.top + r.height; ++y)
            for (int x = r.left; x < r.left + r.width; ++x) {
                const QRgb c = image.pixel(x, y);
                near += std::abs(qRed(c) - accent.red()) + std::abs(qGreen(c) - accent.green()) +
                                std::abs(qBlue(c) - accent.blue()) < 120;
            }
        return near;
    };
    const QColor amber(0xFF, 0xB8, 0x2E), violet(0xA7, 0x8B, 0xFF);
    EXPECT_GT(litness(cueSet, rects.at("Player1.HotCue1"), amber), 20) << "the set hot cue's pad is lit";
    EXPECT_LT(litness(cueSet, rects.at("Player1.HotCue2"), amber), 5) << "an empty pad is not";
    EXPECT_GT(litness(loopOn, rects.at("Player1.BeatLoop1"), violet), 20) << "the active loop's pad is lit";
    EXPECT_LT(litness(loopOn, rects.at("Player1.BeatLoop2"), violet), 5);
    CloseVelkor(mixer, tornel);
}

// The language chosen in SETUP (one skin installed: no Skins page) is Velkor's at the next start,
// and SETUP writes nothing into the installation: what the user chose lives in the user's settings.
TEST_F(TornelProgram, TheLanguageChosenInSetupIsVelkorsAtTheNextStart)
{
    const fs::path skinFile = UseVelkor();
    if (skinFile.empty()) GTEST_SKIP() << "Velkor is not built";
    WriteWelcome(1, 440);
    WriteWelcome(2, 660);
    const std::string machineStore = std::getenv("TORNEL_MACHINE_STORE");
    const std::string installed = ReadText(machineStore);
    const TRect setup = ControlRects(skinFile, "Button").at("Players.Config");
    // The installation as an installed copy is: every file's checksum, and no right to write
    // into it (a user who is not its owner; root writes anyway, the checksums still tell).
    const std::string sums = "cd '" + m_install.string() + "' && find -L . -type f -exec md5sum {} + | sort";
    const std::string installedSums = Shell(sums);
    Shell("chmod -R a-w '" + m_install.string() + "'");
    struct TWritableAgain
    {
        fs::path folder;
        ~TWritableAgain() { std::system(("chmod -R u+w '" + folder.string() + "'").c_str()); }
    } writableAgain{m_install};
    {
        TProgram tornel(Env(), Errors());
        const std::string window = FindWindow("^Tornel$");
        ASSERT_FALSE(window.empty()) << ReadText(Errors());
        std::this_thread::sleep_for(1500ms);
        Click(window, setup.CentreX(), setup.CentreY());
        const std::string dialog = FindWindow("Configuration");
        ASSERT_FALSE(dialog.empty()) << "SETUP did not open the dialog";
        Key(dialog, "alt+i"); // "&If available, use language:", on the first page
        Key(dialog, "F");
        std::printf("screenshot: %s\n", Screenshot("language-setup").c_str());
        Key(dialog, "Return");
        EXPECT_TRUE(AnswerMessageBox()) << "no word that the language waits for a restart";
        std::this_thread::sleep_for(500ms);
        CloseVelkor(window, tornel);
    }
    EXPECT_NE(UserSettings().find("\"Language\"=\"French\""), std::string::npos) << UserSettings();
    EXPECT_EQ(ReadText(machineStore), installed) << "SETUP wrote into the installation";
    EXPECT_EQ(Shell(sums), installedSums) << "the installation's files changed";
    EXPECT_GT(std::count(installedSums.begin(), installedSums.end(), '\n'), 100) << installedSums;
    {
        TProgram tornel(Env(), Errors());
        ASSERT_FALSE(FindWindow("^Tornel$").empty()) << ReadText(Errors());
        // The decks' windows take their French captions.
        EXPECT_FALSE(FindWindow("^Platine 1$").empty());
        std::this_thread::sleep_for(1500ms);
        std::printf("screenshot: %s\n", Screenshot("language-french").c_str());
        // SETUP in French: every page's name shows whole.
        Click(FindWindow("^Tornel$"), setup.CentreX(), setup.CentreY());
        const std::string dialog = FindWindow("Configuration");
        ASSERT_FALSE(dialog.empty()) << "SETUP did not open the dialog";
        std::printf("screenshot: %s\n", Screenshot("language-setup-french").c_str());
        Key(dialog, "Escape");
    }
}

// ABOUT: the splash picture with the product line, the site opened in the desktop's browser, and
// Control with a double click on the product line showing the credits, which a click closes.
TEST_F(TornelProgram, TheAboutBoxOpensTheSiteAndTheCredits)
{
    const fs::path skinFile = UseVelkor();
    if (skinFile.empty()) GTEST_SKIP() << "Velkor is not built";
    fs::create_directory_symlink(tornel::test::BuildTree() / "Images", m_install / "Images");
    // The desktop's opener: it notes what it was asked to show.
    const fs::path opened = m_out / "opened.txt", opener = m_out / "bin" / "xdg-open";
    fs::create_directories(opener.parent_path());
    tornel::test::WriteTextFile(opener, "#!/bin/sh\necho \"$1\" >> '" + opened.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    std::vector<std::string> env = Env();
    env.push_back("PATH=" + opener.parent_path().string() + ":" + std::getenv("PATH"));
    const TRect about = ControlRects(skinFile, "Button").at("Players.About");

    TProgram tornel(env, Errors());
    const std::string window = FindWindow("^Tornel$");
    ASSERT_FALSE(window.empty()) << ReadText(Errors());
    std::this_thread::sleep_for(1500ms);
    Click(window, about.CentreX(), about.CentreY());
    const std::string box = FindWindow("^About Tornel");
    ASSERT_FALSE(box.empty()) << "ABOUT did not open the About box";
    std::this_thread::sleep_for(500ms);
    std::printf("screenshot: %s\n", Screenshot("about").c_str());
    // Under the picture (12 + 247), lines of 20 pixels, 6 apart: the product, the build, the site.
    constexpr int kProductLine = 12 + 247 + 6 + 10, kSiteLine = kProductLine + 2 * 26;
    Click(box, 60, kSiteLine);
    for (int i = 0; i < 50 && ReadText(opened).empty(); ++i) std::this_thread::sleep_for(100ms);
    EXPECT_NE(ReadText(opened).find("Help/index.html"), std::string::npos) << "the site was not opened: " << ReadText(opened);

    Shell("xdotool mousemove --window " + box + " 60 " + std::to_string(kProductLine) +
          " keydown ctrl click --repeat 2 --delay 80 1 keyup ctrl");
    const std::string credits = FindWindow("^Tornel Development Team$");
    ASSERT_FALSE(credits.empty()) << "Control and a double click did not show the credits";
    std::printf("screenshot: %s\n", Screenshot("credits").c_str());
    Click(credits, 100, 120);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(Shell("xdotool search --onlyvisible --name '^Tornel Development Team$' 2>/dev/null").empty())
        << "a click did not close the credits";
    Key(box, "Escape");
    CloseVelkor(window, tornel);
}

} // namespace
