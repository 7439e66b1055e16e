// Playlists: M3U files as other programs write them and as this program writes them, moving
// the selection, and the track change with its wrap-around.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/M3UFile.h"
#include "library/MediaDatabaseDef.h"
#include "library/MediaFileReader.h"
#include "library/PlayListObject.h"
#include "tests/support/TestFolders.h"

namespace tornel::library::test {
namespace {

namespace fs = std::filesystem;

// A mono 16-bit WAV file of the given seconds of silence.
void WriteWav(const fs::path& file, std::int32_t seconds)
{
    // The byte count is 8000 samples a second times 2 bytes times seconds; 61 seconds gives 976000
    // bytes of samples.
    const std::uint32_t rate = 8000, bytes = rate * 2 * static_cast<std::uint32_t>(seconds);
    std::ofstream out(file, std::ios::binary);
    // Both helpers write the value's bytes exactly as they lie in memory.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size counts everything after this field: 4 bytes for "WAVE", 24 for the fmt chunk
    // and 8 for the data header, which is 36, plus the samples.
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    // The fmt chunk is 16 bytes long: PCM format 1, one channel, the rate, a byte rate of rate ×
    // 2, a block align of 2 and 16 bits per sample.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out << std::string(bytes, '\0');
}

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    // Reads the whole file as raw bytes, with no line-end translation.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(M3U, ListsAsOtherProgramsWriteThem)
{
    // An entries value of nullopt means ParseM3U rejects the text as no list at all, while an
    // empty vector means a valid list with no entries.
    struct TCase
    {
        const char* what;
        std::string bytes;
        std::optional<std::vector<std::string>> entries;
    };
    using V = std::vector<std::string>;
    const std::vector<TCase> cases = {
        {"byte-order mark, CR/LF, relative and absolute",
         "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:61,A - B\r\nsub/one.mp3\r\n\r\n/abs/two.wav\r\n", V{"/lists/sub/one.mp3", "/abs/two.wav"}},
        {"LF only, no final line end, backslashes", "#EXTM3U\n..\\up\\three.mp3", V{"/up/three.mp3"}},
        {"CR only", "#EXTM3U\rfour.mp3\r# comment\r", V{"/lists/four.mp3"}},
        {"Windows-1252", "#EXTM3U\r\nCaf\xE9 \x96 Ol\xE9.mp3\r\n", V{"/lists/Café – Olé.mp3"}},
        {"a plain list", "one.mp3\r\n/abs/two.flac\r\n", V{"/lists/one.mp3", "/abs/two.flac"}},
        {"a plain list of one", "one.mp3", V{"/lists/one.mp3"}},
        {"prose is no list", "Dear DJ,\r\nplease play one.mp3 tonight.\r\n", std::nullopt},
        {"file and network addresses",
         "#EXTM3U\nfile:///m/a%20b.mp3\nfile://localhost/m/c.wav\nhttp://radio.example/live.mp3\nhttps://x.example/s\n",
         V{"/m/a b.mp3", "/m/c.wav", "http://radio.example/live.mp3", "https://x.example/s"}},
        {"one line only", "#EXTM3U\r\n", std::nullopt},
        {"empty", "", std::nullopt},
        {"a list of nothing", "#EXTM3U\r\n# only comments\r\n", V{}},
    };
    for (const auto& c : cases) {
        // Labels each failure with the name of its case.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ParseM3U(c.bytes, "/lists"), c.entries);
    }
}

TEST(M3U, AnEntryTakesWhatItsExtInfLineSays)
{
    // Only the text before the first " - " is the artist, so "Ann - Left - Right" gives the artist
    // "Ann" and the title "Left - Right". A length of "x" leaves b undescribed. A length of -1
    // keeps the title but stores 0, and d has no #EXTINF line of its own.
    const auto entries = ParseM3UEntries("#EXTM3U\r\n#EXTINF:75,Ann - Left - Right\r\na.mp3\r\n#EXTINF:x,Bad\r\nb.mp3\r\n"
                                         "#EXTINF:-1,Only a title\r\nc.mp3\r\nd.mp3\r\n",
                                         "/lists");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 4u);
    const TM3UEntry& a = (*entries)[0];
    EXPECT_TRUE(a.described);
    EXPECT_EQ(a.lengthSeconds, 75);
    EXPECT_EQ(a.artist, "Ann");
    EXPECT_EQ(a.title, "Left - Right");
    EXPECT_EQ(a.fileName, "/lists/a.mp3");
    EXPECT_FALSE((*entries)[1].described) << "a length that is no number";
    EXPECT_EQ((*entries)[2].title, "Only a title");
    EXPECT_EQ((*entries)[2].lengthSeconds, 0);
    EXPECT_FALSE((*entries)[3].described) << "an #EXTINF line describes the next entry only";
}

TEST(M3U, WrittenListsKeepOneEntryPerLine)
{
    // Each entry is given as length, artist, title and file name. Every CR or LF in a field
    // becomes one space, so "Art\r\nist" is written as "Art  ist". The entry whose file name holds
    // a newline is left out entirely.
    const std::string text = WriteM3U({{0, "Art\r\nist", "Ti\ntle", "/m/a.mp3"}, {75, "B", "C", "/m/bad\nname.mp3"}});
    EXPECT_EQ(text, "#EXTM3U\r\n#EXTINF:0,Art  ist - Ti tle\r\n/m/a.mp3\r\n");
}

class PlayListTest : public ::testing::Test
{
protected:
    // Each test gets a fresh temporary folder.
    void SetUp() override { folder = tornel::test::MakeTempFolder("playlist"); }
    fs::path Song(const std::string& name, std::int32_t seconds = 1)
    {
        const fs::path file = folder / name;
        fs::create_directories(file.parent_path());
        WriteWav(file, seconds);
        return file;
    }
    fs::path folder;
};

TEST_F(PlayListTest, AListWithNonAsciiNamesReadsBackIdentically)
{
    TSongList list;
    // The name "Δ/Zoë_Ωmega.wav" makes Song create the subfolder Δ first.
    const std::vector<fs::path> files = {Song("Café - Ünïcode 東京.wav", 2), Song("Δ/Zoë_Ωmega.wav", 0),
                                         Song("plain.wav", 61)};
    for (const auto& f : files) list.AddFile(f.string());
    // The split at " - " leaves the artist "Café " and the title " Ünïcode 東京" with their spaces,
    // shown as title - artist [minutes':seconds''].
    EXPECT_EQ(list.DisplayText(0), " Ünïcode 東京 - Café  [0':02'']");
    EXPECT_EQ(list.DisplayText(1), "Ωmega - Zoë [0':00'']");
    // A name without a separator takes the stem as its title and the folder as its artist. 61
    // seconds is shown as 1':01''.
    EXPECT_EQ(list.DisplayText(2), "plain - playlist-" + folder.filename().string().substr(9) + " [1':01'']");
    const fs::path saved = folder / "Saved.m3u";
    list.SaveToFile(saved.string());
    const std::string bytes = ReadAll(saved);
    // The #EXTINF line writes artist - title with the kept spaces: "Café " + " - " + " Ünïcode
    // 東京".
    EXPECT_TRUE(bytes.starts_with("#EXTM3U\r\n#EXTINF:2,Café  -  Ünïcode 東京\r\n")) << bytes;

    TSongList loaded;
    ASSERT_EQ(loaded.LoadFromFile(saved.string()), skin::TPlaylistProblem::None);
    ASSERT_EQ(loaded.Count(), 3);
    for (std::int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(loaded.FileName(i), files[static_cast<std::size_t>(i)].string());
        EXPECT_EQ(loaded.DisplayText(i), list.DisplayText(i));
        EXPECT_FALSE(loaded.Missing(i));
    }
}

TEST_F(PlayListTest, HandWrittenListsLoadTheRightFilesAndKeepMissingOnes)
{
    const fs::path a = Song("Music/a.wav"), b = Song("Music/Sub/b.wav");
    std::ofstream(folder / "Music" / "list.m3u", std::ios::binary)
        << "\xEF\xBB\xBF#EXTM3U\r\n#EXTINF:1,x - y\r\na.wav\r\nSub\\b.wav\r\n../Music/gone.wav\r\n";
    TSongList list;
    // Loading replaces what the list held, so this song does not make a fourth entry.
    list.AddFile(a.string());
    ASSERT_EQ(list.LoadFromFile((folder / "Music" / "list.m3u").string()), skin::TPlaylistProblem::None);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.FileName(0), a.string());
    EXPECT_EQ(list.FileName(1), b.string());
    // "../Music/gone.wav" is resolved against the list file's own folder.
    EXPECT_EQ(list.FileName(2), (folder / "Music" / "gone.wav").string());
    EXPECT_TRUE(list.Missing(2));
    EXPECT_EQ(list.DisplayText(2), "Could not open file " + (folder / "Music" / "gone.wav").string() + ": it does not exist");

    // Not a list: nothing changes.
    std::ofstream(folder / "other.m3u") << "Tonight's set, as I remember it\n";
    EXPECT_EQ(list.LoadFromFile((folder / "other.m3u").string()), skin::TPlaylistProblem::NotM3U);
    EXPECT_EQ(list.Count(), 3);
    // A plain list (no "#EXTM3U"): its lines are its songs; a song listed twice is there twice.
    std::ofstream(folder / "plain.m3u") << a.string() << "\nMusic/Sub/b.wav\n" << a.string() << "\n";
    EXPECT_EQ(list.LoadFromFile((folder / "plain.m3u").string()), skin::TPlaylistProblem::None);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.FileName(1), b.string());
    EXPECT_EQ(list.DisplayText(2), list.DisplayText(0));
    // The duplicate shows the same text but is a separate item with its own ID.
    EXPECT_NE(list.ItemID(2), list.ItemID(0));
    try {
        // A file that does not exist is refused with an exception rather than added as a missing
        // entry.
        list.AddFile((folder / "none.wav").string());
        ADD_FAILURE() << "a missing file was added";
    } catch (const ESongListItem& e) {
        EXPECT_EQ(e.Problem(), streams::TSongProblem::NotFound);
    }
}

// A long list opens at once: past the first songs, an undescribed entry shows what its name
// says until its file is read; saved before that, it keeps no guessed "#EXTINF" line.
TEST_F(PlayListTest, ALongListLeavesItsLaterSongsToBeReadLater)
{
    const fs::path a = Song("first.wav", 3), b = Song("later.wav", 3), c = Song("last.wav", 3);
    std::ofstream(folder / "plain.m3u") << a.string() << "\n" << b.string() << "\n" << c.string() << "\n"
                                        << (folder / "gone.wav").string() << "\n";
    TSongList list;
    // The extra argument 1 reads only the first entry now, so later, last and gone wait in
    // Unprobed.
    ASSERT_EQ(list.LoadFromFile((folder / "plain.m3u").string(), 1), skin::TPlaylistProblem::None);
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.DisplayText(0), "first - " + folder.filename().string() + " [0':03'']") << "read at once";
    EXPECT_EQ(list.DisplayText(1), "later - " + folder.filename().string() + " [0':00'']") << "taken from its name";
    const auto unprobed = list.Unprobed();
    ASSERT_EQ(unprobed.size(), 3u);
    EXPECT_EQ(unprobed[0].second, b.string());

    list.SaveToFile((folder / "saved.m3u").string());
    std::ifstream saved(folder / "saved.m3u", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(saved)), {});
    // Only two '#' are expected: "#EXTM3U" and the #EXTINF line of first.wav, which was read. The
    // unread entries are written as bare file names.
    EXPECT_EQ(std::count(text.begin(), text.end(), '#'), 2) << "a guess was written as what the list knows:\n" << text;
    EXPECT_NE(text.find("#EXTINF:3,"), std::string::npos) << text;

    // What reading found; an item removed meanwhile is passed over.
    list.Delete(2);
    std::vector<TSongList::TProbe> probes;
    for (const auto& [id, file] : unprobed) {
        TSongList::TProbe probe{id, BuildSongRecord(file)};
        // BuildSongRecord gives no record for gone.wav, so that probe reports NotFound and the
        // item turns Missing.
        if (!probe.record) probe.problem = streams::TSongProblem::NotFound;
        probes.push_back(probe);
    }
    list.Probed(probes);
    EXPECT_EQ(list.DisplayText(1), "later - " + folder.filename().string() + " [0':03'']");
    EXPECT_TRUE(list.Missing(2));
    EXPECT_TRUE(list.Unprobed().empty());
}

TEST_F(PlayListTest, MovingTheSelectionAsABlock)
{
    auto record = [](const char* title) {
        auto r = foundation::NewObject<TRecordInfo>();
        r->SetValue(fldTitle, std::string(title));
        // File names are "/m/" plus the title, so order's substr(3) leaves one letter per song.
        r->SetValue(fldFileName, std::string("/m/") + title);
        return com::TComPtr<IRecordInfo>(r.Get());
    };
    auto order = [](TSongList& list) {
        std::string s;
        for (std::int32_t i = 0; i < list.Count(); ++i) s += list.FileName(i).substr(3);
        return s;
    };
    TSongList list;
    for (const char* t : {"A", "B", "C", "D"}) list.AddRecord(record(t));
    list.SetSelected(1, true);
    list.SetSelected(2, true);
    // B and C move as one block: ABCD becomes BCAD. Two moves down return through ABCD to ADBC,
    // and further moves at either edge change nothing.
    list.MoveUp();
    EXPECT_EQ(order(list), "BCAD");
    list.MoveUp(); // already at the edge
    EXPECT_EQ(order(list), "BCAD");
    list.MoveDown();
    list.MoveDown();
    EXPECT_EQ(order(list), "ADBC");
    list.MoveDown();
    EXPECT_EQ(order(list), "ADBC");
    // With B and C selected at indices 2 and 3, inversion selects A and D.
    list.InvertSelection();
    EXPECT_EQ(list.FirstSelected(), 0);
    list.RemoveSelected();
    EXPECT_EQ(order(list), "BC");
}

TEST_F(PlayListTest, TrackChangeStepsWrapsAndJumpsTen)
{
    auto playlist = foundation::NewObject<TPlayListObject>(nullptr);
    auto add = [&](std::int32_t n) {
        for (std::int32_t i = 0; i < n; ++i) {
            auto r = foundation::NewObject<TRecordInfo>();
            r->SetValue(fldFileName, "/m/" + std::to_string(i) + ".mp3");
            playlist->AddSong(r.Get());
        }
    };
    // With no songs, the current index stays at -1.
    playlist->TrackChange(1, false); // empty: nothing
    EXPECT_EQ(playlist->CurrentIndex(), -1);
    add(25);
    playlist->TrackChange(1, false); // no current item: the first
    EXPECT_EQ(playlist->CurrentIndex(), 0);
    // From 0, one step back wraps to 24, the last of 25, and one step forward from 24 wraps to 0.
    playlist->TrackChange(-1, false);
    EXPECT_EQ(playlist->CurrentIndex(), 24);
    playlist->TrackChange(1, false);
    EXPECT_EQ(playlist->CurrentIndex(), 0);
    for (int i = 0; i < 12; ++i) playlist->TrackChange(1, false);
    EXPECT_EQ(playlist->CurrentIndex(), 12);
    playlist->TrackChange(10, false);
    EXPECT_EQ(playlist->CurrentIndex(), 22);
    playlist->TrackChange(10, false);
    // A jump of ten from 22 among 25 songs lands on 2, not on the 7 that a plain modulo would
    // give.
    EXPECT_EQ(playlist->CurrentIndex(), 2);

    auto small = foundation::NewObject<TPlayListObject>(nullptr);
    // add captures playlist by reference, so after the swap it fills the new empty object.
    std::swap(playlist, small);
    add(10);
    playlist->TrackChange(1, false);
    playlist->TrackChange(10, false);
    EXPECT_EQ(playlist->CurrentIndex(), 0);
    // Remove with nothing selected asks nothing and changes nothing.
    playlist->Remove();
    EXPECT_EQ(playlist->List().Count(), 10);
}

} // namespace
} // namespace tornel::library::test
