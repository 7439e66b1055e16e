// The SQL generator: the statements of the library's requests in SQLite form, with their bound
// values, and every one of them prepares and runs on a real database. Also the catalogue's
// validation and the classifiers and translators the generator uses.

#include <gtest/gtest.h>

#include "library/DatabaseError.h"
#include "library/MusicClassifierSet.h"
#include "library/MusicTranslatorSet.h"
#include "tests/library/LibraryFixture.h"

namespace tornel::library::test {
namespace {

// The column list every generated select uses; the genre is held in a column named Gender.
const std::string kAllColumns =
    "Songs.ID, Songs.Title, Songs.Artist, Songs.Gender, Songs.Length, Songs.Album, Songs.Info, Songs.FileName, "
    "Songs.BPM, Songs.BeatGrid, Songs.Key, Songs.KeyStrength";

class SqlGeneratorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db = OpenDatabase((tornel::test::MakeTempFolder("gen") / "db.sqlite").string());
    }
    const TSQLGenerator& Gen() { return db->GetSQLGenerator(); }
    // Prepares, binds and runs the statement.
    void Run(const TSqlText& sql)
    {
        // A shared_ptr with a deleter that does nothing wraps the database the connection owns, so
        // the statement never deletes it; db must outlive the statement. Stepping until Step
        // returns false runs the statement to its end.
        TSqliteStatement statement(std::shared_ptr<TSqliteDatabase>(&db->GetDatabase(), [](TSqliteDatabase*) {}), sql);
        while (statement.Step()) {}
    }

    // Each test gets a new database in a new temporary folder.
    com::TComPtr<TDatabaseConnection> db;
};

TEST_F(SqlGeneratorTest, StatementsComeOutInSqliteFormWithBoundValuesAndRun)
{
    // true asks for equality, as the not-equal case below shows with false and "<>"; the value is
    // bound folded, so "Rock" is bound as "rock".
    TSqlText genreRock = Gen().Comparison(fldGenre, std::string("Rock"), true);
    // Filled only for classified fields; genre is not one, so it stays empty.
    TStringArray labels;
    struct TCase
    {
        const char* what;
        TSqlText sql;
        std::string text;
        TVarArray params;
    };
    // Text fields sort and compare through their Folded columns, while length uses its plain
    // column. A search uses the SongsSearch index with a quoted phrase, its inner quotes doubled,
    // and then checks the folded text with instr; the short search, the index switched off, and
    // the file name, which is not indexed, skip that step. A prefix search escapes LIKE characters
    // with a backslash and appends %, so "a_b\" becomes "a\_b\\%". Insert and update also bind
    // each folded title, bind an unassigned length as 0, and convert "125" to the integer 125.
    // DISTINCT groups by the folded value and shows MIN of the original.
    const std::vector<TCase> cases = {
        {"all songs by title", Gen().SelectStatement({}, {}, true, fldTitle),
         "SELECT " + kAllColumns + " FROM Songs ORDER BY Songs.TitleFolded ASC", {}},
        {"descending with a condition", Gen().SelectStatement(genreRock, kSongsTable, false, fldLength),
         "SELECT " + kAllColumns + " FROM Songs WHERE (Songs.GenderFolded = ?) ORDER BY Songs.Length DESC", {"rock"}},
        {"short search, no index", Gen().SearchCondition({}, "5%", false, {fldTitle}),
         "instr(Songs.TitleFolded, ?) > 0", {"5%"}},
        {"search with a percent sign: the index, then the folded text",
         Gen().SearchCondition({}, "50% OFF", false, {fldTitle}),
         "Songs.rowid IN (SELECT rowid FROM SongsSearch WHERE SongsSearch MATCH ?) AND (instr(Songs.TitleFolded, ?) > 0)",
         {"{Title} : \"50% OFF\"", "50% off"}},
        {"the same without the index", Gen().SearchCondition({}, "50% OFF", false, {fldTitle}, false),
         "instr(Songs.TitleFolded, ?) > 0", {"50% off"}},
        {"search with quotes over two fields", Gen().SearchCondition({}, "say \"hi\"", false, {fldTitle, fldArtist}),
         "Songs.rowid IN (SELECT rowid FROM SongsSearch WHERE SongsSearch MATCH ?) AND (instr(Songs.TitleFolded, ?) > 0 "
         "OR instr(Songs.ArtistFolded, ?) > 0)",
         {"{Title Artist} : \"say \"\"hi\"\"\"", "say \"hi\"", "say \"hi\""}},
        {"the file name is not in the index and compares by LIKE", Gen().SearchCondition({}, "Don't", false, {fldFileName}),
         "Songs.FileName LIKE ? ESCAPE '\\'", {"%Don't%"}},
        {"prefix search over two fields, after a condition",
         Gen().SearchCondition(genreRock, "a_b\\", true, {fldTitle, fldArtist}),
         "(Songs.GenderFolded = ?) AND (Songs.Title LIKE ? ESCAPE '\\' OR Songs.Artist LIKE ? ESCAPE '\\')",
         {"rock", "a\\_b\\\\%", "a\\_b\\\\%"}},
        {"search over the fields a user reads: their joined text", Gen().SearchSelect({}, {}, true, {}, false, {}, "X"),
         "SELECT " + kAllColumns + " FROM Songs WHERE (tornel_contains(Songs.SearchFolded, ?))", {"x"}},
        {"a search text holding the joining character tests each field",
         Gen().SearchSelect({}, {}, true, {}, false, {}, "a\x1F"),
         "SELECT " + kAllColumns +
             " FROM Songs WHERE (instr(Songs.TitleFolded, ?) > 0 OR instr(Songs.ArtistFolded, ?) > 0 OR "
             "instr(Songs.GenderFolded, ?) > 0 OR instr(Songs.AlbumFolded, ?) > 0 OR instr(Songs.InfoFolded, ?) > 0)",
         {"a\x1F", "a\x1F", "a\x1F", "a\x1F", "a\x1F"}},
        {"empty search is the plain select", Gen().SearchSelect(genreRock, {}, true, fldTitle, false, {}, ""),
         "SELECT " + kAllColumns + " FROM Songs WHERE (Songs.GenderFolded = ?) ORDER BY Songs.TitleFolded ASC", {"rock"}},
        {"insert", Gen().InsertStatement({}, {fldID, fldTitle, fldLength}, {std::string("K"), std::string("Rock 'n' Roll"), TVariant{}}),
         "INSERT INTO Songs (ID, Title, TitleFolded, Length) VALUES (?, ?, ?, ?)",
         {"K", "Rock 'n' Roll", "rock 'n' roll", std::int64_t{0}}},
        {"update", Gen().UpdateStatement(Gen().Comparison(fldID, std::string("K"), true), {}, {fldTitle, fldLength},
                                         {std::string("Rock 'n' Roll"), std::string("125")}),
         "UPDATE Songs SET Title = ?, TitleFolded = ?, Length = ? WHERE Songs.ID = ?",
         {"Rock 'n' Roll", "rock 'n' roll", std::int64_t{125}, "K"}},
        {"not equal", Gen().Comparison(fldTitle, std::string("Rock 'n' Roll"), false), "Songs.TitleFolded <> ?",
         {"rock 'n' roll"}},
        {"unassigned length is 0", Gen().Comparison(fldLength, TVariant{}, true), "Songs.Length = ?",
         {std::int64_t{0}}},
        {"values joined with AND",
         Gen().FieldValueCondition(0, {fldArtist, fldLength}, {std::string("A"), std::int64_t{61}}),
         "(Songs.ArtistFolded = ?) AND (Songs.Length = ?)", {"a", std::int64_t{61}}},
        {"a plain value", Gen().ValueCondition(fldGenre, "Pop"), "(Songs.GenderFolded = ?)", {"pop"}},
        {"a length class", Gen().ValueCondition(fldLength, "Between 1 and 5 minutes"),
         "((Songs.Length >= ?) AND (Songs.Length < ?))", {std::int64_t{60}, std::int64_t{300}}},
        {"length not specified", Gen().ValueCondition(fldLength, "Not specified"),
         "((Songs.Length >= ?) AND (Songs.Length < ?))", {std::int64_t{0}, std::int64_t{1}}},
        {"count", Gen().CountStatement(genreRock, {}),
         "SELECT COUNT(*) FROM (SELECT " + kAllColumns + " FROM Songs WHERE (Songs.GenderFolded = ?)) AS Songs", {"rock"}},
        {"distinct values", Gen().DistinctValues(fldGenre, genreRock, labels, {}),
         "SELECT MIN(Songs.Gender) FROM Songs WHERE (Songs.GenderFolded = ?) GROUP BY Songs.GenderFolded ORDER BY "
         "Songs.GenderFolded",
         {"rock"}},
        {"one field", Gen().SelectField(genreRock, {}, fldID), "SELECT Songs.ID FROM Songs WHERE (Songs.GenderFolded = ?)",
         {"rock"}},
        {"the table's columns", Gen().SelectTable({}, kSongsTable),
         "SELECT ID, Title, Artist, Gender, Length, Album, Info, FileName, BPM, BeatGrid, Key, KeyStrength FROM Songs", {}},
        {"delete where", Gen().DeleteWhere(genreRock, {}), "DELETE FROM Songs WHERE Songs.GenderFolded = ?", {"rock"}},
        {"delete all", Gen().DeleteAll(kSongsTable), "DELETE FROM Songs", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.sql.text, c.text);
        EXPECT_EQ(c.sql.params, c.params);
        // Fragments that are not whole statements are run as the condition of a plain select, so
        // every case is executed against the database.
        if (c.sql.text.starts_with("SELECT") || c.sql.text.starts_with("INSERT") ||
            c.sql.text.starts_with("UPDATE") || c.sql.text.starts_with("DELETE"))
            EXPECT_NO_THROW(Run(c.sql));
        else
            EXPECT_NO_THROW(Run(Gen().SelectStatement(c.sql, {}, true, {})));
    }
    EXPECT_TRUE(labels.empty());
}

TEST_F(SqlGeneratorTest, ClassifiedFieldsListTheirClassesInsteadOfSql)
{
    TStringArray labels;
    // A classified field gives no SQL for its distinct values; instead it fills labels with its
    // nine class labels, in order.
    EXPECT_TRUE(Gen().DistinctValues(fldLength, {}, labels, {}).Empty());
    EXPECT_EQ(labels, (TStringArray{"Shorter than 10s", "Between 10 and 20s", "Between 20 and 30s",
                                    "Between 30 and 60s", "Shorter than 1 minute", "Between 1 and 5 minutes",
                                    "Between 5 and 10 minutes", "Longer than 10 minutes", "Not specified"}));
    EXPECT_TRUE(Gen().IsClassified(fldLength));
    EXPECT_FALSE(Gen().IsClassified(fldGenre));
    // A label that no class has is rejected.
    EXPECT_THROW(Gen().ValueCondition(fldLength, "Forever"), EDatabaseError);
}

TEST(Classifiers, YearAndLengthBoundaries)
{
    // The current year is passed in, which is what "This year" is matched against.
    TMusicClassifierSet set(2026);
    auto years = set.Classifier(kYearClassifier);
    EXPECT_TRUE(years->Contains("After 2000", 2000));
    // 2000 belongs to "After 2000" and not to "The 90's", so a class includes its lower bound and
    // excludes its upper one.
    EXPECT_FALSE(years->Contains("The 90's", 2000));
    EXPECT_TRUE(years->Contains("This year", 2026));
    // The condition is built on whatever column name is passed in, with both bounds bound as
    // parameters.
    EXPECT_EQ(years->Condition("The 80's", "T.Year").text, "(T.Year >= ?) AND (T.Year < ?)");
    auto lengths = set.Classifier(kLengthClassifier);
    TStringArray labels;
    lengths->ListLabels(labels);
    // No length label, "Longer than 10 minutes" included, contains 1200, while 1199 still falls in
    // that class.
    for (const auto& label : labels) EXPECT_FALSE(lengths->Contains(label, 1200)) << label;
    EXPECT_TRUE(lengths->Contains("Longer than 10 minutes", 1199));
    EXPECT_TRUE(lengths->Contains("Not specified", 0));
    // Index 2 has no classifier.
    EXPECT_EQ(set.Classifier(2), nullptr);
}

TEST(Translators, DurationsAndNumbers)
{
    TMusicTranslatorSet set;
    auto duration = set.Translator(1);
    EXPECT_EQ(duration->Translate(std::int64_t{59}), "0:59");
    EXPECT_EQ(duration->Translate(std::int64_t{61}), "1:01");
    // Minutes and seconds, with hours added past one hour: 3725 s is 1 h 2 min 5 s.
    EXPECT_EQ(duration->Translate(std::int64_t{3725}), "1:02:05");
    EXPECT_EQ(duration->Translate(std::int64_t{0}), "  -  ");
    // Zero and an unassigned value both show as a dash.
    EXPECT_EQ(duration->Translate(TVariant{}), "  -  ");
    EXPECT_EQ(set.Translator(0)->Translate(std::int64_t{1984}), "1984");
    // A one-digit number gets a leading space, and a negative one shows as a dash.
    EXPECT_EQ(set.Translator(0)->Translate(std::int64_t{5}), " 5");
    EXPECT_EQ(set.Translator(0)->Translate(std::int64_t{-3}), "  -  ");
}

TEST(Catalogue, DefinitionErrorsCarryThePrefixAndTheCheck)
{
    const auto field = [](auto&&... args) { return MakeField(args...); };
    struct TCase
    {
        std::vector<TFieldDef> fields;
        std::string message; // empty: valid
    };
    // Field IDs are compared without regard to letter case, so "fldA" and "FLDa" clash, while
    // field names are compared with it, so "A" and "a" may both be used. An auto field that is
    // editable, an empty name, a repeated display name and a second key are all rejected.
    const std::vector<TCase> cases = {
        {{field("A", "fldA", "A"), field("B", "fldA", "B")}, "Duplicated field ID"},
        {{field("A", "fldA", "A"), field("B", "FLDa", "B")}, "Duplicated field ID"},
        {{field("K", "fldK", "K", TDBFieldType::dtGuid, true, true)}, "An auto field cann't be editable (fldK)"},
        {{field("K", "fldK", "K", TDBFieldType::dtGuid, true, false)}, ""},
        {{field("A", "fldA", "A"), field("A", "fldB", "B")}, "Duplicated field definition"},
        {{field("A", "fldA", "A"), field("a", "fldB", "B")}, ""},
        {{field("", "fldA", "A")}, "Empty field name"},
        {{field("A", "fldA", "")}, "Empty display name"},
        {{field("A", "fldA", "A"), field("B", "fldB", "A")}, "Duplicated display name"},
        {{field("K", "fldK", "K", TDBFieldType::dtGuid, true, false), field("L", "fldL", "L", TDBFieldType::dtText, true)},
         "Only one key"},
    };
    for (const auto& c : cases) {
        TTestDef def(c.fields);
        if (c.message.empty()) {
            EXPECT_NO_THROW(TDatabaseCatalogue{def});
            continue;
        }
        try {
            TDatabaseCatalogue catalogue(def);
            ADD_FAILURE() << "accepted, expected " << c.message;
        } catch (const EDatabaseError& error) {
            // Each rejection carries the common prefix followed by the failed check.
            EXPECT_EQ(std::string(error.what()), "Error in database definition : " + c.message);
        }
    }
    TTestDef def({field("A", "fldTitle", "Title")});
    TDatabaseCatalogue catalogue(def);
    // Looking up a column ignores the letter case of the field ID.
    EXPECT_EQ(catalogue.FieldColumn("FLDTITLE"), "A");
    EXPECT_EQ(catalogue.IndexOfField("fldNone"), -1);
    // An unknown field gives -1 from IndexOfField but throws from FieldColumn.
    EXPECT_THROW(catalogue.FieldColumn("fldNone"), EDatabaseError);
    EXPECT_EQ(catalogue.TableExtra("t"), "x");
}

} // namespace
} // namespace tornel::library::test
