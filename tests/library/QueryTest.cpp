// The query model: descriptions in words (English and French), navigation and editing, the
// query menu, and the SQL a query renders to.

#include <gtest/gtest.h>

#include "library/DatabaseError.h"
#include "library/MusicClassifierSet.h"
#include "library/Query.h"
#include "library/QuerySqlFormat.h"
#include "strings/SkinStrings.h"
#include "tests/library/LibraryFixture.h"

namespace tornel::library::test {
namespace {

class QueryTest : public ::testing::Test
{
protected:
    // Every test opens a new database in its own temporary folder.
    void SetUp() override { Open(); }
    // The language setting is a singleton shared by all tests, so it is reset to English after
    // each one.
    void TearDown() override { skin::TSkinStrings::Instance().SetLanguage("English"); }
    void Open()
    {
        // The query is released before the connection is replaced, because it was built on that
        // connection's display names.
        query = nullptr;
        db = OpenDatabase((tornel::test::MakeTempFolder("query") / "db.sqlite").string());
        query = foundation::NewObject<TQuery>(&db->DisplayNames());
    }
    TSqlText Sql(bool leaveOut = false)
    {
        // A format is built from the current connection's SQL generator on each call.
        TQuerySqlFormat format(db->GetSQLGenerator());
        return query->Render(&format, leaveOut);
    }

    com::TComPtr<TDatabaseConnection> db;
    com::TComPtr<TQuery> query;
};

TEST_F(QueryTest, DescriptionAndSqlOfGenreAndLength)
{
    EXPECT_EQ(query->GetText(), "");
    EXPECT_TRUE(Sql().Empty());
    query->SelectField("Genre");
    EXPECT_EQ(query->GetText(), "Genre = ?");
    EXPECT_TRUE(Sql().Empty()); // a condition without values selects nothing out
    query->AddValue("Rock", true);
    query->AddValue("Pop", true);
    EXPECT_EQ(query->GetText(), "Genre = \"Rock\", \"Pop\"");
    query->NewCondition();
    query->SelectField("Length");
    query->AddValue("Between 1 and 5 minutes", true);
    EXPECT_EQ(query->GetText(), "Genre = \"Rock\", \"Pop\" and Length = \"Between 1 and 5 minutes\"");
    const TSqlText sql = Sql();
    // Genre values are compared lower-cased against the folded column. The length label becomes
    // the range from 60 to 300 seconds, with the upper bound excluded.
    EXPECT_EQ(sql.text, "((Songs.GenderFolded = ?) OR (Songs.GenderFolded = ?)) AND (((Songs.Length >= ?) AND (Songs.Length < ?)))");
    EXPECT_EQ(sql.params, (TVarArray{"rock", "pop", std::int64_t{60}, std::int64_t{300}}));
    // Left out: the current condition (Length) takes no part in the value list's query.
    EXPECT_EQ(Sql(true).text, "((Songs.GenderFolded = ?) OR (Songs.GenderFolded = ?))");
    // Rendering with the current condition left out leaves the query itself unchanged.
    EXPECT_EQ(Sql().text, sql.text);
}

TEST_F(QueryTest, DescriptionInFrench)
{
    skin::TSkinStrings::Instance().SetLanguage("French");
    // The database is reopened after the switch, so field captions and labels come out in French.
    Open();
    TMusicClassifierSet frenchClasses(2026);
    TStringArray labels;
    frenchClasses.Classifier(kLengthClassifier)->ListLabels(labels);
    ASSERT_EQ(labels[5], "Entre 1 et 5 minutes");
    EXPECT_EQ(labels[1], "Entre 10 et 20s");

    query->SelectField("Genre");
    query->AddValue("Rock", true);
    // A new operation joined with "or" forms a group, which the text shows in parentheses after
    // "and".
    query->NewOperation();
    query->NextOperation();
    query->SetOperator(kOrOperator);
    query->SelectField("Durée");
    query->AddValue(labels[5], true);
    query->NewCondition();
    query->SelectField("Artiste");
    EXPECT_EQ(query->GetText(), "Genre = \"Rock\" and (Durée = \"Entre 1 et 5 minutes\" or Artiste = ?)");
    EXPECT_THROW(query->SelectField("Length"), EDatabaseError); // the English caption names no field now
}

TEST_F(QueryTest, BackClearsRemovesThenStepsToTheLastCondition)
{
    query->SelectField("Genre");
    query->AddValue("Rock", true);
    query->NewCondition();
    query->SelectField("Artist");
    query->AddValue("Kino", true);
    // The first Back clears Artist's value, and the second removes the now-empty condition,
    // leaving no current condition.
    query->Back();
    EXPECT_EQ(query->GetText(), "Genre = \"Rock\" and Artist = ?");
    query->Back();
    EXPECT_EQ(query->GetText(), "Genre = \"Rock\"");
    EXPECT_EQ(query->GetCurrentCondition(), nullptr);
    // The third Back makes the Genre condition current again, and its text then shows Genre
    // without a value.
    query->Back();
    ASSERT_NE(query->GetCurrentCondition(), nullptr);
    EXPECT_EQ(query->GetCurrentCondition()->GetField(), fldGenre);
    EXPECT_EQ(query->GetText(), "Genre = ?");
}

TEST_F(QueryTest, OrSelectsTheExistingConditionOfAField)
{
    query->SetOperator(kOrOperator);
    query->SelectField("Genre");
    query->AddValue("Rock", true);
    query->NewCondition();
    query->SelectField("Artist");
    query->AddValue("Kino", true);
    query->RemoveCondition();
    query->NewCondition();
    query->SelectField("Genre"); // joins the Genre condition instead of a new empty one
    EXPECT_EQ(query->GetCurrentCondition()->GetField(), fldGenre);
    EXPECT_EQ(query->GetCurrentCondition()->ValueCount(), 1);
    // The "? = ?" is the new condition, which has no field yet. Artist is usable again because its
    // condition was removed.
    EXPECT_EQ(query->GetText(), "Genre = \"Rock\" or ? = ?");
    EXPECT_TRUE(query->CanUseField("Artist"));
}

TEST_F(QueryTest, CanUseFieldLeavesOutTheCurrentCondition)
{
    query->SelectField("Genre");
    query->AddValue("Rock", true);
    EXPECT_TRUE(query->CanUseField("Genre")); // the current condition itself does not count
    query->NewCondition();
    // Once a new condition is current, the Genre condition counts against reuse.
    EXPECT_FALSE(query->CanUseField("Genre"));
    EXPECT_TRUE(query->CanUseField("Artist"));
}

TEST_F(QueryTest, OperatorMenuTogglesAndReportsTheCurrentOperator)
{
    // There are eight options: 0 is the root, 4 a separator, and 5 and 7 both toggle the operator.
    ASSERT_EQ(query->OptionCount(), 8);
    const TMenuOption choice = query->GetOption(5);
    EXPECT_EQ(choice.Name, "optOperator");
    EXPECT_EQ(choice.Kind, mkChoice);
    EXPECT_EQ(choice.ItemCount, 2);
    EXPECT_TRUE(choice.Enabled);
    EXPECT_EQ(choice.Current, kAndOperator);
    query->RunOption(5);
    EXPECT_EQ(query->GetOperator(), kOrOperator);
    EXPECT_EQ(query->GetOption(5).Current, kOrOperator);
    query->RunOption(5);
    EXPECT_EQ(query->GetOperator(), kAndOperator);
    query->RunOption(7);
    EXPECT_EQ(query->GetOperator(), kOrOperator);
    EXPECT_EQ(query->GetOption(7).Group, kChoiceGroup);
    EXPECT_EQ(query->GetOption(0).Name, "optRoot");
    EXPECT_EQ(query->GetOption(4).Caption, "-");

    query->SelectField("Genre");
    query->AddValue("Rock", true);
    query->RunOption(0); // Root: all songs again
    EXPECT_EQ(query->GetText(), "");
    EXPECT_EQ(query->GetCurrentCondition(), nullptr);
}

// Counts the general change announcements.
class TChangeCounter : public foundation::TInterfaced<foundation::TInterfacedObject, foundation::IObserver>
{
public:
    // Counts the calls for each notification code.
    void Update(std::int32_t code, foundation::INotifier*, void*) override { ++counts[code]; }
    std::map<std::int32_t, int> counts;
};

TEST_F(QueryTest, ChangesAreAnnouncedAndBatchedUnderTheLock)
{
    auto counter = foundation::NewObject<TChangeCounter>();
    query->Attach(kQueryChangedCode, counter.Get());
    query->Attach(kQueryConditionCode, counter.Get());
    query->SelectField("Genre");
    // SelectField may announce more than once, so only at least one change is required.
    EXPECT_GE(counter->counts[kQueryChangedCode], 1);
    EXPECT_EQ(counter->counts[kQueryConditionCode], 1);
    counter->counts.clear();
    // false makes this addition announce no change.
    query->AddValue("Rock", false);
    EXPECT_EQ(counter->counts[kQueryChangedCode], 0);
    // While the query is locked, changes are held back and announced once at Unlock.
    query->Lock();
    query->AddValue("Pop", true);
    query->AddValue("Funk", true);
    EXPECT_EQ(counter->counts[kQueryChangedCode], 0);
    query->Unlock();
    EXPECT_EQ(counter->counts[kQueryChangedCode], 1);
    // Detached so the counter receives nothing after the test ends.
    query->DetachAll(counter.Get());
}

} // namespace
} // namespace tornel::library::test
