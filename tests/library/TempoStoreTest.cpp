// The decks' tempo store in the song database: an analysis kept for a library song is in its
// row (readable by the standard shell) and is what the next lookup answers, in a later session
// too; a song outside the library is remembered for the session only; a damaged stored grid
// reads as unknown, and so does a row analysed before keys were kept. A file of an earlier
// version gains the columns and keeps every row.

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
        engine::TTempoAnalysis kick = Grid(127.998, 0.012, 64);
        kick.key.key = *engine::ParseKeyName("F# minor");
        kick.key.strength = 0.734;
        store.keep("/m/kick.wav", kick);
        // A song outside the library: this session only.
        store.keep("/elsewhere/loop.wav", Grid(90, 0, 8));
        const auto outside = store.lookup("/elsewhere/loop.wav");
        ASSERT_TRUE(outside);
        EXPECT_DOUBLE_EQ(outside->bpm, 90);
        // The grid shows the tempo and the key beside the song's other columns.
        EXPECT_EQ(library.GetSource().Columns().size(), 12u);
        std::size_t shown = 0;
        for (const auto& column : library.GetSource().Columns())
            shown += column.Visible ? 1 : 0;
        EXPECT_EQ(shown, 8u);
    }
    // The key as its place round the wheel (11A is the 21st), the strength in percent.
    EXPECT_EQ(DatabaseShell(path, "SELECT Title, BPM, Key, KeyStrength FROM Songs"), "Kick|128|21|73\n");
    EXPECT_EQ(DatabaseShell(path, "SELECT COUNT(*) FROM Songs"), "1\n"); // kept, not added

    TMediaLibrary library(path);
    const TTempoStore store = LibraryTempoStore(library);
    const auto known = store.lookup("/m/kick.wav");
    ASSERT_TRUE(known);
    EXPECT_NEAR(known->bpm, 127.998, 1e-6);
    EXPECT_EQ(engine::KeyName(known->key.key, engine::EKeyNotation::Camelot), "11A");
    EXPECT_NEAR(known->key.strength, 0.73, 1e-9);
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
                    "DROP INDEX ix_Songs_BPM; DROP INDEX ix_Songs_Key; ALTER TABLE Songs DROP COLUMN Key; "
                    "ALTER TABLE Songs DROP COLUMN KeyStrength; "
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
    EXPECT_EQ(DatabaseShell(path, "PRAGMA user_version"), "5\n");
    // Every row and value is still there; the new columns come last.
    std::string after = DatabaseShell(path, "SELECT * FROM Songs ORDER BY Title");
    std::string stripped;
    for (std::size_t start = 0; start < after.size();) {
        const std::size_t end = after.find('\n', start);
        std::string line = after.substr(start, end - start);
        // The five new columns at the end of each row (the tempo, the joined searched text and the
        // key).
        for (int k = 0; k < 5; ++k)
            line = line.substr(0, line.rfind('|'));
        stripped += line + "\n";
        start = end + 1;
    }
    EXPECT_EQ(stripped, before);
    EXPECT_EQ(DatabaseShell(path, "SELECT BPM FROM Songs WHERE FileName = '/m/1.mp3'"), "120\n");
    // A row whose tempo was kept before keys were: looked up as unknown, so it is analysed again.
    ASSERT_EQ(DatabaseShell(path, "UPDATE Songs SET Key = NULL WHERE FileName = '/m/1.mp3'"), "");
    TMediaLibrary library(path);
    EXPECT_FALSE(LibraryTempoStore(library).lookup("/m/1.mp3"));
    EXPECT_EQ(DatabaseShell(path, "INSERT INTO SongsSearch(SongsSearch) VALUES ('integrity-check')"), "");
}

} // namespace
} // namespace tornel::library::test
