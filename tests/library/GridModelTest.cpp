// The song grid's model over a real song database: pages read as the view scrolls, a header
// click sorts, the search narrows the rows and marks its occurrences, a drag carries the song.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QPoint>

#include "library/KeyColumn.h"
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
        db.StoreValues({fldTitle, fldArtist, fldLength, fldFileName, fldBPM, fldKey},
                       {"Song " + std::to_string(1000 + i) + (i == 7 ? " lala la" : ""), std::string("Band"),
                        std::int64_t{61 + i}, "/m/" + std::to_string(i) + ".mp3", std::int64_t{170 - i % 80},
                        std::int64_t{24 - (i * 7) % 24}},
                       {}, true, false);
    db.EndUpdate();
    TSongGridModel model(library.GetSource());

    EXPECT_EQ(model.columnCount(), 8); // ... File name, BPM, Key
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

    // The tempo and the key columns sort as numbers and round the wheel, the key written in the
    // chosen notation.
    model.SortByColumn(6);
    EXPECT_EQ(model.headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), "BPM");
    EXPECT_EQ(model.data(model.index(0, 6), Qt::DisplayRole).toString(), "91");
    EXPECT_EQ(model.data(model.index(599, 6), Qt::DisplayRole).toString(), "170");
    model.SortByColumn(7); // each sort turns the order round: down the wheel
    EXPECT_EQ(model.headerData(7, Qt::Horizontal, Qt::DisplayRole).toString(), "Key");
    SetKeyNotation(engine::EKeyNotation::Camelot);
    EXPECT_EQ(model.data(model.index(0, 7), Qt::DisplayRole).toString(), "12B");
    model.SortByColumn(7); // up the wheel
    EXPECT_EQ(model.data(model.index(0, 7), Qt::DisplayRole).toString(), "1A");
    EXPECT_EQ(model.data(model.index(30, 7), Qt::DisplayRole).toString(), "1B"); // 25 songs a key
    EXPECT_EQ(model.data(model.index(55, 7), Qt::DisplayRole).toString(), "2A");
    EXPECT_EQ(model.data(model.index(599, 7), Qt::DisplayRole).toString(), "12B");
    SetKeyNotation(engine::EKeyNotation::OpenKey);
    EXPECT_EQ(model.data(model.index(0, 7), Qt::DisplayRole).toString(), "6m");
    SetKeyNotation(engine::EKeyNotation::Musical);
    EXPECT_EQ(model.data(model.index(0, 7), Qt::DisplayRole).toString(), "Ab minor");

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
