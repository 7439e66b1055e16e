// The hardware controller in tornel-headless with a simulated device (TORNEL_CONTROLLER=sim:PATH)
// under the test clock: scripted axes and buttons read back by name, the LED words the device
// received, and the device pulled out and plugged in again while the decks play.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestFolders.h"

namespace tornel::test {
namespace {

struct TRun
{
    int status = -1;
    std::string out, err;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> leds; // (ms, word) as the device received them
};

std::string Text(const std::filesystem::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A 16-bit stereo sine of the given length.
std::string WriteSine(const std::filesystem::path& path, double seconds)
{
    const std::uint32_t rate = 44100, frames = static_cast<std::uint32_t>(seconds * rate), bytes = frames * 4;
    std::vector<unsigned char> wav;
    wav.reserve(44 + bytes);
    auto put = [&wav](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            wav.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto tag = [&wav](const char* t) {
        for (int i = 0; i < 4; ++i)
            wav.push_back(static_cast<unsigned char>(t[i]));
    };
    tag("RIFF"), put(36 + bytes, 4), tag("WAVE"), tag("fmt "), put(16, 4), put(1, 2), put(2, 2), put(rate, 4);
    put(rate * 4, 4), put(4, 2), put(16, 2), tag("data"), put(bytes, 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(8000 * std::sin(2 * M_PI * 440 * i / rate)));
        put(static_cast<std::uint16_t>(v), 2), put(static_cast<std::uint16_t>(v), 2);
    }
    WriteFile(path, wav);
    return path.string();
}

TRun RunHeadless(const std::string& script, const std::string& controllerScript)
{
    const auto folder = MakeTempFolder("controller");
    WriteTextFile(folder / "script.txt", script);
    WriteTextFile(folder / "pad.txt", controllerScript);
    const std::string command = "TORNEL_CONTROLLER=sim:" + (folder / "pad.txt").string() + " " +
                                (BuildTree() / "bin" / "tornel-headless").string() +
                                " --sound null --clock test " + (folder / "script.txt").string() + " >" +
                                (folder / "out.txt").string() + " 2>" + (folder / "err.txt").string();
    TRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = Text(folder / "out.txt");
    run.err = Text(folder / "err.txt");
    std::istringstream leds(Text(folder / "pad.txt.leds"));
    std::uint32_t ms = 0;
    std::string word;
    while (leds >> ms >> word)
        run.leds.emplace_back(ms, static_cast<std::uint32_t>(std::stoul(word, nullptr, 16)));
    return run;
}

// The last word the device had received at ms.
std::uint32_t WordAt(const TRun& run, std::uint32_t ms)
{
    std::uint32_t word = 0;
    for (const auto& [t, w] : run.leds)
        if (t <= ms) word = w;
    return word;
}

TEST(HeadlessController, ScriptedInputsReachTheDecksByName)
{
    const auto song = WriteSine(MakeTempFolder("songs") / "a.wav", 6);
    // Each row: the controller's change at a time, what the script prints right after, and the
    // line it must print.
    const struct
    {
        std::uint32_t ms;
        const char* change;
        const char* print;
        const char* expected;
    } rows[] = {
        {100, "axis 3 250", "Player1.ViewSearch", "Player1.ViewSearch = -5"}, // 0 -> 250: 6 steps back
        {150, "axis 3 5", "Player1.ViewSearch", "Player1.ViewSearch = 10"},   // 250 -> 5: +11 steps
        {200, "axis 3 250", "Player1.ViewSearch", "Player1.ViewSearch = -10"},
        {250, "axis 2 5", "Player2.ViewSearch", "Player2.ViewSearch = 4"}, // 5 / 46 of a unit
        {300, "axis 7 128", "Player1.Pitch", "Player1.Pitch = 0"},
        {350, "axis 7 0", "Player1.Pitch", "Player1.Pitch = 1"},
        {400, "axis 7 255", "Player1.Pitch", "Player1.Pitch = -1"},
        {450, "axis 6 255", "Player2.Pitch", "Player2.Pitch = -1"},
        {500, "axis 5 128", "Player1.MainVolume", "Player1.MainVolume = 50"}, // a first 128 is no base
        {550, "axis 5 140", "Player1.MainVolume", "Player1.MainVolume = 50"}, // the base
        {600, "axis 5 150", "Player1.MainVolume", "Player1.MainVolume = 93"}, // 10 steps of 1100/255
        {650, "axis 4 100", "Player2.MainVolume", "Player2.MainVolume = 50"},
        {700, "axis 4 90", "Player2.MainVolume", "Player2.MainVolume = 7"},
        {750, "axis 8 255", "Players.CrossfaderPosition", "Players.CrossfaderPosition = 100"},
        {800, "axis 8 0", "Players.CrossfaderPosition", "Players.CrossfaderPosition = -100"},
        {850, "axis 8 128", "Players.CrossfaderPosition", "Players.CrossfaderPosition = 0"},
        {900, "button 7 down", "Player1.Play", "Player1.Play = true"},
        {950, "button 1 down", "Player2.Play", "Player2.Play = true"},
        {1000, "button 7 up", "Player1.Play", "Player1.Play = true"},
        {1050, "button 8 down", "Player1.Play", "Player1.Play = true"}, // cue set where it plays
        {1100, "button 8 up", "Player1.Cue", "Player1.Cue = false"},
        {1150, "button 7 down", "Player1.Cue", "Player1.Cue = true"}, // play again: paused at the cue
        {1200, "button 7 up", "Player1.Play", "Player1.Play = false"},
        {1250, "button 1 up", "Player2.Play", "Player2.Play = true"},
        {1300, "button 6 down", "Player1.ViewModeIndicator", "Player1.ViewModeIndicator = 1"},
        {1350, "button 6 up", "Player1.ViewModeIndicator", "Player1.ViewModeIndicator = 1"},
        {1400, "button 6 down", "Player1.ViewModeIndicator", "Player1.ViewModeIndicator = 2"}, // loop mode
        // Both mode buttons down: microphone mode, in which deck 1's numbered buttons switch the
        // microphone's effects.
        {1450, "button 0 down", "Player2.ViewModeIndicator", "Player2.ViewModeIndicator = 1"},
        {1500, "button 2 down", "Player2.Play", "Player2.Play = true"},
        {1550, "button 1 up", "Player2.Play", "Player2.Play = true"},
        {1600, "button 14 down", "Mic.Flash1", "Mic.Flash1 = true"},
    };
    std::string pad,
        script = "load Player1 " + song + "\nload Player2 " + song + "\nPlayer1.JogOnOff\nPlayer2.JogOnOff\n";
    std::uint32_t at = 0;
    for (const auto& r : rows) {
        pad += "at " + std::to_string(r.ms) + " " + r.change + "\n";
        script += "wait " + std::to_string(r.ms - at) + "\nprint " + r.print + "\n";
        at = r.ms;
    }
    const TRun run = RunHeadless(script, pad);
    ASSERT_EQ(run.status, 0) << run.err;
    std::istringstream lines(run.out);
    std::string line;
    for (const auto& r : rows) {
        ASSERT_TRUE(std::getline(lines, line)) << run.out;
        EXPECT_EQ(line, r.expected) << "at " << r.ms << " ms after \"" << r.change << "\"";
    }
}

TEST(HeadlessController, LedWordsFollowTheDecks)
{
    const auto song = WriteSine(MakeTempFolder("songs") / "a.wav", 6);
    // Key lock off on both decks (so only the mode LEDs differ), then both mode buttons held:
    // microphone mode lights every mode LED.
    const std::string pad =
        "at 100 button 21 down\nat 100 button 25 down\nat 150 button 21 up\nat 150 button 25 up\n"
        "at 200 button 6 down\nat 250 button 0 down\nat 300 button 0 up\nat 300 button 6 up\n"
        // Both monitor buttons: the monitors stay as they were, the control bit flips.
        "at 1000 button 20 down\nat 1100 button 24 down\n";
    const std::string script = "wait 400\nload Player1 " + song +
                               "\nwait 100\nPlayer1.Play\nwait 250\n"
                               "Player1.Play\nwait 150\nPlayer1.Cue\nwait 350\n";
    const TRun run = RunHeadless(script, pad);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_GE(run.leds.size(), 2u) << run.err;
    EXPECT_EQ(run.leds[0].second, 0x01000004u) << "the initial word";
    EXPECT_EQ(run.leds[1].second, 0x010C0004u) << "both FX mode LEDs after opening";
    EXPECT_EQ(WordAt(run, 350), 0x019CC004u) << "microphone mode";
    // Deck 1's play LED (bit 8; bit 1 its blink) follows Player1.Play within one tick.
    EXPECT_EQ(WordAt(run, 450) & 0x103, 0x2u) << "loaded at 400, paused: blinking";
    EXPECT_EQ(WordAt(run, 500 + 50) & 0x103, 0x100u) << "playing within one tick of the press at 500";
    EXPECT_EQ(WordAt(run, 750 + 50) & 0x103, 0x2u) << "paused within one tick of the press at 750";
    EXPECT_EQ(WordAt(run, 950) & 0x800, 0x800u) << "paused at the cue set at 900: the cue LED";
    EXPECT_EQ(WordAt(run, 1050) & 0x600, 0x200u) << "deck 1's monitor on";
    EXPECT_EQ(WordAt(run, 1150) & 0x604, 0u) << "the chord: both monitors as before, the control bit cleared";
    EXPECT_EQ(run.leds.back().second, 0x01000000u) << "all off at the end";
    // A beat pulse is written lit at least once while the song plays.
    bool beat = false;
    for (const auto& [t, w] : run.leds)
        beat = beat || (w & (1u << 12));
    EXPECT_TRUE(beat);
}

TEST(HeadlessController, AnUnpluggedDeviceComesBackWhileTheDecksPlay)
{
    const auto song = WriteSine(MakeTempFolder("songs") / "a.wav", 8);
    const std::string pad =
        "at 100 axis 8 255\nat 500 unplug\nat 700 axis 8 0\nat 1500 replug\nat 3000 axis 8 128\n";
    const std::string script =
        "load Player1 " + song +
        "\nPlayer1.Play\nwait 200\nprint Players.CrossfaderPosition\n"
        "wait 800\nprint Player1.Play\nprint Players.CrossfaderPosition\nwait 1000\n"
        "print Players.CrossfaderPosition\nwait 1000\nprint Players.CrossfaderPosition\n"
        "print Player1.Play\n";
    const TRun run = RunHeadless(script, pad);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Players.CrossfaderPosition = 100\n"
                       "Player1.Play = true\n"
                       "Players.CrossfaderPosition = 100\n"  // pulled out: nothing read
                       "Players.CrossfaderPosition = -100\n" // back: the state as it is now
                       "Players.CrossfaderPosition = 0\n"
                       "Player1.Play = true\n");
    EXPECT_NE(run.err.find("Controller was unplugged"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Controller is back"), std::string::npos) << run.err;
    // The returning device is given the current word at once (deck 1 playing: bit 8).
    bool rewritten = false;
    for (const auto& [t, w] : run.leds)
        rewritten = rewritten || (t >= 1500 && t <= 2600 && (w & 0x100));
    EXPECT_TRUE(rewritten) << run.err;
    for (const auto& [t, w] : run.leds)
        EXPECT_FALSE(t > 500 && t < 1500) << "nothing written while out, at " << t;
}

} // namespace
} // namespace tornel::test
