// Start-up to the first drawn frame of the skin's main window, with a song database of 100,000
// songs, on the real program. Run under an X display (xvfb-run works):
//
//   xvfb-run -a build/bin/bench_startup [RUNS] [SKINS_INSTALL_FOLDER]
//
// The user folders and the database are made in a temporary folder; the program reports the
// time from its process start to the first frame (TORNEL_STARTUP_TIMING) and is then ended.
// Without an installation folder given, the build tree's skins are used.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "library/DatabaseConnection.h"
#include "library/MediaDatabaseDef.h"

// The environment passed whole to the spawned program, including the variables main sets.
extern char** environ;

namespace fs = std::filesystem;
using namespace tornel;
using namespace tornel::library;

namespace {

constexpr std::size_t kSongs = 100000;

// Builds the song database in one update, seeded so each run starts from the same songs.
void MakeDatabase(const fs::path& file)
{
    fs::create_directories(file.parent_path());
    auto db = foundation::NewObject<TDatabaseConnection>(foundation::NewObject<TMediaDatabaseDef>(file.string()));
    std::mt19937 random(1);
    db->BeginUpdate();
    for (std::size_t i = 0; i < kSongs; ++i) {
        const std::string artist = "Artist " + std::to_string(random() % 5000);
        db->StoreValues({fldTitle, fldArtist, fldGenre, fldLength, fldAlbum, fldInfo, fldFileName},
                        {"Song " + std::to_string(i), artist, std::string("Genre ") + std::to_string(random() % 12),
                         static_cast<std::int64_t>(random() % 1400), "Album " + std::to_string(random() % 8000),
                         std::string(), "/music/" + artist + "/" + std::to_string(i) + ".mp3"},
                        {}, true, false);
    }
    db->EndUpdate();
}

// Returns the file's whole text; polled below for the child's timing line.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv)
{
    // At least one run, so times is never empty when the median is read; five by default.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The program is taken from beside this benchmark's own executable.
    const fs::path program = fs::canonical("/proc/self/exe").parent_path() / "tornel";
    // The pid keeps the folder apart from other benchmark processes.
    const fs::path root = fs::temp_directory_path() / ("tornel-bench-startup-" + std::to_string(::getpid()));
    // The XDG variables point config, data and cache into the temporary folder, and the null sound
    // and capture settings go to the program through the environment.
    fs::create_directories(root / "config");
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    ::setenv("TORNEL_SOUND", "null", 1);
    ::setenv("TORNEL_CAPTURE", "null", 1);
    ::setenv("TORNEL_STARTUP_TIMING", "1", 1);
    if (argc > 2) ::setenv("TORNEL_INSTALL_DIR", argv[2], 1);
    const auto made = std::chrono::steady_clock::now();
    // Made under the data folder set above, before any run, so its time is reported apart.
    MakeDatabase(root / "data" / "Tornel" / "DB" / "db.sqlite");
    std::printf("database of %zu songs made in %.1f s\n", kSongs,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - made).count());

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        const fs::path errors = root / ("run" + std::to_string(run) + ".txt");
        std::string path = program.string();
        // The program gets no arguments beyond its own path.
        std::vector<char*> args{path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child's stderr goes to a per-run file, truncated, which the loop below polls.
        posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", path.c_str());
            return 1;
        }
        posix_spawn_file_actions_destroy(&actions);
        double ms = -1;
        // Polls every 50 ms up to 600 times, 30 s in all, stopping once a time is found.
        for (int i = 0; i < 600 && ms < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string text = ReadText(errors);
            const auto at = text.find("first frame after ");
            // 18 is the length of "first frame after ", so atof reads the number that follows it.
            if (at != std::string::npos) ms = std::atof(text.c_str() + at + 18);
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        // A negative ms means the line never appeared; the whole benchmark stops with status 1 and
        // the child's output.
        if (ms < 0) {
            std::fprintf(stderr, "run %d: no first frame within 30 s:\n%s\n", run, ReadText(errors).c_str());
            return 1;
        }
        std::printf("run %d: first frame after %.0f ms\n", run, ms);
        times.push_back(ms);
    }
    // After sorting, times[size / 2] is the median (upper middle for an even count), front the
    // best and back the worst.
    std::sort(times.begin(), times.end());
    std::printf("start-up to the first frame with %zu songs: median %.0f ms, best %.0f ms, worst %.0f ms\n", kSongs,
                times[times.size() / 2], times.front(), times.back());
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
