#pragma once
// The song grid's model: the query source's rows as a Qt table, read a page at a time as the
// view scrolls (so a search on a large library shows its first rows at once). Columns are the
// visible fields with their translated captions; a cell shows the field's translated value or
// its text. A header click sorts (the source toggles the direction); the current row follows
// the source both ways; a drag carries the song's record. The search text's occurrences in a
// cell are offered under kHighlightRole for the delegate that paints them.

#include <QAbstractTableModel>
#include <QMimeData>

#include "library/QuerySource.h"

namespace tornel::library {

// Where the search text occurs in a cell's text: (start, length) pairs in UTF-16 code units,
// letter case ignored; only the first with firstOnly.
QList<QPair<int, int>> SearchOccurrences(const QString& text, const QString& search, bool firstOnly);

class TSongGridModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kHighlightRole = Qt::UserRole + 1; // QVariantList of QPoint(start, length)
    static constexpr int kFieldRole = Qt::UserRole + 2;     // the column's field ID (header)
    static constexpr int kWidthRole = Qt::UserRole + 3;     // the column's stored width in pixels (header)
    static constexpr const char* kSongMimeType = "application/x-tornel-song";

    explicit TSongGridModel(TQuerySource& source, QObject* parent = nullptr);
    ~TSongGridModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // A header click on a column.
    void SortByColumn(int column);
    // The view's current row moved (the source follows).
    void SetCurrentRow(int row);
    int CurrentRow() const { return m_source.CurrentRow(); }
    // The record a drag carries, back from its MIME data; none when it carries no song.
    static com::TComPtr<IRecordInfo> RecordFromMime(const QMimeData* data);

signals:
    // The source's current row moved (a refresh, the editor's buttons, the controller).
    void CurrentRowChanged(int row);

private:
    class TListener;
    void Reset();
    std::string FieldOfColumn(int column) const;

    TQuerySource& m_source;
    com::TComPtr<TListener> m_listener;
    std::vector<int> m_columns; // source column of each visible column
    int m_rows = 0;
};

} // namespace tornel::library
