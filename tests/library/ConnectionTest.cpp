// The database connection on a real SQLite file: seeded songs queried through query trees and
// checked against a plain filter, searches with awkward text, storing and merging, change
// notification, and files that must be left alone.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "library/DatabaseError.h"
#include "library/MusicClassifierSet.h"
#include "library/Query.h"
#include "library/QuerySqlFormat.h"
#include "library/UnicodeFold.h"
#include "tests/library/LibraryFixture.h"

namespace tornel::library::test {
namespace {

namespace fs = std::filesystem;

// One song file is seeded once for the whole suite. Each test reopens it and starts with an empty
// query, so a test here must not change the rows the others rely on.
class SeededDatabase : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        path = (tornel::test::MakeTempFolder("seeded") / "DB" / "db.sqlite").string();
        // The same list fills both the file and songs, so the plain filter sees exactly the rows
        // that are stored.
        songs = MakeSongs(1000, 7);
        auto db = OpenDatabase(path);
        // The connection is a local, so it is released when this function returns. Each SetUp then
        // opens the file again on its own connection.
        StoreSongs(*db, songs);
    }
    void SetUp() override
    {
        db = OpenDatabase(path);
        // The query is given the connection's display names, so field captions such as "Genre"
        // resolve to this database's fields.
        query = foundation::NewObject<TQuery>(&db->DisplayNames());
    }
    // The query points at db's display names. Releasing it here ends it before the connection.
    void TearDown() override { query = nullptr; }

    // The reference result: ids of the songs the plain filter keeps, sorted. An empty result from
    // Evaluate means the tree sets no condition, so the song is kept.
    std::vector<std::string> Expected()
    {
        std::vector<std::string> ids;
        auto classifiers = db->GetDatabaseDef()->GetClassifiers();
        for (const auto& song : songs) {
            const auto keep = Evaluate(*query->GetRoot(), song, *classifiers);
            if (!keep || *keep) ids.push_back(song.id);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Renders the current tree to SQL with the connection's generator and runs the select, with
    // optional search text, ordered by title.
    std::vector<std::string> Actual(const std::string& searchText = {})
    {
        TQuerySqlFormat format(db->GetSQLGenerator());
        TDataset dataset;
        db->OpenSelect(dataset, query->Render(&format, false), {}, searchText, true, fldTitle, {});
        return Ids(dataset);
    }
    static inline std::string path;
    static inline std::vector<TSong> songs;
    com::TComPtr<TDatabaseConnection> db;
    com::TComPtr<TQuery> query;
};

TEST_F(SeededDatabase, QueriesReturnExactlyTheRowsOfThePlainFilter)
{
    // One edit of the query. The number is read only by Operator; the text is read by Field and
    // Value.
    struct TStep
    {
        enum TKind { Field, Value, NewCondition, NewOperation, NextOperation, PrevOperation, Operator, Back, Prev, Next };
        TStep(TKind k, std::string t = {}, std::int32_t n = 0) : kind(k), text(std::move(t)), number(n) {}
        TKind kind;
        std::string text;
        std::int32_t number;
    };
    using S = TStep;
    struct TCase
    {
        const char* what;
        std::vector<TStep> steps;
    };
    // Each case starts from a cleared query and applies its steps in order. Length values are
    // classifier labels, including ones whose classes overlap and "Not specified".
    const std::vector<TCase> cases = {
        {"all songs", {}},
        {"genre Rock or Pop and between 1 and 5 minutes",
         {{S::Field, "Genre"}, {S::Value, "Rock"}, {S::Value, "Pop"}, {S::NewCondition}, {S::Field, "Length"},
          {S::Value, "Between 1 and 5 minutes"}}},
        {"a length class that overlaps others", {{S::Field, "Length"}, {S::Value, "Shorter than 1 minute"}}},
        {"not specified and past the last class",
         {{S::Field, "Length"}, {S::Value, "Not specified"}, {S::Value, "Longer than 10 minutes"}}},
        {"a value list of artists",
         {{S::Field, "Artist"}, {S::Value, "Кино"}, {S::Value, "ærøskøbing band"}, {S::Value, "The Quotes 'n' Co"},
          {S::Value, "Semi; Colon"}}},
        {"letter case: rock matches Rock", {{S::Field, "Genre"}, {S::Value, "ROCK"}}},
        {"OR at the root", {{S::Operator, "", kOrOperator}, {S::Field, "Genre"}, {S::Value, "Jazz"}, {S::NewCondition},
                            {S::Field, "Length"}, {S::Value, "Between 5 and 10 minutes"}}},
        {"nested: Funk and (Кино or shorter than 10s)",
         {{S::Field, "Genre"}, {S::Value, "Funk"}, {S::NewOperation}, {S::NextOperation}, {S::Operator, "", kOrOperator},
          {S::Field, "Artist"}, {S::Value, "Кино"}, {S::NewCondition}, {S::Field, "Length"},
          {S::Value, "Shorter than 10s"}}},
        {"nested, then back to the root and one more condition",
         {{S::NewOperation}, {S::NextOperation}, {S::Operator, "", kOrOperator}, {S::Field, "Genre"},
          {S::Value, "Techno"}, {S::Value, "House"}, {S::PrevOperation}, {S::NewCondition}, {S::Field, "Album title"},
          {S::Value, "Album 3"}, {S::Value, "Album 4"}, {S::Value, "Album 5"}}},
        {"stepping back and forth",
         {{S::Field, "Genre"}, {S::Value, "Pop"}, {S::NewCondition}, {S::Field, "Artist"}, {S::Value, "Plain"},
          {S::Prev}, {S::Value, "Électro"}, {S::Next}, {S::Back}, {S::Value, "Dash -- Dash"}, {S::Back}, {S::Back},
          {S::Back}}},
        {"an empty sub-operation and an empty condition change nothing",
         {{S::Field, "Genre"}, {S::Value, "Rock"}, {S::NewOperation}, {S::NewCondition}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing between cases keeps one case's conditions out of the next.
        query->Clear();
        for (const auto& step : c.steps) {
            switch (step.kind) {
            case S::Field: query->SelectField(step.text); break;
            case S::Value: query->AddValue(step.text, true); break;
            case S::NewCondition: query->NewCondition(); break;
            case S::NewOperation: query->NewOperation(); break;
            case S::NextOperation: query->NextOperation(); break;
            case S::PrevOperation: query->PrevOperation(); break;
            case S::Operator: query->SetOperator(step.number); break;
            case S::Back: query->Back(); break;
            case S::Prev: query->PrevCondition(); break;
            case S::Next: query->NextCondition(); break;
            }
        }
        const auto expected = Expected();
        // On a mismatch, the query's own text is printed to show which tree was built.
        EXPECT_EQ(Actual(), expected) << query->GetText();
        TQuerySqlFormat format(db->GetSQLGenerator());
        // The count for the same rendered condition must equal the number of rows the plain filter
        // keeps.
        EXPECT_EQ(db->CountRecords(query->Render(&format, false)), static_cast<std::int64_t>(expected.size()));
    }
}

TEST_F(SeededDatabase, DistinctValuesIgnoreLetterCaseAndFollowTheCondition)
{
    TStringArray genres;
    // Returns false for a plain text field and true for the length field below, whose values are
    // classifier labels.
    EXPECT_FALSE(db->GetDistinctValues(fldGenre, {}, genres, {}));
    // "rock" and "Rock" are one value; "Électro" sorts by its folded letters.
    EXPECT_EQ(genres.size(), Genres().size() - 1);
    // Each neighbouring pair must be strictly increasing under the folded comparison, which also
    // proves that no two values differ only in case.
    for (std::size_t i = 1; i < genres.size(); ++i) EXPECT_LT(CompareFolded(genres[i - 1], genres[i]), 0);

    query->SelectField("Artist");
    query->AddValue("Кино", true);
    TQuerySqlFormat format(db->GetSQLGenerator());
    TStringArray albums;
    // Distinct albums are taken only from rows that match the rendered condition, here the artist
    // "Кино".
    db->GetDistinctValues(fldAlbum, query->Render(&format, false), albums, {});
    std::set<std::string> expected;
    for (const auto& song : songs)
        if (song.artist == "Кино") expected.insert(song.album);
    EXPECT_EQ(albums.size(), expected.size());

    TStringArray classes;
    EXPECT_TRUE(db->GetDistinctValues(fldLength, {}, classes, {}));
    // The length field lists nine class labels, not the stored numbers.
    EXPECT_EQ(classes.size(), 9u);
}

TEST_F(SeededDatabase, SearchFindsAwkwardTextAndNothingElse)
{
    // Search texts with LIKE wildcards, quotes, a backslash, brackets, statement-like text, mixed
    // case in several scripts, and one text nothing contains.
    for (const std::string text : {"50% off", "Don't", "Rock 'n' Roll", "Ærøskøbing", "ærøSKØBING", "ÉCOLE", "école",
                                   "' OR 1=1 --", "x_y", "Back\\Slash", "[Brackets]", "Semi; Colon", "дорога", "ΩMEGA",
                                   "%", "_", "'", "\"", "no such text"}) {
        SCOPED_TRACE(text);
        std::vector<std::string> expected;
        for (const auto& song : songs)
            if (SearchMatches(song, text)) expected.push_back(song.id);
        std::sort(expected.begin(), expected.end());
        const auto actual = Actual(text);
        EXPECT_EQ(actual, expected);
        // The full-text index and the plain test find the same songs.
        for (const bool useIndex : {true, false}) {
            TDataset dataset;
            // The no-op deleter lets the dataset share the connection's database without owning
            // it, so closing the dataset leaves the connection open.
            dataset.Open(std::shared_ptr<TSqliteDatabase>(&db->GetDatabase(), [](TSqliteDatabase*) {}),
                         db->GetSQLGenerator().SearchSelect({}, {}, true, {}, false, {}, text, useIndex));
            dataset.SetColumns({{fldID, "ID", false}});
            EXPECT_EQ(Ids(dataset), expected) << (useIndex ? "index" : "no index");
        }
        // The statement-like text must find some songs but not all, so it is matched as text and
        // adds no condition of its own.
        if (text == "' OR 1=1 --") {
            EXPECT_FALSE(actual.empty());
            EXPECT_LT(actual.size(), songs.size());
        }
    }
    // "ÉCOLE" finds "école" in titles and "École Normale" as well as "ÉCOLE DE DANSE".
    EXPECT_EQ(Actual("ÉCOLE"), Actual("école"));
}

TEST_F(SeededDatabase, SearchCombinesWithAnOrCondition)
{
    // The root is set to OR before any condition is added, so the songs match Jazz or the artist
    // Plain. The search text must then also match.
    query->SetOperator(kOrOperator);
    query->SelectField("Genre");
    query->AddValue("Jazz", true);
    query->NewCondition();
    query->SelectField("Artist");
    query->AddValue("Plain", true);
    std::vector<std::string> expected;
    auto classifiers = db->GetDatabaseDef()->GetClassifiers();
    for (const auto& song : songs)
        if (*Evaluate(*query->GetRoot(), song, *classifiers) && SearchMatches(song, "Love")) expected.push_back(song.id);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Actual("Love"), expected);
}

TEST_F(SeededDatabase, RowsCarryTheirLabelsIntoRecords)
{
    TDataset dataset;
    db->OpenSelect(dataset, {}, {}, {}, true, fldTitle, {});
    // The select returns twelve columns; the checks below pin the captions and the visibility of
    // several of them by position.
    ASSERT_EQ(dataset.Columns().size(), 12u);
    EXPECT_EQ(dataset.Columns()[3].Caption, "Genre");
    EXPECT_FALSE(dataset.Columns()[0].Visible); // the key is fetched, not shown
    EXPECT_FALSE(dataset.Columns()[6].Visible);
    EXPECT_TRUE(dataset.Columns()[8].Visible); // the tempo and the key are shown, their details kept
    EXPECT_FALSE(dataset.Columns()[9].Visible);
    EXPECT_EQ(dataset.Columns()[10].Caption, "Key");
    EXPECT_TRUE(dataset.Columns()[10].Visible);
    EXPECT_FALSE(dataset.Columns()[11].Visible);
    auto record = foundation::NewObject<TRecordInfo>();
    // Copying into a record adds a "Connection" value named by the second argument, so twelve
    // columns give 13 values.
    dataset.CopyToRecord(*record, "lib");
    EXPECT_EQ(record->Count(), 13);
    EXPECT_EQ(std::get<std::string>(record->GetValue("Connection")), "lib");
    // The record is looked up by the name "FLDTITLE" and holds the same value as the dataset's
    // title column.
    EXPECT_EQ(record->GetValue("FLDTITLE"), dataset.FieldValue(fldTitle));

    const TSong& song = songs[17];
    EXPECT_TRUE(db->Locate({fldFileName}, {song.fileName}, {}));
    // FindKey returns the matching row's ID, which is the key stored for song 17.
    EXPECT_EQ(db->FindKey({fldFileName}, {song.fileName}, {}), TVariant(song.id));
    // The file name is compared letter for letter.
    std::string upper = song.fileName;
    // Upper-cases byte by byte through unsigned char, since std::toupper needs a non-negative
    // value. Multi-byte letters are left as they are.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_FALSE(db->Locate({fldFileName}, {upper}, {}));
    auto located = foundation::NewObject<TRecordInfo>();
    EXPECT_TRUE(db->LocateRecord({fldFileName}, {song.fileName}, {}, located.Get()));
    EXPECT_EQ(located->GetValue(fldLength), TVariant(song.length));
    // 61 seconds shows as "1:01". A field without a translation gives an empty string.
    EXPECT_EQ(db->TranslateValue(fldLength, std::int64_t{61}), "1:01");
    EXPECT_EQ(db->TranslateValue(fldTitle, std::string("x")), "");
}

// Each test gets its own new folder and a path where no file exists yet.
class ConnectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = tornel::test::MakeTempFolder("conn");
        path = (folder / "db.sqlite").string();
    }
    fs::path folder;
    std::string path;
};

TEST_F(ConnectionTest, StoreInsertsWithANewKeyThenMergesWithTheSameValues)
{
    auto db = OpenDatabase(path);
    auto record = foundation::NewObject<TRecordInfo>();
    record->SetValue(fldTitle, std::string("Rock 'n' Roll"));
    record->SetValue(fldArtist, std::string("O'Brien"));
    record->SetValue(fldLength, std::int64_t{200});
    // Storing a record without a key inserts it and writes the new key back into the record.
    db->StoreRecord(record.Get(), {}, true);
    const std::string key = std::get<std::string>(record->GetValue(fldID));
    // 36 characters is a GUID's text form without braces: 32 hex digits and 4 hyphens.
    EXPECT_EQ(key.size(), 36u);
    EXPECT_TRUE(com::StringToGuid(key));
    EXPECT_EQ(key.find('{'), std::string::npos);

    auto again = foundation::NewObject<TRecordInfo>();
    again->SetValue(fldTitle, std::string("Rock 'n' Roll"));
    again->SetValue(fldArtist, std::string("O'Brien"));
    again->SetValue(fldLength, std::int64_t{200});
    // Equal values merge into the existing row. The record gets that row's key and no second row
    // is made.
    db->StoreRecord(again.Get(), {}, true);
    EXPECT_EQ(again->GetValue(fldID), TVariant(key));
    EXPECT_EQ(db->CountRecords({}), 1);

    db->InsertRecord(again.Get(), {}, false); // carries the key: updates that row
    EXPECT_EQ(db->CountRecords({}), 1);
    auto copy = foundation::NewObject<TRecordInfo>();
    copy->SetValue(fldTitle, std::string("Rock 'n' Roll"));
    db->InsertRecord(copy.Get(), {}, false); // insert mode always adds
    EXPECT_EQ(db->CountRecords({}), 2);

    // A given key updates its row, or inserts it with that key.
    db->StoreValues({fldID, fldGenre}, {key, std::string("Blues")}, {}, false, false);
    auto read = foundation::NewObject<TRecordInfo>();
    // SelectRecord finds the row by its ID. The genre was changed while the title was kept, so
    // StoreValues updated only the given fields.
    ASSERT_TRUE(db->SelectRecord({}, {fldID}, {key}, read.Get()));
    EXPECT_EQ(read->GetValue(fldGenre), TVariant(std::string("Blues")));
    EXPECT_EQ(read->GetValue(fldTitle), TVariant(std::string("Rock 'n' Roll")));
    const std::string fresh = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    db->StoreValues({fldID, fldTitle}, {fresh, std::string("New")}, {}, false, false);
    // The title is looked up as "new" and still finds "New", because title comparison ignores
    // letter case.
    EXPECT_EQ(db->SelectKey({}, {fldTitle}, {std::string("new")}), TVariant(fresh));
    // The fresh key was not in the file, so that StoreValues call inserted a third row under that
    // key.
    EXPECT_EQ(db->CountRecords({}), 3);

    db->DeleteRecord(key, {});
    EXPECT_EQ(db->CountRecords({}), 2);
    // An empty condition deletes every row.
    db->DeleteAll({});
    EXPECT_EQ(db->CountRecords({}), 0);
}

TEST_F(ConnectionTest, ValuesAreCheckedAgainstTheirFieldBeforeStoring)
{
    auto db = OpenDatabase(path);
    // One value checked against one field, and whether StoreValues must accept it.
    struct TCase
    {
        const char* field;
        TVariant value;
        bool accepted;
    };
    // Length takes integer text or a non-negative whole number, or no value. Text with a colon,
    // fractions, trailing letters and negatives are refused. An ID must be a GUID without braces,
    // and an unknown field name is refused.
    const std::vector<TCase> cases = {
        {fldLength, std::string("185"), true},     {fldLength, std::int64_t{185}, true},
        {fldLength, std::string("3:05"), false},   {fldLength, 185.5, false},
        {fldLength, std::string("12abc"), false},  {fldLength, std::int64_t{-5}, false},
        {fldLength, TVariant{}, true},             {fldTitle, std::string(5000, 'x'), false},
        {fldTitle, std::string("'; DROP TABLE Songs; --"), true},
        {fldID, std::string("not a key"), false},  {fldID, std::string("{0F8FAD5B-D9CB-469F-A165-70867728950E}"), false},
        {"fldNoSuchField", std::string("x"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + VariantText(c.value));
        if (c.accepted) {
            EXPECT_NO_THROW(db->StoreValues({c.field}, {c.value}, {}, true, false));
        } else {
            // A refused value must leave the row count as it was, so the check comes before any
            // row is written.
            const auto before = db->CountRecords({});
            EXPECT_THROW(db->StoreValues({c.field}, {c.value}, {}, true, false), EDatabaseError);
            EXPECT_EQ(db->CountRecords({}), before);
        }
    }
    // index() != 0 means SelectKey found a key: the statement-like title was stored as ordinary
    // text and is found again by it.
    EXPECT_EQ(db->SelectKey({}, {fldTitle}, {std::string("'; DROP TABLE Songs; --")}).index() != 0, true);
    try {
        // CheckValue can be called on its own. Its message names the rule that was broken; the
        // expectation runs only if it throws.
        db->CheckValue(fldLength, std::string("3:05"));
    } catch (const EDatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("whole number of seconds"), std::string::npos);
    }
}

// Counts DatabaseChanged calls. Update is required by IObserver and does nothing here.
class TDatabaseCounter : public foundation::TInterfaced<foundation::TInterfacedObject, foundation::IObserver,
                                                        IDatabaseObserver>
{
public:
    void Update(std::int32_t, foundation::INotifier*, void*) override {}
    void DatabaseChanged() override { ++changes; }
    int changes = 0;
};

TEST_F(ConnectionTest, ChangesAreAnnouncedOnceAtTheOutermostEnd)
{
    auto db = OpenDatabase(path);
    auto counter = foundation::NewObject<TDatabaseCounter>();
    db->Attach(kDatabaseChangedCode, counter.Get());
    // A store outside any BeginUpdate announces its change by itself, once.
    const TVariant key = db->StoreValues({fldTitle}, {std::string("a")}, {}, true, true);
    EXPECT_EQ(counter->changes, 1);

    counter->changes = 0;
    db->BeginUpdate();
    // Nested updates: the inner EndUpdate announces nothing. Only the outermost EndUpdate
    // announces, and only once for all the changes inside.
    db->BeginUpdate();
    db->DeleteRecord(key, {});
    db->EndUpdate();
    EXPECT_EQ(counter->changes, 0);
    db->EndUpdate();
    EXPECT_EQ(counter->changes, 1);
    EXPECT_EQ(db->CountRecords({}), 0);

    counter->changes = 0;
    db->BeginUpdate();
    db->StoreValues({fldTitle}, {std::string("b")}, {}, true, false);
    // CancelUpdate rolls the store back but still announces one change.
    db->CancelUpdate();
    EXPECT_EQ(counter->changes, 1);
    EXPECT_EQ(db->CountRecords({}), 0); // rolled back
    // The observer is detached before it is released, so the connection keeps no pointer to it.
    db->DetachAll(counter.Get());
}

// Records each visited title and checks the tag passed through from EnumerateRecords.
class TVisitor : public foundation::TInterfaced<foundation::TInterfacedObject, IRecordVisitor>
{
public:
    void SetCount(std::int64_t n) override { count = n; }
    void Visit(IRecordInfo* record, std::intptr_t tag, bool& continueVisiting) override
    {
        titles.push_back(VariantText(record->GetValue(fldTitle)));
        EXPECT_EQ(tag, 42);
        // Asks to stop after the second record: after "a" the size is 1 and visiting goes on;
        // after "b" it is 2, so "c" is never visited.
        continueVisiting = titles.size() < 2;
    }
    std::int64_t count = -1;
    std::vector<std::string> titles;
};

TEST_F(ConnectionTest, EnumerationReportsTheCountAndStopsWhenAsked)
{
    auto db = OpenDatabase(path);
    for (const char* title : {"a", "b", "c"}) db->StoreValues({fldTitle}, {std::string(title)}, {}, true, false);
    auto visitor = foundation::NewObject<TVisitor>();
    db->EnumerateRecords({}, visitor.Get(), true, 42, nullptr);
    // SetCount reports all three matching rows, even though the visit stops after two.
    EXPECT_EQ(visitor->count, 3);
    EXPECT_EQ(visitor->titles.size(), 2u);
}

TEST_F(ConnectionTest, TheFileIsCreatedWithWriteAheadLoggingAndReopens)
{
    const std::string nested = (folder / "DB" / "db.sqlite").string();
    {
        auto db = OpenDatabase(nested);
        db->StoreValues({fldTitle}, {std::string("kept")}, {}, true, false);
        TSqliteStatement mode(std::shared_ptr<TSqliteDatabase>(&db->GetDatabase(), [](TSqliteDatabase*) {}),
                              TSqlText("PRAGMA journal_mode"));
        ASSERT_TRUE(mode.Step());
        EXPECT_EQ(mode.ColumnText(0), "wal");
    }
    // The first connection closed at the end of the block; reopening must find the stored row.
    auto db = OpenDatabase(nested);
    EXPECT_EQ(db->CountRecords({}), 1);
}

// The whole file as bytes, used to prove that a refused or damaged file was not changed.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opening must throw an EDatabaseError whose message starts with "Couldn't open the database" and
// contains the given words. The file must stay byte for byte the same and must still exist.
void ExpectRefused(const std::string& path, const std::string& words)
{
    const std::string before = ReadAll(path);
    try {
        OpenDatabase(path);
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& error) {
        const std::string message = error.what();
        EXPECT_TRUE(message.starts_with("Couldn't open the database")) << message;
        EXPECT_NE(message.find(words), std::string::npos) << message;
    }
    EXPECT_TRUE(ReadAll(path) == before) << "the file was changed";
    EXPECT_TRUE(fs::exists(path));
}

TEST_F(ConnectionTest, DamagedForeignAndNewerFilesAreLeftUntouched)
{
    // 4096 bytes of 'x' carry no SQLite header.
    tornel::test::WriteTextFile(path, std::string(4096, 'x'));
    ExpectRefused(path, "damaged");

    // A real database of another program.
    const std::string foreign = (folder / "foreign.sqlite").string();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(foreign.c_str(), &raw), SQLITE_OK);
    // A valid SQLite file whose only table is not the song table.
    sqlite3_exec(raw, "CREATE TABLE Other (x); PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    ExpectRefused(foreign, "not a song database");

    const std::string newer = (folder / "newer.sqlite").string();
    // OpenDatabase first makes a valid song file. The other connection then switches it to a
    // rollback journal and sets user_version to 99.
    OpenDatabase(newer);
    ASSERT_EQ(sqlite3_open(newer.c_str(), &raw), SQLITE_OK);
    sqlite3_exec(raw, "PRAGMA journal_mode=DELETE; PRAGMA user_version=99;", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    ExpectRefused(newer, "newer version");
}

TEST_F(ConnectionTest, ADamagedFileOpensForReadingOnlyAndIsNeverWritten)
{
    {
        auto db = OpenDatabase(path);
        // 600 songs make the file larger than 16 pages of 4096 bytes, so the middle page is far
        // from the header page.
        auto songs = MakeSongs(600, 5);
        StoreSongs(*db, songs);
        EXPECT_TRUE(db->Damage().empty());
    }
    std::string bytes = ReadAll(path);
    ASSERT_GT(bytes.size(), 16 * 4096u);
    // The type byte of a page in the middle of the file: a b-tree page that no longer is one.
    bytes[(bytes.size() / 4096 / 2) * 4096] = '\x55';
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    {
        // A damaged file still opens and reports its damage. Every write must then throw, so the
        // file stays read only.
        auto db = OpenDatabase(path);
        EXPECT_FALSE(db->Damage().empty());
        EXPECT_THROW(db->StoreValues({fldTitle, fldFileName}, {std::string("new"), std::string("/new.mp3")}, {}, true, false),
                     EDatabaseError);
        EXPECT_THROW(db->DeleteAll({}), EDatabaseError);
    }
    EXPECT_TRUE(ReadAll(path) == bytes) << "a damaged file was written to";
    // Not even the write-ahead log may receive a write: any -wal file beside it must be empty.
    EXPECT_FALSE(fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0);
}

TEST_F(ConnectionTest, AFileLockedByAnotherProgramIsReportedAndLeftAlone)
{
    OpenDatabase(path)->StoreValues({fldTitle}, {std::string("kept")}, {}, true, false);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // The other connection holds an exclusive lock until it rolls back.
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        // Opening directly through TSqliteDatabase must fail with a message that names another
        // program.
        TSqliteDatabase db(path, 100);
        ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("in use by another program"), std::string::npos) << error.what();
    }
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // After the other program lets go, the file opens again with its row intact.
    EXPECT_EQ(OpenDatabase(path)->CountRecords({}), 1);
}

TEST_F(ConnectionTest, AStoreWhileAnotherProgramWritesSaysSoAndStoresNothing)
{
    auto db = OpenDatabase(path);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, so the store below cannot begin its write.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        db->StoreValues({fldTitle}, {std::string("late")}, {}, true, false); // waits out the busy timeout
        ADD_FAILURE() << "stored";
    } catch (const EDatabaseError& error) {
        const std::string message = error.what();
        EXPECT_TRUE(message.starts_with("The song database")) << message;
        EXPECT_NE(message.find("in use by another program"), std::string::npos) << message;
    }
    // The failed store leaves no transaction open, so the next store starts from depth 0 and
    // succeeds once the lock is gone.
    EXPECT_EQ(db->TransactionDepth(), 0);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(db->CountRecords({}), 0);
    db->StoreValues({fldTitle}, {std::string("now")}, {}, true, false);
    EXPECT_EQ(db->CountRecords({}), 1);
}

TEST(UnicodeFold, LettersOfEveryScriptCompareWithoutCase)
{
    EXPECT_EQ(CompareFolded("ÉCOLE", "école"), 0);
    EXPECT_EQ(CompareFolded("ÆRØSKØBING", "ærøskøbing"), 0);
    EXPECT_EQ(CompareFolded("ΣΟΦΊΑ", "σοφία"), 0);
    EXPECT_EQ(CompareFolded("МОСКВА Ёж", "москва ёж"), 0);
    EXPECT_EQ(CompareFolded("ŁÓDŹ", "łódź"), 0);
    EXPECT_LT(CompareFolded("abc", "ABD"), 0);
    EXPECT_GT(CompareFolded("b", "A"), 0);
    // A shorter text that is a prefix of the other sorts first.
    EXPECT_LT(CompareFolded("ab", "ABC"), 0);
    // Accents are not folded away: e and é stay different letters.
    EXPECT_NE(CompareFolded("e", "é"), 0);
    // Broken UTF-8 compares as bytes and never runs past the end.
    EXPECT_NE(CompareFolded("\xC3", "\xC3\xA9"), 0);
    EXPECT_EQ(CompareFolded("\xE2\x82", "\xE2\x82"), 0);
    EXPECT_TRUE(LikeFolded("%CAFÉ%", "le café noir", '\\'));
    // With '\\' as the escape, "\\%" matches only a literal percent sign.
    EXPECT_TRUE(LikeFolded("a\\%b", "A%B", '\\'));
    EXPECT_FALSE(LikeFolded("a\\%b", "AxB", '\\'));
    // An escape of 0 means none. Each _ matches one whole letter, here a two-byte Ö.
    EXPECT_TRUE(LikeFolded("_ö_", "xÖy", 0));
    // A trailing escape with nothing after it matches nothing.
    EXPECT_FALSE(LikeFolded("abc\\", "abc", '\\'));
    EXPECT_TRUE(LikeFolded("%a%b%c", "xxaxxbxxc", 0));
    // The letters must appear in the pattern's order; "c" before "b" fails.
    EXPECT_FALSE(LikeFolded("%a%b%c", "xxaxxcxxb", 0));
}

} // namespace
} // namespace tornel::library::test

namespace tornel::library::test {
namespace {

// Decades need a year field, which the song table does not have: a definition of its own with
// the music classifiers runs every year class through the query, the generator and the file.
TEST(DecadeQueries, EveryYearClassReturnsTheRowsOfThePlainFilter)
{
    const std::string path = (tornel::test::MakeTempFolder("years") / "years.sqlite").string();
    // A three-field table of its own: a GUID key, a name, and a year field tied to the year
    // classifier.
    auto def = foundation::NewObject<TTestDef>(
        std::vector<TFieldDef>{MakeField("K", "fldKey", "Key", TDBFieldType::dtGuid, true, false),
                               MakeField("Name", "fldName", "Name", TDBFieldType::dtText, false, true, 100),
                               MakeField("Year", "fldYear", "Year", TDBFieldType::dtInteger, false, true, 40,
                                         kYearClassifier)},
        path, TMusicClassifierSet::Instance());
    auto db = foundation::NewObject<TDatabaseConnection>(def);
    std::mt19937 random(3);
    std::vector<std::pair<std::string, std::int64_t>> rows; // key, year
    db->BeginUpdate();
    for (int i = 0; i < 1000; ++i) {
        // Half the years come from neighbouring pairs such as 1949/1950 and 1959/1960, the rest
        // from 1900 to 2039 (1900 + random() % 140).
        static const std::int64_t kEdges[] = {0, 1, 1949, 1950, 1959, 1960, 1999, 2000, 2026, 2027, 3999, 4000};
        const std::int64_t year = random() % 2 ? kEdges[random() % std::size(kEdges)] : 1900 + random() % 140;
        const TVariant key =
            db->StoreValues({"fldName", "fldYear"}, {"n" + std::to_string(i), year}, {}, true, true);
        rows.emplace_back(std::get<std::string>(key), year);
    }
    db->EndUpdate();

    auto years = TMusicClassifierSet::Instance()->Classifier(kYearClassifier);
    TStringArray labels;
    EXPECT_TRUE(db->GetDistinctValues("fldYear", {}, labels, {}));
    // The year field lists nine class labels.
    ASSERT_EQ(labels.size(), 9u);
    auto query = foundation::NewObject<TQuery>(&db->DisplayNames());
    TQuerySqlFormat format(db->GetSQLGenerator());
    for (const auto& label : labels) {
        SCOPED_TRACE(label);
        query->Clear();
        query->SelectField("Year");
        query->AddValue(label, true);
        std::vector<std::string> expected;
        for (const auto& [key, year] : rows)
            if (years->Contains(label, static_cast<double>(year))) expected.push_back(key);
        std::sort(expected.begin(), expected.end());
        TDataset dataset;
        db->OpenSelect(dataset, query->Render(&format, false), {}, {}, true, "fldName", {});
        std::vector<std::string> actual;
        for (; !dataset.Eof(); dataset.Next()) actual.push_back(VariantText(dataset.FieldValue("fldKey")));
        std::sort(actual.begin(), actual.end());
        EXPECT_EQ(actual, expected);
    }
}

} // namespace
} // namespace tornel::library::test

namespace tornel::library::test {
namespace {

// Runs the standard sqlite3 shell on a file; its output, one row a line.
std::string Shell(const std::string& file, const std::string& sql)
{
    // The file goes in single quotes and the SQL in double quotes. Standard error is merged, so
    // shell errors show up in the returned text.
    const std::string command = "sqlite3 '" + file + "' \"" + sql + "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // A shell that cannot start gives a marker text that no expectation matches.
    if (!pipe) return "(no shell)";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

std::vector<std::string> Titles(TDatabaseConnection& db, const std::string& search = {})
{
    TDataset dataset;
    db.OpenSelect(dataset, {}, {}, search, true, fldTitle, {});
    std::vector<std::string> titles;
    for (; !dataset.Eof(); dataset.Next()) titles.push_back(VariantText(dataset.FieldValue(fldTitle)));
    return titles;
}

// SQLite collation callback: passes both length-bounded byte ranges to CompareFolded.
int CompareNoCase(void*, int lengthA, const void* a, int lengthB, const void* b)
{
    return CompareFolded(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(lengthA)),
                         std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(lengthB)));
}

// The file as the first version of the program wrote it: a collation of its own in the schema.
void WriteFirstVersionFile(const std::string& path)
{
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // The collation must be registered on this connection before a schema that names TORNEL_NOCASE
    // can be created and filled.
    sqlite3_create_collation_v2(raw, "TORNEL_NOCASE", SQLITE_UTF8, nullptr, CompareNoCase, nullptr);
    // The older schema: a case-folding collation on the text columns, a Gender column, a WITHOUT
    // ROWID table keyed by (Title, ID), and user_version 1.
    const char* sql =
        "CREATE TABLE Songs (ID TEXT NOT NULL, Title TEXT NOT NULL DEFAULT '' COLLATE TORNEL_NOCASE, Artist TEXT "
        "COLLATE TORNEL_NOCASE, Gender TEXT COLLATE TORNEL_NOCASE, Length INTEGER, Album TEXT COLLATE TORNEL_NOCASE, "
        "Info TEXT COLLATE TORNEL_NOCASE, FileName TEXT, PRIMARY KEY (Title, ID)) WITHOUT ROWID;"
        "CREATE UNIQUE INDEX ix_Songs_ID ON Songs (ID);"
        "CREATE INDEX ix_Songs_Artist ON Songs (Artist);"
        "CREATE INDEX ix_Songs_FileName ON Songs (FileName);"
        "INSERT INTO Songs VALUES ('00000000-0000-0000-0000-000000000001', 'beta', 'ZZ Top', 'Rock', 200, 'B', '', "
        "'/m/b.mp3'), ('00000000-0000-0000-0000-000000000002', 'Alpha', 'abba', 'Pop', 180, 'A', '', '/m/a.mp3'), "
        "('00000000-0000-0000-0000-000000000003', 'élan', 'Ébène', 'Jazz', 90, 'E', '', '/m/e.mp3'), "
        "('00000000-0000-0000-0000-000000000004', 'Gamma', 'ABBA', 'Pop', 240, 'G', '', '/m/g.mp3');"
        "PRAGMA user_version = 1;";
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(raw, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_close(raw);
}

TEST(SongFile, AFirstVersionFileIsMigratedAndTheStandardShellReadsAndWritesIt)
{
    const std::string path = (tornel::test::MakeTempFolder("schema") / "db.sqlite").string();
    WriteFirstVersionFile(path);
    // The shell lacks TORNEL_NOCASE, so ordering by Title fails with "no such collation".
    EXPECT_NE(Shell(path, "SELECT Title FROM Songs ORDER BY Title").find("no such collation"), std::string::npos);
    {
        auto db = OpenDatabase(path);
        // OpenDatabase migrates the file. Titles come back in folded order, with élan after the
        // unaccented titles.
        EXPECT_EQ(Titles(*db), (std::vector<std::string>{"Alpha", "beta", "Gamma", "élan"}));
        // "ÉLA" finds "élan": the search ignores case across scripts.
        EXPECT_EQ(Titles(*db, "ÉLA"), (std::vector<std::string>{"élan"}));
        TStringArray artists;
        db->GetDistinctValues(fldArtist, {}, artists, {});
        EXPECT_EQ(artists.size(), 3u); // "abba" and "ABBA" are one artist
        TQuerySqlFormat format(db->GetSQLGenerator());
        // The value condition "Abba" counts both "abba" and "ABBA".
        EXPECT_EQ(db->CountRecords(db->GetSQLGenerator().ValueCondition(fldArtist, "Abba")), 2);
    }
    // The schema names nothing that only this program knows.
    EXPECT_EQ(Shell(path, "SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%TORNEL%'"), "0\n");
    // After migration, the file's user_version is 5.
    EXPECT_EQ(Shell(path, "PRAGMA user_version"), "5\n");
    // The shell orders by plain bytes: upper-case ASCII first, then lower-case, then é.
    EXPECT_EQ(Shell(path, "SELECT Title FROM Songs ORDER BY Title LIMIT 5"), "Alpha\nGamma\nbeta\nélan\n");
    // The shell's own LIKE ignores ASCII case, so both spellings of the artist match.
    EXPECT_EQ(Shell(path, "SELECT Title FROM Songs WHERE Artist LIKE 'abba' ORDER BY Title"), "Alpha\nGamma\n");

    // A row written by another program: folded at the next opening, found by the search.
    EXPECT_EQ(Shell(path, "INSERT INTO Songs (ID, Title, Artist) VALUES ('00000000-0000-0000-0000-000000000005', "
                          "'DELTA Blues', 'Zed'); UPDATE Songs SET Title = 'ALPHA' WHERE Title = 'Alpha'"),
              "");
    // Rows written by the shell are folded when the file is opened again, so the search finds the
    // new and the changed titles.
    auto db = OpenDatabase(path);
    EXPECT_EQ(Titles(*db), (std::vector<std::string>{"ALPHA", "beta", "DELTA Blues", "Gamma", "élan"}));
    EXPECT_EQ(Titles(*db, "delta b"), (std::vector<std::string>{"DELTA Blues"}));
    EXPECT_EQ(Titles(*db, "lph"), (std::vector<std::string>{"ALPHA"}));
    db->DeleteRecord(std::string("00000000-0000-0000-0000-000000000005"), {});
    // Deleting the row also removes it from the search.
    EXPECT_TRUE(Titles(*db, "delta").empty());
    // The full-text 'integrity-check' command prints nothing when the index agrees with its table.
    EXPECT_EQ(Shell(path, "INSERT INTO SongsSearch(SongsSearch) VALUES ('integrity-check')"), "");
}

} // namespace
} // namespace tornel::library::test
