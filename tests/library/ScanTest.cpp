// Scanning, adding and cleaning on a generated collection of real media files: the scan finds
// exactly the media files, the add stores their tags (or what their names say), a second add
// adds nothing, and the songs of deleted files are exactly the ones found missing.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "library/FileEnum.h"
#include "library/LibraryTasks.h"
#include "library/MediaDatabaseDef.h"
#include "library/MediaFileReader.h"
#include "library/MediaLibrary.h"
#include "tests/library/MediaCollection.h"
#include "tests/support/TestFolders.h"

namespace tornel::library::test {
namespace {

namespace fs = std::filesystem;

// Small enough for a test run; the benchmark makes the large collections.
constexpr std::int32_t kFiles = 240;

// The collection is built once for the whole suite, so any file a test deletes stays deleted for
// the tests that follow it.
class ScanTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = tornel::test::MakeTempFolder("collection");
        collection = MakeMediaCollection(folder, kFiles);
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        // Gives the owner back every right on the Locked folder; the error_code overload reports a
        // failure, such as a missing folder, without throwing.
        fs::permissions(collection.root / "Locked", fs::perms::owner_all, ec);
    }
    static inline fs::path folder;
    static inline TMediaCollection collection;
};

// Runs body on a library task, waits for it, and expects no error. T must be
// default-constructible; result is written inside the task and read only after Wait returns.
template <class T>
T RunTask(const std::function<T(TLibraryTask&)>& body)
{
    T result{};
    TLibraryTask task([&](TLibraryTask& t) { result = body(t); });
    task.Wait();
    EXPECT_EQ(task.Error(), "");
    return result;
}

// Reads every song through an unconditioned select, keyed by file name, so two rows with the same
// file name would fold into one entry.
std::map<std::string, std::map<std::string, std::string>> Rows(TDatabaseConnection& db)
{
    std::map<std::string, std::map<std::string, std::string>> rows;
    TDataset dataset;
    db.OpenSelect(dataset, {}, {}, {}, true, {}, {});
    for (; !dataset.Eof(); dataset.Next()) {
        auto& row = rows[VariantText(dataset.FieldValue(fldFileName))];
        for (const char* field : {fldTitle, fldArtist, fldAlbum, fldGenre, fldLength, fldID})
            row[field] = VariantText(dataset.FieldValue(field));
    }
    return rows;
}

TEST_F(ScanTest, TheScanFindsExactlyTheMediaFiles)
{
    const TScanResult result = RunTask<TScanResult>([&](TLibraryTask& task) {
        return ScanFolders(task, {collection.root.string()}, collection.masks, {collection.excluded.string()});
    });
    std::vector<std::string> found = result.files;
    // Sorting makes the check independent of the order the scan walks folders in; the expected
    // list must itself be sorted.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, collection.scannable);
    // Exactly one folder is skipped when the collection has a locked folder, and none when it does
    // not.
    EXPECT_EQ(result.skippedFolders, collection.lockedFolder ? 1 : 0);

    // A cancelled scan stops at once.
    TLibraryTask task([&](TLibraryTask& t) {
        // The task is cancelled before the scan starts; the test only requires that Wait then
        // returns.
        t.Cancel();
        ScanFolders(t, {collection.root.string()}, collection.masks, {});
    });
    task.Wait();
}

TEST_F(ScanTest, AddStoresTagsOrNameRulesOnceAndCleanFindsExactlyTheDeletedFiles)
{
    const std::string path = (folder / "DB" / "db.sqlite").string();
    TMediaLibrary library(path);
    const std::vector<std::string>& files = collection.scannable;
    const TAddResult first =
        RunTask<TAddResult>([&](TLibraryTask& task) { return AddSongFiles(task, path, files); });
    EXPECT_EQ(first.added, static_cast<std::int32_t>(collection.songs.size())); // all but the damaged file
    auto rows = Rows(library.GetConnection());
    ASSERT_EQ(rows.size(), collection.songs.size());
    for (const auto& [file, song] : collection.songs) {
        SCOPED_TRACE(file);
        // An ASSERT here stops the test at the first stored file that has no row.
        ASSERT_TRUE(rows.contains(file));
        const auto& row = rows[file];
        EXPECT_EQ(row.at(fldTitle), song.title);
        EXPECT_EQ(row.at(fldArtist), song.artist);
        EXPECT_EQ(row.at(fldAlbum), song.album);
        EXPECT_EQ(row.at(fldGenre), song.genre);
        // Two seconds of sound; encoders add a little at either end.
        const int length = std::stoi(row.at(fldLength));
        EXPECT_GE(length, 1);
        EXPECT_LE(length, 3);
    }

    const TAddResult second =
        RunTask<TAddResult>([&](TLibraryTask& task) { return AddSongFiles(task, path, files); });
    // Adding the same files a second time stores nothing and leaves the record count unchanged.
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(library.GetConnection().CountRecords({}), static_cast<std::int64_t>(collection.songs.size()));

    // Every seventh song's file goes.
    std::set<std::string> deleted;
    std::int32_t i = 0;
    for (const auto& [file, song] : collection.songs)
        if (i++ % 7 == 0 && !file.ends_with("secret.mp3")) {
            fs::remove(file);
            deleted.insert(file);
        }
    const auto missing =
        RunTask<std::vector<TMissingSong>>([&](TLibraryTask& task) { return FindMissingSongs(task, path); });
    std::set<std::string> missingFiles;
    for (const auto& song : missing) missingFiles.insert(song.fileName);
    // The songs found missing must be exactly the deleted files: none more, none fewer.
    EXPECT_EQ(missingFiles, deleted);
    // The deletions run inside one BeginUpdate and EndUpdate pair.
    library.BeginUpdate();
    for (const auto& song : missing) library.GetConnection().DeleteRecord(song.key, {});
    library.EndUpdate();
    rows = Rows(library.GetConnection());
    EXPECT_EQ(rows.size(), collection.songs.size() - deleted.size());
    for (const auto& file : deleted) EXPECT_FALSE(rows.contains(file));
}

TEST(NameRules, HyphenUnderscoreAndFolder)
{
    struct TCase
    {
        const char* file;
        const char* title;
        const char* artist;
    };
    // Expected splits: a single hyphen divides artist and title, keeping the spaces beside it;
    // with both an underscore and a hyphen, A_B-C gives artist A while A_B_C-D gives artist A_B_C;
    // with two hyphens, or with none, the whole name is the title and the folder is the artist;
    // only the last extension is dropped.
    const TCase cases[] = {{"/m/Folder/Artist - Title.mp3", " Title", "Artist "},
                           {"/m/Folder/A_B-C.mp3", "B-C", "A"},
                           {"/m/Folder/A-B-C.mp3", "A-B-C", "Folder"},
                           {"/m/Folder/A_B_C-D.mp3", "D", "A_B_C"},
                           {"/m/Folder/plain.name.wav", "plain.name", "Folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TFileParamsRec params;
        NameRules(c.file, params);
        EXPECT_EQ(params.Title, c.title);
        EXPECT_EQ(params.Artist, c.artist);
    }
    TFileParamsRec params;
    // A file that does not exist cannot be read and gives false.
    EXPECT_FALSE(ReadFileParams("/no/such/file.mp3", params));
}

TEST(FileEnum, MasksIgnoreLetterCaseAndListsAreSplit)
{
    // Masks match without regard to letter case, including accented letters, and a name that
    // starts with a dot still matches, but the mask must match the end of the name.
    EXPECT_TRUE(TFileEnum::MatchesMask("SONG.MP3", "*.mp3"));
    EXPECT_TRUE(TFileEnum::MatchesMask("Été.Flac", "*.FLAC"));
    EXPECT_TRUE(TFileEnum::MatchesMask(".hidden.mp3", "*.mp3"));
    EXPECT_FALSE(TFileEnum::MatchesMask("song.mp3.txt", "*.mp3"));
    // Entries are trimmed, and empty ones, including those left by spaces only or a trailing
    // semicolon, are dropped.
    EXPECT_EQ(TFileEnum::SplitList(" *.mp3; ;*.wav;"), (std::vector<std::string>{"*.mp3", "*.wav"}));
}

TEST(FileEnum, MusicFoldersAreTheUsersMusicAndTheMountedMediaNeverTheSystemNorTheProgram)
{
    const auto root = tornel::test::MakeTempFolder("places");
    const auto home = root / "home", config = root / "config", media = root / "media";
    for (const auto& folder : {home / "Music", home / "Tunes", config, media / "USB STICK", media / "Tornel"})
        std::filesystem::create_directories(folder);
    // Only USB STICK qualifies: / and /proc lie outside the media prefix, the escaped space \040
    // must be read as a space, Gone and Ram were never created, and Tornel is on the excluded
    // list.
    tornel::test::WriteTextFile(root / "mounts", "/dev/sda1 / ext4 rw 0 0\nproc /proc proc rw 0 0\n"
                                                 "/dev/sdb1 " + (media / "USB\\040STICK").string() + " vfat rw 0 0\n"
                                                 "/dev/sdc1 " + (media / "Gone").string() + " vfat rw 0 0\n"
                                                 "/dev/sdd1 " + (media / "Tornel").string() + " ext4 rw 0 0\n"
                                                 "tmpfs " + (media / "Ram").string() + " tmpfs rw 0 0\n");
    TFileEnum::TMusicPlaces places{home.string(), config.string(), (root / "mounts").string(), {(media / "Tornel").string()},
                                   {media.string() + "/"}};
    // ~/Music when the folder list names none (or names the home folder itself, as it does for a
    // user without a music folder); what it names otherwise.
    EXPECT_EQ(TFileEnum::MusicFolders(places),
              (std::vector<std::string>{(home / "Music").string(), (media / "USB STICK").string()}));
    tornel::test::WriteTextFile(config / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    // A music folder named in user-dirs.dirs, here Tunes, comes first.
    EXPECT_EQ(TFileEnum::MusicFolders(places).front(), (home / "Tunes").string());
    tornel::test::WriteTextFile(config / "user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/\"\n");
    EXPECT_EQ(TFileEnum::MusicFolders(places),
              (std::vector<std::string>{(home / "Music").string(), (media / "USB STICK").string()}));
}

} // namespace
} // namespace tornel::library::test
