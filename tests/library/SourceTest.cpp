// The query source: sorting by header clicks, the search refreshing once per change, the
// current song kept across a refresh and moved when it is deleted elsewhere.

#include <gtest/gtest.h>

#include "library/DatabaseError.h"
#include "library/MediaLibrary.h"
#include "library/MediaDatabaseDef.h"
#include "library/QueryNavigator.h"
#include "tests/support/TestFolders.h"

namespace tornel::library::test {
namespace {

// Counts each kind of notification; rows counts only the calls made after a row change.
class TCounter final : public foundation::TInterfaced<foundation::TInterfacedObject, IDataSourceListener>
{
public:
    void DataChanged(TQuerySource&) override { ++data; }
    void QueryChanged(TQuerySource&) override { ++query; }
    void RowChanged(TQuerySource&, bool after) override { rows += after ? 1 : 0; }
    void Update(std::int32_t, foundation::INotifier*, void*) override {}
    int data = 0, query = 0, rows = 0;
};

std::vector<std::string> Titles(TQuerySource& source)
{
    // Fetches until nothing more comes, because FetchedRows counts only the rows loaded so far.
    while (source.FetchMore() > 0) {}
    std::vector<std::string> titles;
    for (std::int32_t r = 0; r < source.FetchedRows(); ++r) titles.push_back(VariantText(source.RowValue(r, fldTitle)));
    return titles;
}

TEST(QuerySource, SortSearchAndKeepTheCurrentSong)
{
    TMediaLibrary library((tornel::test::MakeTempFolder("source") / "db.sqlite").string());
    auto& db = library.GetConnection();
    db.BeginUpdate();
    // Mixed letter case in the titles shows that sorting ignores case: Alpha, beta, delta, Gamma.
    for (const char* title : {"beta", "Alpha", "delta", "Gamma"})
        db.StoreValues({fldTitle, fldArtist, fldFileName}, {std::string(title), std::string("X"), "/m/" + std::string(title)},
                       {}, true, false);
    db.EndUpdate();
    auto& source = library.GetSource();
    auto counter = foundation::NewObject<TCounter>();
    source.Notifier().Attach(kDataSourceCode, static_cast<foundation::IObserver*>(counter.Get()));

    source.SetOrder(fldTitle, 0); // first click: ascending
    EXPECT_EQ(Titles(source), (std::vector<std::string>{"Alpha", "beta", "delta", "Gamma"}));
    source.SetOrder(fldTitle, 0); // second: descending
    EXPECT_EQ(Titles(source), (std::vector<std::string>{"Gamma", "delta", "beta", "Alpha"}));
    source.SetOrder(fldArtist, 0); // another column: ascending again
    EXPECT_TRUE(source.Ascending());

    source.SetOrder(fldTitle, 1);
    // With the titles ascending again, row 2 is "delta".
    source.SetCurrentRow(2); // "delta"
    const int before = counter->data;
    source.SetSearchText("ELT");
    source.SetSearchText("ELT");
    EXPECT_EQ(counter->data, before + 1) << "the same text refreshes once";
    EXPECT_EQ(Titles(source), (std::vector<std::string>{"delta"}));
    // The refresh keeps the current song on "delta" even though its row number changes from 2 to
    // 0.
    EXPECT_EQ(VariantText(source.GetFieldValue(fldTitle)), "delta") << "the current song stays";
    source.SetSearchText("");
    // Clearing the search brings back all four rows and still leaves "delta" current.
    EXPECT_EQ(source.FetchedRows(), 4);
    EXPECT_EQ(VariantText(source.GetFieldValue(fldTitle)), "delta");

    // Deleted elsewhere: the current row moves and the listeners hear it.
    const int rows = counter->rows;
    // A second connection to the same database file deletes the current song; the change is then
    // announced through the library's own connection, after which the source shows three rows.
    auto other = foundation::NewObject<TDatabaseConnection>(foundation::NewObject<TMediaDatabaseDef>(library.DatabasePath()));
    other->DeleteRecord(source.GetCurrentKey(), {});
    db.AnnounceChange();
    EXPECT_EQ(source.FetchedRows(), 3);
    EXPECT_GT(counter->rows, rows);
    EXPECT_NE(VariantText(source.GetFieldValue(fldTitle)), "delta");

    // The "menuDatabase" options: the search text as a value, the search switched off and on.
    source.SetOptionValue(1, 1, "gam");
    EXPECT_EQ(source.GetOptionValue(1, 1), "gam");
    EXPECT_TRUE(source.GetOption(0).Checked);
    EXPECT_EQ(source.FetchedRows(), 1);
    source.RunOption(0);
    EXPECT_FALSE(source.GetOption(0).Checked);
    EXPECT_EQ(source.FetchedRows(), 3);
    EXPECT_EQ(source.GetSearchText(), "");
    source.RunOption(0);
    EXPECT_EQ(source.FetchedRows(), 1);
    source.SetSearchText("");

    // The navigator's field list.
    struct TSink : IStringSink
    {
        std::vector<std::string> items;
        void AddString(const std::string& text) override { items.push_back(text); }
    } sink;
    // The display names of the fields, in catalogue order.
    source.ListFields(sink);
    EXPECT_EQ(sink.items, (std::vector<std::string>{"Title", "Artist", "Genre", "Length", "Album title", "File name", "BPM", "Key"}));
    // Detaches the counter before it is released.
    source.Notifier().DetachAll(static_cast<foundation::IObserver*>(counter.Get()));
}

// The values of a field as rows: the class labels of a classified field in their order, the
// distinct values of another under the query; the dataset's own faults are named.
TEST(QuerySource, OpenValuesGivesAFieldsValuesAsRows)
{
    TMediaLibrary library((tornel::test::MakeTempFolder("values") / "db.sqlite").string());
    auto& db = library.GetConnection();
    for (const char* artist : {"Bob", "Ann", "Bob"})
        db.StoreValues({fldTitle, fldArtist, fldFileName}, {std::string("t"), std::string(artist), "/m/" + std::to_string(std::rand())},
                       {}, true, false);
    auto& source = library.GetSource();
    // There is no values dataset until OpenValues has been called.
    EXPECT_EQ(source.GetValuesDataSet(), nullptr);

    TStringArray classes;
    db.GetDistinctValues(fldLength, {}, classes, {});
    // For a classified field the rows are the class labels, in the column "Default", and in the
    // same order DistinctValues lists them.
    TMemDataSet& lengths = source.OpenValues(fldLength);
    ASSERT_EQ(lengths.RecordCount(), 9);
    std::vector<std::string> rows;
    for (lengths.First(); !lengths.Eof(); lengths.Next()) rows.push_back(lengths.FieldValue("Default"));
    EXPECT_EQ(rows, classes);

    TMemDataSet& artists = source.OpenValues(fldArtist);
    EXPECT_EQ(source.GetValuesDataSet(), &artists);
    // Bob is stored twice but appears once, and the rows are sorted, so Ann comes first.
    ASSERT_EQ(artists.RecordCount(), 2) << "distinct values";
    EXPECT_EQ(artists.Value(0), "Ann") << "stands on its first row";
    const std::int64_t ann = artists.Bookmark();
    artists.Next();
    artists.GotoBookmark(ann);
    EXPECT_EQ(artists.Value(0), "Ann");
    // A bookmark that points at no row throws instead of moving.
    EXPECT_THROW(artists.GotoBookmark(ann + 100), EDatabaseError);

    TMemDataSet empty;
    EXPECT_THROW(empty.Bookmark(), EDatabaseError);
    // A dataset that declares only an integer Count field is rejected when it is built.
    EXPECT_THROW(TMemDataSet({{"Count", TDBFieldType::dtInteger}}), EDatabaseError);
    try {
        empty.Value(0);
        ADD_FAILURE();
    } catch (const EDatabaseError& e) {
        // Reading a value from an empty dataset throws with this message.
        EXPECT_STREQ(e.what(), "No Records");
    }
}

TEST(QueryNavigator, FieldsThenValuesThenBack)
{
    TMediaLibrary library((tornel::test::MakeTempFolder("navigator") / "db.sqlite").string());
    auto& db = library.GetConnection();
    for (const char* genre : {"Rock", "rock", "Jazz"})
        db.StoreValues({fldTitle, fldGenre}, {std::string("t"), std::string(genre)}, {}, true, false);
    auto navigator = foundation::NewObject<TQueryNavigator>(library.GetSource());
    int changes = 0;
    navigator->SetOnChange([&] { ++changes; });
    EXPECT_FALSE(navigator->IsValueMode());
    EXPECT_EQ(navigator->Items(), (std::vector<std::string>{"Title", "Artist", "Genre", "Length", "Album title", "File name", "BPM", "Key"}));
    navigator->Activate(2); // Genre
    EXPECT_TRUE(navigator->IsValueMode());
    EXPECT_EQ(navigator->Items().size(), 2u) << "Rock and rock are one value";
    // Jazz sorts before rock, so it is item 0.
    navigator->Activate(0); // Jazz
    EXPECT_EQ(library.GetSource().FetchedRows(), 1);
    // Choosing a value turns it into the query text and filters the source down to the one Jazz
    // song.
    EXPECT_EQ(library.GetQueryText(), "Genre = \"Jazz\"");
    navigator->Back();
    navigator->Back();
    EXPECT_GT(changes, 0);
    // An index past the list is ignored.
    navigator->Activate(99); // nothing there: nothing happens
}

} // namespace
} // namespace tornel::library::test
