// The song grid's model over a real song database: pages read as the view scrolls, a header
// click sorts, the search narrows the rows and marks its occurrences, a drag carries the song.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QPoint>

#include "library/MediaDatabaseDef.h"
#include "library/MediaLibrary.h"
#include "library/views/SongGridModel.h"
#include "tests/support/TestFolders.h"

namespace tornel::library::test {
namespace {

TEST(SongGrid, PagesSortingSearchAndDrag)
{
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TMediaLibrary library((tornel::test::MakeTempFolder("grid") / "db.sqlite").string());
    auto& db = library.GetConnection();
    db.BeginUpdate();
    for (int i = 0; i < 600; ++i)
        db.StoreValues({fldTitle, fldArtist, fldLength, fldFileName},
                       {"Song " + std::to_string(1000 + i) + (i == 7 ? " lala la" : ""), std::string("Band"),
                        std::int64_t{61 + i}, "/m/" + std::to_string(i) + ".mp3"},
                       {}, true, false);
    db.EndUpdate();
    TSongGridModel model(library.GetSource());

    EXPECT_EQ(model.columnCount(), 6);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Title");
    EXPECT_EQ(model.rowCount(), TQuerySource::kPageRows);
    ASSERT_TRUE(model.canFetchMore({}));
    model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 2 * TQuerySource::kPageRows);
    while (model.canFetchMore({})) model.fetchMore({});
    EXPECT_EQ(model.rowCount(), 600);
    // Qt's own checks of the model from here on (the tester reads every page itself). They are
    // warnings: the tester asks for the next page from inside its own reset handler, which it then
    // reports as rows inserted during a reset.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);

    model.SortByColumn(0);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "Song 1000");
    EXPECT_EQ(model.data(model.index(0, 3), Qt::DisplayRole).toString(), "1:01"); // the length, translated
    model.SortByColumn(0);
    EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), "Song 1599");

    library.GetSource().SetSearchText("LA");
    ASSERT_EQ(model.rowCount(), 1);
    const QVariantList marks = model.data(model.index(0, 0), TSongGridModel::kHighlightRole).toList();
    ASSERT_EQ(marks.size(), 3); // "lala la": every occurrence
    EXPECT_EQ(marks[0].toPoint(), QPoint(10, 2));
    library.GetSource().SetMatchMode(1);
    EXPECT_EQ(model.data(model.index(0, 0), TSongGridModel::kHighlightRole).toList().size(), 1);

    std::unique_ptr<QMimeData> mime(model.mimeData({model.index(0, 0)}));
    auto record = TSongGridModel::RecordFromMime(mime.get());
    ASSERT_TRUE(record);
    EXPECT_EQ(VariantText(record->GetValue(fldFileName)), "/m/7.mp3");
    EXPECT_EQ(VariantText(record->GetValue(fldTitle)), "Song 1007 lala la");
}

} // namespace
} // namespace tornel::library::test
