// The music library in the program a user runs (tornel-headless): adding a folder, the search
// narrowing the grid, sending songs to both playlists (the idle decks load them), stepping
// through a playlist with the deck's buttons, M3U lists loaded and saved, cleaning with "Yes to
// all", the editor, and a recording entering the library. The song database it leaves behind is
// read with the standard sqlite3 shell.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>
#include <sstream>

#include "platform/registry/Folders.h"
#include "settings/Settings.h"
#include "library/DatabaseConnection.h"
#include "library/MediaDatabaseDef.h"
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

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class HeadlessLibrary : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = MakeTempFolder("headless-collection");
        collection = MakeMediaCollection(folder, 36);
        settings::SetFileTypes("*.mp3;*.wma;*.wav;*.flac;*.ogg;*.m4a");
        settings::SetFileExclude(collection.excluded.string());
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::permissions(collection.root / "Locked", fs::perms::owner_all, ec);
    }
    static inline fs::path folder;
    static inline TMediaCollection collection;
};

TEST_F(HeadlessLibrary, AddSearchSendToPlaylistsCleanAndReadWithTheShell)
{
    const std::size_t songs = collection.songs.size();
    std::string script = "choose " + collection.root.string() +
                         "\nMedia.AddFolder\nprint Media.ScanDialog.ScanAnim\nuntil Media.Busy = false 120000\n"
                         "print Media.AddDialog.Progress\nprint Media.QueryText\n"
                         // A second add of the same folder adds nothing.
                         "choose " + collection.root.string() + "\nMedia.AddFolder\nuntil Media.Busy = false 120000\n"
                         // The search narrows the grid to one song; it goes to playlist 1 and
                         // loads the idle deck 1.
                         "Media.Search = título 12\nprint Media.Search\nprint Media.Editor.Values[fldTitle]\n"
                         "Media.MediaDatabase\nprint PlayList1.Items\n"
                         "Media.Search = ARTIST Ø3\nMedia.SwitchPlayList\nprint Media.SwitchPlayList\n"
                         "Media.MediaDatabase\nMedia.Next\nMedia.MediaDatabase\nprint PlayList2.Items\n"
                         "Media.Search =\nprint Media.Search\n";
    TRun run = RunHeadless(script);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_TRUE(Contains(run.out, "view: MediaScanView open\nMedia.ScanDialog.ScanAnim = true\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Media.AddDialog.Progress = 100\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "ask: " + std::to_string(songs) + " files added")) << run.out;
    EXPECT_TRUE(Contains(run.out, "ask: No files added [OK] -> 0")) << run.out;
    if (collection.lockedFolder) {
        EXPECT_TRUE(Contains(run.out, "1 folders could not be read")) << run.out;
    }
    EXPECT_TRUE(Contains(run.out, "Media.QueryText = All songs\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Media.Search = título 12\nMedia.Editor.Values[fldTitle] = Título 12\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "PlayList1.Items = 1\n  1: Título 12 - Artist Ø12 [0':02'']  <\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Media.SwitchPlayList = true\n")) << run.out;
    // "Artist Ø3" is contained in the artists of songs 30, 32 and 34: the first two go to
    // playlist 2 (which loads deck 2 with the first).
    const auto list2 = run.out.find("PlayList2.Items = 2\n");
    ASSERT_NE(list2, std::string::npos) << run.out;
    const std::string rows = run.out.substr(list2, run.out.find("Media.Search", list2) - list2);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '<'), 1) << rows;
    for (const char* row : {"  1: Título 3", "  2: Título 3", "- Artist Ø3"}) EXPECT_TRUE(Contains(rows, row)) << rows;
    EXPECT_TRUE(Contains(run.out, "Media.Search = \n")) << run.out;

    // The database the program made, read by the standard shell.
    EXPECT_EQ(SongDatabaseShell("SELECT COUNT(*) FROM Songs"), std::to_string(songs) + "\n");
    EXPECT_EQ(SongDatabaseShell("SELECT Title FROM Songs WHERE Artist LIKE 'artist Ø12'"), "Título 12\n");
    const std::string titles = SongDatabaseShell("SELECT Title FROM Songs ORDER BY Title LIMIT 5");
    EXPECT_EQ(std::count(titles.begin(), titles.end(), '\n'), 5) << titles;

    // Three files go; the clean asks once, "Yes to all", and removes exactly their songs.
    std::vector<std::string> gone;
    for (const auto& [file, song] : collection.songs)
        if (gone.size() < 3 && file.find("track") != std::string::npos) gone.push_back(file);
    for (const auto& file : gone) fs::remove(file);
    run = RunHeadless("answer 2\nMedia.CleanDB\nuntil Media.Busy = false 60000\nprint Media.CleanDialog.Progress\n");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '?'), 1) << run.out; // one question
    EXPECT_TRUE(Contains(run.out, "[Yes|No|Yes to all|Cancel] -> 2")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Media.CleanDialog.Progress = 100\n")) << run.out;
    EXPECT_EQ(SongDatabaseShell("SELECT COUNT(*) FROM Songs"), std::to_string(songs - gone.size()) + "\n");
    for (const auto& file : gone)
        EXPECT_EQ(SongDatabaseShell("SELECT COUNT(*) FROM Songs WHERE FileName = '" + file + "'"), "0\n");
}

// On a fresh installation (no file types chosen), a folder of songs in every usual format is
// added whole.
TEST_F(HeadlessLibrary, AFreshInstallationAddsEveryFormatTheDecoderPlays)
{
    platform::UserRegistry().DeleteValue("Files\\Types");
    platform::MachineRegistry().DeleteValue("Files\\Types");
    const fs::path folder = MakeTempFolder("formats");
    const std::vector<std::pair<const char*, const char*>> formats = {
        {"mp3", "libmp3lame"}, {"ogg", "libvorbis"}, {"flac", "flac"}, {"m4a", "aac"},
        {"opus", "libopus"},   {"wma", "wmav2"},     {"wav", "pcm_s16le"}};
    for (const auto& [extension, codec] : formats) {
        const std::string make = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 -ac 2 -c:a " +
                                 std::string(codec) + " '" + (folder / (std::string("song.") + extension)).string() + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
    }
    const TRun run = RunHeadless("choose " + folder.string() + "\nMedia.AddFolder\nuntil Media.Busy = false 60000\n");
    settings::SetFileTypes("*.mp3;*.wma;*.wav;*.flac;*.ogg;*.m4a"); // as the other tests expect
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_TRUE(Contains(run.out, "ask: " + std::to_string(formats.size()) + " files added")) << run.out;
}

// SCAN DISKS looks where a DJ keeps songs (the music folder of the home folder), and only once
// the DJ agreed to the folders it names: never the whole file system.
TEST_F(HeadlessLibrary, ScanDisksAsksFirstAndLooksInTheMusicFolderOnly)
{
    const fs::path home = MakeTempFolder("home");
    for (const fs::path& song : {home / "Music" / "a.wav", home / "Music" / "Live" / "b.wav", home / "Elsewhere" / "c.wav"}) {
        fs::create_directories(song.parent_path());
        const std::string make = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 '" + song.string() + "'";
        ASSERT_EQ(std::system(make.c_str()), 0);
    }
    const std::string script = "answer 1\nMedia.ScanHDD\nuntil Media.Busy = false 60000\n"
                               "answer 0\nMedia.ScanHDD\nuntil Media.Busy = false 60000\n"
                               "choose " + (home / "Elsewhere" / "c.wav").string() +
                               "\nMedia.AddFiles\nuntil Media.Busy = false 60000\n";
    const TRun run = RunHeadless(script, "--sound null --clock test", "HOME='" + home.string() + "' ");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::string question = "ask: Look for songs in these folders and add them to the library?\r" +
                                 (home / "Music").string();
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '?'), 2) << run.out;
    EXPECT_TRUE(Contains(run.out, question + " [Yes|No] -> 1")) << run.out;
    EXPECT_TRUE(Contains(run.out, question + " [Yes|No] -> 0")) << run.out;
    EXPECT_TRUE(Contains(run.out, "ask: 2 files added")) << run.out;
    EXPECT_EQ(SongDatabaseShell("SELECT COUNT(*) FROM Songs WHERE FileName LIKE '" + (home / "Music").string() + "/%'"), "2\n");
    // Only what the DJ then adds by hand comes from elsewhere, and one song is one "file".
    EXPECT_TRUE(Contains(run.out, "ask: 1 file added")) << run.out;
    EXPECT_EQ(SongDatabaseShell("SELECT COUNT(*) FROM Songs WHERE FileName LIKE '" + (home / "Elsewhere").string() + "/%'"), "1\n");
}

TEST_F(HeadlessLibrary, PlaylistsLoadSaveAndFollowTheDeckButtons)
{
    std::vector<std::string> files;
    for (const auto& [file, song] : collection.songs)
        if (file.ends_with(".wav") && fs::exists(file) && files.size() < 3) files.push_back(file);
    ASSERT_EQ(files.size(), 3u);
    const fs::path lists = MakeTempFolder("lists");
    // A hand-written list: byte-order mark, CR/LF, paths relative to the list, one missing file.
    std::string m3u = "\xEF\xBB\xBF#EXTM3U\r\n";
    for (const auto& f : files) m3u += fs::relative(f, lists).string() + "\r\n";
    m3u += "gone.mp3\r\n";
    WriteTextFile(lists / "hand.m3u", m3u);
    const std::string script = "choose " + (lists / "hand.m3u").string() +
                               "\nPlayList1.Load\nprint PlayList1.Items\nPlayer1.Next\nPlayer1.Next\n"
                               "print PlayList1.Items\nPlayer1.Previous\nPlayer1.Previous\nPlayer1.Previous\n"
                               "print PlayList1.Items\n"
                               "select PlayList1.Items 3 true\nanswer 0\nkey PlayList1.Items 46\n"
                               "choose " + (lists / "saved.m3u").string() + "\nPlayList1.Save\nprint PlayList1.Items\n";
    const TRun run = RunHeadless(script);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    // Loading fills the idle deck with the first song.
    EXPECT_TRUE(Contains(run.out, "PlayList1.Items = 4\n  1: ")) << run.out;
    EXPECT_TRUE(Contains(run.out, "  4: Could not open file " + (lists / "gone.mp3").string() + ": it does not exist"))
        << run.out;
    auto line = [&](std::size_t i, bool current) {
        const auto& song = collection.songs.at(files[i]);
        return "  " + std::to_string(i + 1) + ": " + song.title + " - " + song.artist + " [0':02'']" +
               (current ? "  <" : "") + "\n";
    };
    // Next, next: the third song; previous three times wraps round past the missing fourth,
    // which it cannot open, to the third again.
    EXPECT_TRUE(Contains(run.out, line(1, false) + line(2, true))) << run.out;
    const std::size_t third = run.out.rfind("PlayList1.Items = 4\n");
    ASSERT_NE(third, std::string::npos) << run.out;
    EXPECT_TRUE(Contains(run.out.substr(third), line(2, true) + "  4: Could not open file " +
                                                    (lists / "gone.mp3").string() + ": it does not exist\n"))
        << run.out;
    EXPECT_FALSE(Contains(run.err, "Could not open")) << run.err;
    EXPECT_TRUE(Contains(run.out, "[Yes|No] -> 0")) << run.out;
    EXPECT_TRUE(Contains(run.out, "PlayList1.Items = 3\n")) << run.out;
    const std::string saved = ReadText(lists / "saved.m3u");
    std::string expected = "#EXTM3U\r\n";
    for (const auto& f : files) {
        const auto& song = collection.songs.at(f);
        expected += "#EXTINF:2," + song.artist + " - " + song.title + "\r\n" + f + "\r\n";
    }
    EXPECT_EQ(saved, expected);
}

TEST_F(HeadlessLibrary, TheEditorAndACancelledScan)
{
    // Closing the scan's view cancels it: nothing is added, nothing is said.
    TRun run = RunHeadless("choose " + collection.root.string() +
                           "\nMedia.AddFolder\ncloseview MediaScanView\nwait 500\nprint Media.Busy\n");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_TRUE(Contains(run.out, "Media.Busy = false\n")) << run.out;
    EXPECT_FALSE(Contains(run.out, "ask:")) << run.out;
    EXPECT_FALSE(Contains(run.out, "MediaAddView")) << run.out;

    // Two songs of the collection, by their own files.
    const fs::path own = MakeTempFolder("editor");
    std::vector<std::string> files, titles;
    for (const auto& [file, song] : collection.songs)
        if (file.ends_with(".wav") && song.title.size() == std::string("Título 10").size() && fs::exists(file) &&
            files.size() < 2) {
            files.push_back((own / fs::path(file).filename()).string());
            fs::copy_file(file, files.back());
            // A title of its own, so the search finds the copy alone.
            titles.push_back("Editor song " + std::string(1, static_cast<char>('A' + files.size())));
            TagLib::FileRef ref(files.back().c_str());
            ASSERT_TRUE(!ref.isNull() && ref.tag());
            ref.tag()->setTitle(titles.back());
            ASSERT_TRUE(ref.save());
        }
    ASSERT_EQ(files.size(), 2u);
    std::string script = "choose " + files[0] + " " + files[1] +
                         "\nMedia.AddFiles\nuntil Media.Busy = false 60000\n"
                         "Media.Search = " + titles[0] +
                         "\nMedia.Editor.Values[fldTitle] = Retitled\nMedia.Editor.Values[fldFileName] = /etc/passwd\n"
                         "Media.Editor.Values[fldLength] = 12\nMedia.Editor.Update\n"
                         // The song left the search with its old title; the new one finds it.
                         "print Media.Editor.Values[fldTitle]\nMedia.Search = retitled\nprint Media.Editor.Values[fldTitle]\n"
                         // "Yes, keep file"
                         "answer 0\nMedia.Editor.Delete\n"
                         "Media.Search = " + titles[1] +
                         // "Yes, delete file"
                         "\nanswer 1\nMedia.Editor.Delete\n";
    run = RunHeadless(script);
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    EXPECT_TRUE(Contains(run.out, "Media.Editor.Values[fldTitle] = \nMedia.Editor.Values[fldTitle] = Retitled\n"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "\"fldFileName\" cannot be edited")) << run.out;
    EXPECT_TRUE(Contains(run.out, "\"fldLength\" cannot be edited")) << run.out;
    EXPECT_TRUE(Contains(run.out, "[Yes, keep file|Yes, delete file|No] -> 0")) << run.out;
    EXPECT_TRUE(fs::exists(files[0]));
    EXPECT_FALSE(fs::exists(files[1]));
    for (const auto& file : files)
        EXPECT_EQ(SongDatabaseShell("SELECT COUNT(*) FROM Songs WHERE FileName = '" + file + "'"), "0\n");
}

TEST_F(HeadlessLibrary, AFinishedRecordingEntersTheLibrary)
{
    const fs::path recordings = MakeTempFolder("recordings");
    settings::SetRecorderFileName((recordings / "Mix.wav").string());
    settings::SetRecorderFormat(0);
    std::string song;
    for (const auto& [file, info] : collection.songs)
        if (file.ends_with(".wav") && fs::exists(file)) song = file;
    const TRun run = RunHeadless("Recorder.Record\nload Player1 " + song +
                                 "\nPlayer1.Play\nwait 1500\nRecorder.Record\nprint Recorder.Record\n");
    ASSERT_EQ(run.status, 0) << run.err << run.out;
    const std::string row =
        SongDatabaseShell("SELECT Artist, Album, Gender, Info, substr(Title, 1, 9) FROM Songs WHERE FileName LIKE '" +
              recordings.string() + "/%'");
    EXPECT_EQ(row, "Personal|Personal Collection|DJ Mix|Recorded with Tornel|DJ Mix - \n") << run.err;
}

// A list entry whose song cannot be played says why, as a song given to a deck does; a list
// file that cannot be read says why; a list or a file chosen with Add that fails changes nothing
// else.
TEST_F(HeadlessLibrary, PlaylistsSayWhyASongOrAListCannotBeOpened)
{
    std::string good;
    for (const auto& [file, song] : collection.songs)
        if (file.ends_with(".wav") && fs::exists(file)) good = file;
    ASSERT_FALSE(good.empty());
    const fs::path lists = MakeTempFolder("reasons");
    const std::vector<char> song = [&] {
        std::ifstream in(good, std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(lists / name, std::ios::binary) << bytes;
        return (lists / name).string();
    };
    std::string zeroed(song.begin(), song.end());
    std::fill(zeroed.begin(), zeroed.begin() + 64, '\0');
    fs::create_directory(lists / "folder.mp3");
    ASSERT_EQ(::mkfifo((lists / "pipe.wav").c_str(), 0600), 0);

    // Each entry and the reason the list shows for it.
    const std::vector<std::pair<std::string, std::string>> entries = {
        {"gone.mp3", "it does not exist"},
        {(lists / "folder.mp3").string(), "it is a folder, not a song"},
        {"pipe.wav", "it is a pipe or a device, not a file"},
        {write("empty.wav", ""), "the file is empty"},
        {write("notes.mp3", "These are my notes, not a song.\n"), "it is a text file, not a song"},
        {write("cover.mp3", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(600, 'x')), "it is a picture, not a song"},
        {write("zeroed.wav", zeroed), "the file is damaged"},
    };
    std::string m3u = "#EXTM3U\n" + good + "\n";
    for (const auto& [entry, reason] : entries) m3u += entry + "\n";
    write("reasons.m3u", m3u);

    // List files that are not lists.
    write("text.m3u", "My set for tonight, as I remember it:\nthe first song, then the second.\n");
    write("picture.m3u", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(600, '\0'));
    write("empty.m3u", "");
    fs::create_directory(lists / "folder.m3u");
    ASSERT_EQ(::mkfifo((lists / "pipe.m3u").c_str(), 0600), 0);
    {
        // Sparse: larger than any list without filling the disk.
        std::ofstream((lists / "huge.m3u").string()) << "#EXTM3U\n";
        fs::resize_file(lists / "huge.m3u", 65u << 20);
    }
    const std::vector<std::pair<std::string, std::string>> badLists = {
        {"missing.m3u", "it does not exist"},
        {"folder.m3u", "it is a folder, not a playlist"},
        {"pipe.m3u", "it is a pipe or a device, not a file"},
        {"empty.m3u", "the file is empty"},
        {"huge.m3u", "the file is too large to be a playlist"},
        {"picture.m3u", "it is not a text file"},
        {"text.m3u", "it is not an M3U playlist (its lines are not names of songs)"},
    };

    std::string script = "choose " + (lists / "reasons.m3u").string() + "\nPlayList1.Load\nprint PlayList1.Items\n";
    // Stepping passes over the entries that fail, round the list to the one song that plays.
    script += "Player1.Next\nPlayer1.Next\nPlayer1.Next\nPlayer1.Next\nPlayer1.Next\nprint PlayList1.Items\n";
    for (const auto& [name, reason] : badLists)
        script += "choose " + (lists / name).string() + "\nPlayList1.Load\n";
    script += "choose " + (lists / "notes.mp3").string() + " \"" + good + "\"\nPlayList2.Add\nprint PlayList1.Items\nprint PlayList2.Items\n";
    const TRun run = RunHeadless(script);
    ASSERT_EQ(run.status, 0) << run.err << run.out;

    EXPECT_TRUE(Contains(run.out, "PlayList1.Items = 8\n  1: ")) << run.out;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const fs::path file = fs::path(entries[i].first).is_absolute() ? fs::path(entries[i].first) : lists / entries[i].first;
        const std::string shown = "  " + std::to_string(i + 2) + ": Could not open " +
                                  (i == 1 || i == 2 ? "" : "file ") + file.string() + ": " + entries[i].second;
        EXPECT_TRUE(Contains(run.out, shown)) << shown << "\n" << run.out;
    }
    // Without a word from the deck: the list says why, and the deck keeps the song it can play.
    EXPECT_FALSE(Contains(run.err, "Could not open")) << run.err;
    const std::size_t stepped = run.out.find("PlayList1.Items = 8\n", run.out.find("PlayList1.Items = 8\n") + 1);
    ASSERT_NE(stepped, std::string::npos) << run.out;
    EXPECT_TRUE(Contains(run.out.substr(stepped, run.out.find('\n', stepped + 21) - stepped), "  <")) << run.out;
    for (const auto& [name, reason] : badLists) {
        const std::string said = "ask: Could not open the playlist " + (lists / name).string() + ": " + reason + " [OK]";
        EXPECT_TRUE(Contains(run.out, said)) << said << "\n" << run.out;
    }
    // No bad list replaced the loaded one; Add took the song and told why it left the text file.
    const std::size_t last = run.out.rfind("PlayList1.Items = ");
    EXPECT_TRUE(last != std::string::npos && run.out.compare(last, 21, "PlayList1.Items = 8\n ") == 0) << run.out;
    EXPECT_TRUE(Contains(run.out, "ask: Could not open file " + (lists / "notes.mp3").string() +
                                      ": it is a text file, not a song [OK]"))
        << run.out;
    EXPECT_TRUE(Contains(run.out, "PlayList2.Items = 1\n")) << run.out;
}

} // namespace
} // namespace tornel::library::test
