// A library in trouble, met through the program a user runs (tornel-headless): a song database
// that does not open leaves the decks, the playlists and the recorder working and says why; an
// Add Folder waits for another program's lock instead of leaving songs out; a database that may
// not be written says so instead of "No files added"; a recording the library cannot take is
// named to the user.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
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
using tornel::test::ReadText;
using tornel::test::RunHeadless;
using tornel::test::TRun;
using tornel::test::WriteTextFile;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void Sine(const fs::path& file, int hz, int seconds)
{
    const std::string command = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=" + std::to_string(hz) +
                                ":sample_rate=44100:duration=" + std::to_string(seconds) + " -ac 2 '" +
                                file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The left channel of a 16-bit PCM stereo WAV file, and its rate.
std::vector<float> Left(const fs::path& wav, int* rate)
{
    const std::string bytes = ReadText(wav);
    std::vector<float> left;
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = u32(at + 4);
        if (bytes.compare(at, 4, "fmt ") == 0) *rate = static_cast<int>(u32(at + 12));
        if (bytes.compare(at, 4, "data") == 0) {
            for (std::size_t i = at + 8; i + 4 <= bytes.size(); i += 4) {
                std::int16_t v;
                std::memcpy(&v, bytes.data() + i, 2);
                left.push_back(v / 32768.0f);
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return left;
}

// The amplitude of the hz component of x[from, to) (a single-bin Fourier sum).
double Amplitude(const std::vector<float>& x, std::size_t from, std::size_t to, double hz, int rate)
{
    double re = 0, im = 0;
    to = std::min(to, x.size());
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * M_PI * hz * double(i) / rate;
        re += x[i] * std::cos(phase);
        im += x[i] * std::sin(phase);
    }
    return to > from ? 2 * std::hypot(re, im) / double(to - from) : 0;
}

class LibraryFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        songs = MakeTempFolder("fault-songs");
        Sine(songs / "a440.wav", 440, 20);
        Sine(songs / "b660.wav", 660, 20);
        WriteTextFile(songs / "list.m3u", (songs / "b660.wav").string() + "\n" + (songs / "a440.wav").string() + "\n");
        settings::SetFileTypes("*.wav");
        // Each test starts from a new database, made by the program at its first start.
        fs::remove_all(fs::path(DefaultDatabasePath()).parent_path());
        ASSERT_EQ(RunHeadless("", "--sound null --clock test").status, 0);
        ASSERT_TRUE(fs::exists(DefaultDatabasePath()));
    }
    fs::path songs;
};

// A damaged database file (cut short) leaves the library unavailable with its reason; both decks
// play a file and a playlist from M3U, and a recording is made and named, since the library
// cannot take it.
TEST_F(LibraryFaults, ATruncatedDatabaseLeavesTheDecksPlaylistsAndRecorderWorking)
{
    const fs::path db = DefaultDatabasePath();
    fs::remove(db.string() + "-wal");
    fs::remove(db.string() + "-shm");
    fs::resize_file(db, 60);
    const fs::path recordings = MakeTempFolder("fault-recordings");
    settings::SetRecorderFileName((recordings / "Mix.wav").string());
    settings::SetRecorderFormat(0);
    const fs::path out = recordings / "out.wav";
    const TRun run = RunHeadless("print Media.QueryText\nMedia.AddFolder\nRecorder.Record\nload Player1 " + (songs / "a440.wav").string() +
                                     "\nchoose " + (songs / "list.m3u").string() +
                                     "\nPlayList2.Load\nprint PlayList2.Items\nPlayer1.Play\nPlayer2.Play\n"
                                     "Players.CrossfaderPosition = 50\nwait 3000\nRecorder.Record\n",
                                 "--sound wav:" + out.string() + " --clock test");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    std::printf("%s%s", run.out.c_str(), run.err.c_str());
    const std::string reason = "the song database " + db.string() + " is damaged or is not a song database";
    EXPECT_TRUE(Contains(run.err, "The music library is not available: " + reason)) << run.err;
    EXPECT_TRUE(Contains(run.out, "Media.QueryText = Library not available: the database is damaged\n")) << run.out;
    // Add Folder says why instead of scanning.
    EXPECT_TRUE(Contains(run.out, "ask: The music library is not available")) << run.out;
    EXPECT_FALSE(Contains(run.out, "files added")) << run.out;
    EXPECT_TRUE(Contains(run.out, "PlayList2.Items = 2\n")) << run.out;
    // Both decks are in the recording: 440 Hz from deck 1, 660 Hz from deck 2's list, each far
    // above what lies between them.
    int rate = 0;
    const std::vector<float> recorded = Left(recordings / "Mix.wav", &rate);
    ASSERT_GT(rate, 0);
    ASSERT_GT(recorded.size(), std::size_t(rate) * 2) << "the recording holds the 3 s played";
    const std::size_t from = recorded.size() - rate, to = recorded.size();
    const double a440 = Amplitude(recorded, from, to, 440, rate), a660 = Amplitude(recorded, from, to, 660, rate),
                 a550 = Amplitude(recorded, from, to, 550, rate);
    std::printf("recorded: 440 Hz %.4f, 660 Hz %.4f, 550 Hz %.5f\n", a440, a660, a550);
    EXPECT_GT(a440, 0.01);
    EXPECT_GT(a660, 0.01);
    EXPECT_LT(a550, 0.1 * std::min(a440, a660));
    EXPECT_TRUE(Contains(run.err, "The recording " + (recordings / "Mix.wav").string() +
                                      " is kept, but it was not added to the library: " + reason))
        << run.err;
    // The damaged file was left as it was.
    EXPECT_EQ(fs::file_size(db), 60u);
}

// Another program holds the database locked (sqlite3's BEGIN EXCLUSIVE) while a folder is added:
// the add waits, says so in its view, and adds every song once the lock is gone.
TEST_F(LibraryFaults, AnAddWaitsForAnotherProgramsLockAndAddsEverySong)
{
    constexpr int kSongs = 12;
    const fs::path folder = MakeTempFolder("fault-many");
    for (int i = 0; i < kSongs; ++i) fs::copy_file(songs / "a440.wav", folder / ("song" + std::to_string(i) + ".wav"));
    const fs::path db = DefaultDatabasePath();
    const std::string lockCommand = "( echo 'BEGIN EXCLUSIVE; INSERT INTO Songs(ID, FileName) VALUES(\"x\", \"x\"); "
                                    "DELETE FROM Songs WHERE ID = \"x\";'; sleep 6; echo 'COMMIT;' ) | sqlite3 '" +
                                    db.string() + "' &";
    ASSERT_EQ(std::system(lockCommand.c_str()), 0);
    ::usleep(500 * 1000);
    const TRun run = RunHeadless("choose " + folder.string() +
                                     "\nMedia.AddFolder\nwait 3000\nprint Media.AddDialog.AddText\n"
                                     "until Media.Busy = false 60000\n",
                                 "--sound null --clock real");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    std::printf("%s", run.out.c_str());
    EXPECT_TRUE(Contains(run.out, "Media.AddDialog.AddText = Waiting for another program to release the song database"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "ask: " + std::to_string(kSongs) + " files added")) << run.out;
    EXPECT_EQ(SongDatabaseShell("SELECT COUNT(*) FROM Songs"), std::to_string(kSongs) + "\n");
}

// A database file the user may not write: Add Folder says why nothing is added. (The file is
// made read-only by a read-only mount, which holds for root too; skipped where mounts are not
// allowed.)
TEST_F(LibraryFaults, AReadOnlyDatabaseSaysWhyNothingIsAdded)
{
    const fs::path db = DefaultDatabasePath();
    const fs::path folder = db.parent_path();
    const fs::path shadow = MakeTempFolder("fault-dbcopy");
    fs::copy(folder, shadow, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8m") != 0) GTEST_SKIP() << "no mounts here";
    fs::copy(shadow, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    ASSERT_EQ(::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=8m"), 0);
    const TRun run = RunHeadless("choose " + songs.string() + "\nMedia.AddFolder\n", "--sound null --clock test");
    ::umount2(folder.c_str(), MNT_DETACH);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    std::printf("%s%s", run.out.c_str(), run.err.c_str());
    EXPECT_TRUE(Contains(run.out, "ask: No files added: the song database " + db.string())) << run.out << run.err;
    EXPECT_FALSE(Contains(run.out, "view: MediaScanView open")) << run.out;
}

// A recording cut by kill -9 after 10 s with two decks playing: at the next start all the sound
// on disk is kept (the WAV header brought up to it), the user is told, and the file is in the
// library. WMA keeps what its last written packets hold.
TEST_F(LibraryFaults, ARecordingKilledAtTenSecondsIsRecoveredAtTheNextStart)
{
    const struct
    {
        std::int32_t format;
        const char* name;
        double leastSeconds;
    } cases[] = {{0, "Mix.wav", 9.0}, {1, "Mix.wma", 8.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path recordings = MakeTempFolder("killed-recordings");
        settings::SetRecorderFileName((recordings / "Mix.wav").string());
        settings::SetRecorderFormat(c.format);
        const fs::path work = MakeTempFolder("killed-run");
        WriteTextFile(work / "script.txt", "load Player1 " + (songs / "a440.wav").string() + "\nload Player2 " +
                                               (songs / "b660.wav").string() +
                                               "\nPlayer1.Play\nPlayer2.Play\nRecorder.Record\nwait 60000\n");
        const std::string command = (BuildTree() / "bin" / "tornel-headless").string() +
                                    " --sound null --clock real " + (work / "script.txt").string() +
                                    " >/dev/null 2>&1 & echo $!";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        int pid = 0;
        ASSERT_EQ(std::fscanf(pipe, "%d", &pid), 1);
        pclose(pipe);
        const fs::path file = recordings / c.name;
        for (int i = 0; i < 300 && !fs::exists(file); ++i) ::usleep(20 * 1000);
        ASSERT_TRUE(fs::exists(file));
        ::usleep(10 * 1000 * 1000);
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        ::usleep(200 * 1000);

        const TRun next = RunHeadless("", "--sound null --clock test");
        ASSERT_EQ(next.status, 0) << next.err;
        EXPECT_TRUE(Contains(next.err, "The recording \"" + file.string() + "\" was interrupted")) << next.err;
        EXPECT_TRUE(Contains(next.err, "has been added to the music library")) << next.err;
        EXPECT_EQ(SongDatabaseShell("SELECT COUNT(*) FROM Songs WHERE FileName = '" + file.string() + "'"), "1\n");
        const std::string probe = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file.string() + "'";
        FILE* ffprobe = popen(probe.c_str(), "r");
        double seconds = 0;
        if (ffprobe) {
            if (std::fscanf(ffprobe, "%lf", &seconds) != 1) seconds = 0;
            pclose(ffprobe);
        }
        std::printf("%s after kill -9 at 10 s: %.2f s\n", c.name, seconds);
        EXPECT_GE(seconds, c.leastSeconds);
    }
}

// The disk that holds the database is full: the start says so, instead of an I/O error. (A small
// memory file system stands for the disk; skipped where mounts are not allowed.)
TEST_F(LibraryFaults, AFullDiskAtTheStartIsNamed)
{
    const fs::path db = DefaultDatabasePath();
    const fs::path folder = db.parent_path();
    const fs::path shadow = MakeTempFolder("fault-dbcopy");
    fs::copy(db, shadow / "db.sqlite");
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=512k") != 0) GTEST_SKIP() << "no mounts here";
    fs::copy(shadow / "db.sqlite", db);
    // Fill the disk to the last byte.
    {
        std::ofstream fill(folder / "filler", std::ios::binary);
        const std::vector<char> block(4096, 0);
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {}
    }
    {
        std::ofstream fill(folder / "filler2", std::ios::binary);
        while (fill.put(0)) {}
    }
    const TRun run = RunHeadless("print Media.QueryText\n", "--sound null --clock test");
    ::umount2(folder.c_str(), MNT_DETACH);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    std::printf("%s%s", run.out.c_str(), run.err.c_str());
    EXPECT_TRUE(Contains(run.err, "the disk that holds the song database " + db.string() + " is full")) << run.err;
    EXPECT_TRUE(Contains(run.out, "Media.QueryText = Library not available: the disk is full\n")) << run.out;
    EXPECT_FALSE(Contains(run.err, "disk I/O error")) << run.err;
}

// A settings change the program cannot keep (user.reg is a folder) is said once, with the cause.
TEST_F(LibraryFaults, SettingsThatCannotBeSavedAreSaidOnceWithTheCause)
{
    const fs::path config = MakeTempFolder("fault-config");
    fs::create_directories(config / "Tornel" / "user.reg");
    const fs::path work = MakeTempFolder("fault-settings-run");
    WriteTextFile(work / "script.txt", "Mic.Volume = 55\nMic.Volume = 60\nwait 200\n");
    const std::string command = "XDG_CONFIG_HOME='" + config.string() + "' " +
                                (BuildTree() / "bin" / "tornel-headless").string() + " --sound null --clock test " +
                                (work / "script.txt").string() + " >/dev/null 2>" + (work / "err.txt").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string err = ReadText(work / "err.txt");
    std::printf("%s", err.c_str());
    const std::string said = "\nYour settings could not be saved: " + (config / "Tornel" / "user.reg").string() +
                             " is a folder, not a settings file.\n";
    EXPECT_TRUE(Contains("\n" + err, said)) << err;
    EXPECT_EQ(("\n" + err).find(said), ("\n" + err).rfind(said)) << "said once";
}

// A plain list (no "#EXTM3U") with a file:// entry, a network address and a link loop: the file
// plays, the other two say what they are.
TEST_F(LibraryFaults, APlainListWithAddressesAndALinkLoop)
{
    fs::create_symlink(songs / "loop-b.wav", songs / "loop-a.wav");
    fs::create_symlink(songs / "loop-a.wav", songs / "loop-b.wav");
    WriteTextFile(songs / "plain.m3u", "file://" + (songs / "a440.wav").string() +
                                           "\nhttp://radio.example/live.mp3\nloop-a.wav\n");
    const TRun run = RunHeadless("choose " + (songs / "plain.m3u").string() + "\nPlayList1.Load\nprint PlayList1.Items\n",
                                 "--sound null --clock test");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    std::printf("%s", run.out.c_str());
    EXPECT_TRUE(Contains(run.out, "PlayList1.Items = 3\n  1: a440 - ")) << run.out;
    EXPECT_TRUE(Contains(run.out, "  2: Could not open http://radio.example/live.mp3: it is a network address, not a "
                                  "file; playlists play files\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "  3: Could not open file " + (songs / "loop-a.wav").string() +
                                      ": its symbolic links lead round in a circle\n"))
        << run.out;
}

} // namespace
} // namespace tornel::library::test
