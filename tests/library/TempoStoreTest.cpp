// The decks' tempo store in the song database: an analysis kept for a library song is in its
// row (readable by the standard shell) and is what the next lookup answers, in a later session
// too; a song outside the library is remembered for the session only; a damaged stored grid
// reads as unknown. A file of the previous version gains the two columns and keeps every row.

#include <gtest/gtest.h>

#include <cstdio>

#include "library/MediaDatabaseDef.h"
#include "library/MediaLibrary.h"
#include "library/TempoStore.h"
#include "tests/library/LibraryFixture.h"
#include "tests/library/MediaCollection.h"
#include "tests/support/TestFolders.h"

namespace tornel::library::test {
namespace {


engine::TTempoAnalysis Grid(double bpm, double first, int count)
{
    engine::TTempoAnalysis analysis;
    analysis.bpm = bpm;
    analysis.confidence = 0.9;
    analysis.steady = true;
    for (int i = 0; i < count; ++i)
        analysis.beats.push_back(first + i * 60.0 / bpm);
    return analysis;
}

TEST(TempoStore, KeepsTheAnalysisWithTheSongAcrossSessions)
{
    const std::string path = (tornel::test::MakeTempFolder("tempo") / "db.sqlite").string();
    {
        TMediaLibrary library(path);
        library.GetConnection().StoreValues(
            {fldTitle, fldArtist, fldFileName},
            {std::string("Kick"), std::string("Band"), std::string("/m/kick.wav")}, {}, true, false);
        const TTempoStore store = LibraryTempoStore(library);
        EXPECT_FALSE(store.lookup("/m/kick.wav")); // never analysed
        store.keep("/m/kick.wav", Grid(127.998, 0.012, 64));
        // A song outside the library: this session only.
        store.keep("/elsewhere/loop.wav", Grid(90, 0, 8));
        const auto outside = store.lookup("/elsewhere/loop.wav");
        ASSERT_TRUE(outside);
        EXPECT_DOUBLE_EQ(outside->bpm, 90);
        // The grid and the song's other columns show the song as before.
        EXPECT_EQ(library.GetSource().Columns().size(), 10u);
        std::size_t shown = 0;
        for (const auto& column : library.GetSource().Columns())
            shown += column.Visible ? 1 : 0;
        EXPECT_EQ(shown, 6u);
    }
    EXPECT_EQ(DatabaseShell(path, "SELECT Title, BPM FROM Songs"), "Kick|128\n");
    EXPECT_EQ(DatabaseShell(path, "SELECT COUNT(*) FROM Songs"), "1\n"); // kept, not added

    TMediaLibrary library(path);
    const TTempoStore store = LibraryTempoStore(library);
    const auto known = store.lookup("/m/kick.wav");
    ASSERT_TRUE(known);
    EXPECT_NEAR(known->bpm, 127.998, 1e-6);
    EXPECT_TRUE(known->steady);
    ASSERT_EQ(known->beats.size(), 64u);
    EXPECT_NEAR(known->beats.front(), 0.012, 1e-6);
    EXPECT_NEAR(known->beats.back(), 0.012 + 63 * 60.0 / 127.998, 1e-4);
    EXPECT_FALSE(store.lookup("/elsewhere/loop.wav")); // the last session's

    // A stored grid another program damaged: the song is analysed again.
    EXPECT_EQ(DatabaseShell(path, "UPDATE Songs SET BeatGrid = 'TB1 x'"), "");
    EXPECT_FALSE(store.lookup("/m/kick.wav"));
    // A tracked beat list longer than any typed text is kept whole.
    engine::TTempoAnalysis tracked = Grid(121, 0.3, 900);
    tracked.steady = false;
    tracked.beats[5] += 0.01;
    store.keep("/m/kick.wav", tracked);
    const auto back = store.lookup("/m/kick.wav");
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->steady);
    ASSERT_EQ(back->beats.size(), 900u);
    EXPECT_NEAR(back->beats[5], tracked.beats[5], 1e-6);
    // A song without a beat is kept as one (and not analysed again).
    store.keep("/m/kick.wav", engine::TTempoAnalysis{});
    const auto silent = store.lookup("/m/kick.wav");
    ASSERT_TRUE(silent);
    EXPECT_FALSE(silent->Found());
}

TEST(TempoStore, AFileOfThePreviousVersionGainsTheColumnsAndKeepsItsRows)
{
    const std::string path = (tornel::test::MakeTempFolder("tempo") / "db.sqlite").string();
    {
        TMediaLibrary library(path);
        auto& db = library.GetConnection();
        for (int i = 0; i < 3; ++i)
            db.StoreValues({fldTitle, fldArtist, fldLength, fldFileName},
                           {"Song " + std::to_string(i), std::string("Écho"), std::int64_t{100 + i},
                            "/m/" + std::to_string(i) + ".mp3"},
                           {}, true, false);
    }
    // What the previous version wrote: the same table without the two columns.
    ASSERT_EQ(DatabaseShell(path,
                    "DROP INDEX ix_Songs_TitleFolded; ALTER TABLE Songs DROP COLUMN SearchFolded; "
                    "ALTER TABLE Songs DROP COLUMN BPM; ALTER TABLE Songs DROP COLUMN BeatGrid; "
                    "CREATE INDEX ix_Songs_TitleFolded ON Songs (TitleFolded, ArtistFolded, GenderFolded, "
                    "AlbumFolded, InfoFolded); PRAGMA user_version = 2"),
              "");
    const std::string before = DatabaseShell(path, "SELECT * FROM Songs ORDER BY Title");
    {
        TMediaLibrary library(path);
        EXPECT_EQ(library.GetSource().FetchedRows(), 3);
        LibraryTempoStore(library).keep("/m/1.mp3", Grid(120, 0.5, 4));
        EXPECT_EQ(library.GetSource().FetchedRows(), 3);
        library.GetSource().SetSearchText("ÉCHO");
        EXPECT_EQ(library.GetSource().FetchedRows(), 3);
        library.GetSource().SetSearchText("ong 1");
        EXPECT_EQ(library.GetSource().FetchedRows(), 1);
        // A text holding the character that joins the fields' text never spans two fields.
        library.GetSource().SetSearchText("1\x1F\xC3\xA9");
        EXPECT_EQ(library.GetSource().FetchedRows(), 0);
    }
    EXPECT_EQ(DatabaseShell(path, "PRAGMA user_version"), "4\n");
    // Every row and value is still there; the new columns come last.
    std::string after = DatabaseShell(path, "SELECT * FROM Songs ORDER BY Title");
    std::string stripped;
    for (std::size_t start = 0; start < after.size();) {
        const std::size_t end = after.find('\n', start);
        std::string line = after.substr(start, end - start);
        // The three new columns at the end of each row (the tempo and the joined searched text).
        for (int k = 0; k < 3; ++k)
            line = line.substr(0, line.rfind('|'));
        stripped += line + "\n";
        start = end + 1;
    }
    EXPECT_EQ(stripped, before);
    EXPECT_EQ(DatabaseShell(path, "SELECT BPM FROM Songs WHERE FileName = '/m/1.mp3'"), "120\n");
    EXPECT_EQ(DatabaseShell(path, "INSERT INTO SongsSearch(SongsSearch) VALUES ('integrity-check')"), "");
}

} // namespace
} // namespace tornel::library::test
