// Two programs that save their settings at the same moment keep each other's changes: twenty pairs
// of tornel-headless processes, each pair on its own settings file, each program changing one
// setting of its own (an effect's parameter, kept in the effect's "Last Used" preset, or the
// microphone's volume) and exiting together with its partner.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestFolders.h"

namespace tornel::test {
namespace {

namespace fs = std::filesystem;

struct TSetting
{
    std::string name; // as the script names it
    int low, high;    // a range inside the parameter's own
};

// Settings a script changes that the program keeps between runs: an effect's parameter in each
// of the three effect racks, and last the microphone's level.
std::vector<TSetting> Settings()
{
    static const std::pair<const char*, std::pair<int, int>> kParameters[] = {
        {"Flanger.Depth", {1, 99}},   {"Chorus.Depth", {11, 99}},
        {"Echo.Feedback", {1, 99}},  {"Distortion.Edge", {16, 99}}, {"Compressor.Ratio", {4, 99}},
        {"Reverb.InGain", {-90, -1}}, {"GraphicEq.Gain1", {-14, 14}}};
    std::vector<TSetting> settings;
    for (const char* owner : {"Player1", "Player2", "Mic"})
        for (const auto& [parameter, range] : kParameters)
            settings.push_back({std::string(owner) + "." + parameter, range.first, range.second});
    settings.push_back({"Mic.Volume", 1, 79});
    return settings;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the commands at once (each a shell command line) and waits for them all; true when every
// one ended with 0. Each gets a minute before it is killed as hung.
bool RunAtOnce(const std::vector<std::string>& commands)
{
    std::string line;
    for (std::size_t i = 0; i < commands.size(); ++i)
        line += "(timeout -s KILL 60 " + commands[i] + ") & p" + std::to_string(i) + "=$!; ";
    line += "status=0; ";
    for (std::size_t i = 0; i < commands.size(); ++i) line += "wait $p" + std::to_string(i) + " || status=1; ";
    line += "exit $status";
    const int raw = std::system(("sh -c '" + line + "'").c_str());
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

TEST(SettingsRace, TwentyPairsOfProgramsSavingAtOnceLoseNoChange)
{
    const std::vector<TSetting> settings = Settings();
    const std::string program = (BuildTree() / "bin" / "tornel-headless").string();
    const fs::path root = MakeTempFolder("settings-race");
    constexpr int kPairs = 20, kBatch = 5;

    struct TChange
    {
        int pair;
        const TSetting* setting;
        int value;
    };
    std::vector<TChange> changes;
    // Every other pair has the microphone's level against an effect; the rest two effects.
    const std::size_t effects = settings.size() - 1;
    for (int pair = 0; pair < kPairs; ++pair)
        for (int side = 0; side < 2; ++side) {
            const std::size_t index = side == 0      ? static_cast<std::size_t>(pair) % effects
                                      : pair % 2 == 0 ? effects
                                                      : static_cast<std::size_t>(pair + effects / 2) % effects;
            const TSetting& s = settings[index];
            // A value that is no default and differs from pair to pair.
            const int value = s.low + (7 * pair + 3 * side + 1) % (s.high - s.low + 1);
            changes.push_back({pair, &s, value});
        }

    auto folder = [&](int pair) { return root / ("pair" + std::to_string(pair)); };
    auto run = [&](int pair, const fs::path& script, const std::string& out) {
        const fs::path f = folder(pair);
        return "env XDG_CONFIG_HOME=" + (f / "config").string() + " XDG_DATA_HOME=" + (f / "data").string() +
               " XDG_CACHE_HOME=" + (f / "cache").string() + " " + program + " --sound null --clock test " +
               script.string() + " >" + out + " 2>&1";
    };

    int lost = 0;
    for (int first = 0; first < kPairs; first += kBatch) {
        // Both programs of a pair start together, run the same time and save as they exit.
        std::vector<std::string> writers, readers;
        for (int pair = first; pair < first + kBatch; ++pair) {
            fs::create_directories(folder(pair));
            for (int side = 0; side < 2; ++side) {
                const TChange& c = changes[static_cast<std::size_t>(2 * pair + side)];
                const fs::path script = folder(pair) / ("side" + std::to_string(side) + ".txt");
                WriteTextFile(script, c.setting->name + " = " + std::to_string(c.value) + "\nwait 200\n");
                writers.push_back(run(pair, script, (folder(pair) / ("side" + std::to_string(side) + ".out")).string()));
            }
            const fs::path check = folder(pair) / "check.txt";
            std::string text;
            for (int side = 0; side < 2; ++side)
                text += "print " + changes[static_cast<std::size_t>(2 * pair + side)].setting->name + "\n";
            WriteTextFile(check, text);
            readers.push_back(run(pair, check, (folder(pair) / "check.out").string()));
        }
        auto outputs = [&](const char* name) {
            std::string text;
            for (int pair = first; pair < first + kBatch; ++pair)
                for (const char* side : {"side0.out", "side1.out", "check.out"})
                    if (std::string(side).starts_with(name)) text += ReadText(folder(pair) / side);
            return text;
        };
        ASSERT_TRUE(RunAtOnce(writers)) << outputs("side");
        // A later start reads back what both saved.
        ASSERT_TRUE(RunAtOnce(readers)) << outputs("check");
        for (int pair = first; pair < first + kBatch; ++pair) {
            const std::string shown = ReadText(folder(pair) / "check.out");
            for (int side = 0; side < 2; ++side) {
                const TChange& c = changes[static_cast<std::size_t>(2 * pair + side)];
                const std::string expected = c.setting->name + " = " + std::to_string(c.value) + "\n";
                if (shown.find(expected) == std::string::npos) {
                    ++lost;
                    ADD_FAILURE() << "pair " << pair << " lost \"" << expected << "\"; the next start shows:\n" << shown;
                }
            }
        }
    }
    EXPECT_EQ(lost, 0);
}

} // namespace
} // namespace tornel::test
