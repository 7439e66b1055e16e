// The decks' hot cues in the song database: kept per song file (in or outside the library) and
// read back by the next library opened on the file, a label of any text kept as it is, a row out
// of range passed over; a file of the previous version gains the table and keeps every song.

#include <gtest/gtest.h>

#include <cstdio>

#include "library/HotCueStore.h"
#include "library/MediaDatabaseDef.h"
#include "library/MediaLibrary.h"
#include "tests/library/MediaCollection.h"
#include "tests/support/TestFolders.h"

namespace tornel::library::test {
namespace {


TEST(HotCueStore, CuesComeBackInTheNextSessionWithTheirColoursAndLabels)
{
    const std::string path = (tornel::test::MakeTempFolder("hotcues") / "db.sqlite").string();
    const std::vector<TStoredCue> cues{{1, 82687, 0xE53935, ""}, {4, 44100, 0x00FF00, "it's the 'drop'; -- \"x\""},
                                       {8, 0, 0, "début"}};
    {
        TMediaLibrary library(path);
        const THotCueStore store = LibraryHotCueStore(library);
        EXPECT_TRUE(store.lookup("/m/a.wav").empty());
        store.keep("/m/a.wav", cues);
        store.keep("/m/b.wav", {{2, 5, 1, "b"}});
        store.keep("/m/b.wav", {}); // all cleared
    }
    EXPECT_EQ(DatabaseShell(path, "SELECT COUNT(*) FROM HotCues"), "3\n");
    // Another program's row out of range is passed over.
    DatabaseShell(path, "INSERT INTO HotCues (FileName, Slot, Frame) VALUES ('/m/a.wav', 9, 10)");
    TMediaLibrary library(path);
    const std::vector<TStoredCue> back = LibraryHotCueStore(library).lookup("/m/a.wav");
    ASSERT_EQ(back.size(), cues.size());
    for (std::size_t i = 0; i < cues.size(); ++i) {
        EXPECT_EQ(back[i].slot, cues[i].slot);
        EXPECT_EQ(back[i].frame, cues[i].frame);
        EXPECT_EQ(back[i].colour, cues[i].colour);
        EXPECT_EQ(back[i].label, cues[i].label);
    }
    EXPECT_TRUE(LibraryHotCueStore(library).lookup("/m/b.wav").empty());
}

TEST(HotCueStore, AFileOfThePreviousVersionGainsTheTableAndKeepsItsSongs)
{
    const std::string path = (tornel::test::MakeTempFolder("hotcues-v3") / "db.sqlite").string();
    {
        TMediaLibrary library(path);
        library.GetConnection().StoreValues({fldTitle, fldLength, fldFileName},
                                            {std::string("Song"), std::int64_t{100}, std::string("/m/s.mp3")}, {},
                                            true, false);
    }
    // What the previous version wrote: no hot cue table.
    ASSERT_EQ(DatabaseShell(path, "DROP TABLE HotCues; PRAGMA user_version = 3"), "");
    const std::string songs = DatabaseShell(path, "SELECT * FROM Songs");
    {
        TMediaLibrary library(path);
        LibraryHotCueStore(library).keep("/m/s.mp3", {{1, 10, 2, "x"}});
    }
    EXPECT_EQ(DatabaseShell(path, "PRAGMA user_version"), "5\n");
    EXPECT_EQ(DatabaseShell(path, "SELECT * FROM Songs"), songs);
    EXPECT_EQ(DatabaseShell(path, "SELECT FileName, Slot, Frame, Colour, Label FROM HotCues"), "/m/s.mp3|1|10|2|x\n");
}

} // namespace
} // namespace tornel::library::test
