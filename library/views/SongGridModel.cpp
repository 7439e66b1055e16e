/*
 * Adapts a TQuerySource to a Qt table model. Model columns are the source's visible columns, and
 * the row count grows only as the source fetches more rows. A listener on the source's notifier
 * resets the model when the data changes and passes the new current row on as a signal. Cells give
 * translated text for display and search marks for the grid's delegate. A row can be packed into
 * mime data and read back as a record.
 */
#include "library/views/SongGridModel.h"

#include <QDataStream>
#include <QIODevice>
#include <QPoint>
#include <QSize>

namespace tornel::library {

namespace {

QString ToQString(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Matches ignore case and never overlap: each search resumes after the end of the last match.
// Example: text "abab" and search "ab" give (0,2),(2,2); with firstOnly set, only (0,2). An empty
// search finds nothing.
QList<QPair<int, int>> SearchOccurrences(const QString& text, const QString& search, bool firstOnly)
{
    QList<QPair<int, int>> found;
    if (search.isEmpty()) return found;
    for (qsizetype at = text.indexOf(search, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(search, at + search.size(), Qt::CaseInsensitive)) {
        found.append({static_cast<int>(at), static_cast<int>(search.size())});
        if (firstOnly) break;
    }
    return found;
}

class TSongGridModel::TListener final
    : public foundation::TInterfaced<foundation::TInterfacedObject, IDataSourceListener>
{
public:
    explicit TListener(TSongGridModel& model) : m_model(model) {}
    // Every data change rebuilds the whole model: columns and row count are read again.
    void DataChanged(TQuerySource&) override { m_model.Reset(); }
    void QueryChanged(TQuerySource&) override {}
    void RowChanged(TQuerySource& source, bool after) override
    {
        // Only notifications sent after the change are passed on, because before the change the
        // current row is not yet the new one.
        if (after) emit m_model.CurrentRowChanged(source.CurrentRow());
    }
    void Update(std::int32_t, foundation::INotifier*, void*) override {}

private:
    TSongGridModel& m_model;
};

TSongGridModel::TSongGridModel(TQuerySource& source, QObject* parent)
    : QAbstractTableModel(parent), m_source(source), m_listener(foundation::NewObject<TListener>(*this))
{
    // Registered for the data source code only; the destructor detaches it from everything, so the
    // source never calls a deleted model.
    m_source.Notifier().Attach(kDataSourceCode, static_cast<foundation::IObserver*>(m_listener.Get()));
    Reset();
}

TSongGridModel::~TSongGridModel()
{
    m_source.Notifier().DetachAll(static_cast<foundation::IObserver*>(m_listener.Get()));
}

// m_columns maps each model column to its index in the source's columns. Example: visibility
// [true, false, true] gives {0, 2}. Only rows already fetched are shown.
void TSongGridModel::Reset()
{
    beginResetModel();
    m_columns.clear();
    const auto& columns = m_source.Columns();
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].Visible) m_columns.push_back(static_cast<int>(i));
    m_rows = m_source.FetchedRows();
    endResetModel();
}

std::string TSongGridModel::FieldOfColumn(int column) const
{
    // An out-of-range column maps to an empty field name.
    if (column < 0 || column >= static_cast<int>(m_columns.size())) return {};
    return m_source.Columns()[static_cast<std::size_t>(m_columns[static_cast<std::size_t>(column)])].FieldID;
}

int TSongGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TSongGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

bool TSongGridModel::canFetchMore(const QModelIndex& parent) const
{
    // There is more to show when the source can fetch more, or when it has already fetched rows
    // the model has not shown yet.
    return !parent.isValid() && (m_source.CanFetchMore() || m_source.FetchedRows() > m_rows);
}

void TSongGridModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid()) return;
    // The source is asked to fetch only when every fetched row is shown. Example: 100 shown, then
    // 200 fetched, inserts rows 100 to 199.
    if (m_source.FetchedRows() == m_rows) m_source.FetchMore();
    const int available = m_source.FetchedRows();
    if (available <= m_rows) return;
    beginInsertRows({}, m_rows, available - 1);
    m_rows = available;
    endInsertRows();
}

QVariant TSongGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows) return {};
    const std::string field = FieldOfColumn(index.column());
    // Marks are computed on the same text the display role returns, so their offsets match what
    // the delegate draws.
    if (role == Qt::DisplayRole || role == kHighlightRole) {
        const TVariant value = m_source.RowValue(index.row(), field);
        std::string text = m_source.TranslateValue(field, value);
        // A field with no translation shows its raw value as text.
        if (text.empty()) text = VariantText(value);
        const QString shown = ToQString(text);
        if (role == Qt::DisplayRole) return shown;
        QVariantList marks;
        for (const auto& [start, length] :
             SearchOccurrences(shown, ToQString(m_source.GetSearchText()), m_source.GetMatchMode() == 1))
            marks.append(QPoint(start, length));
        return marks;
    }
    if (role == Qt::TextAlignmentRole) {
        // Every field type other than text and GUID is aligned right.
        const bool number = m_source.GetConnection().Structure().FieldType(field) != TDBFieldType::dtText &&
                            m_source.GetConnection().Structure().FieldType(field) != TDBFieldType::dtGuid;
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    return {};
}

QVariant TSongGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) return {};
    const std::string field = FieldOfColumn(section);
    if (role == Qt::DisplayRole)
        return ToQString(m_source.GetConnection().Structure().FieldCaption(field));
    if (role == kFieldRole) return ToQString(field);
    // The width is the grid's to apply; a size hint here would give the header a height of 0.
    if (role == kWidthRole) return m_source.FieldWidthOf(field);
    return {};
}

Qt::ItemFlags TSongGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

void TSongGridModel::SortByColumn(int column)
{
    const std::string field = FieldOfColumn(column);
    // An unknown column gives an empty field, and the order is then left as it is.
    if (!field.empty()) m_source.SetOrder(field, 0);
}

void TSongGridModel::SetCurrentRow(int row)
{
    m_source.SetCurrentRow(row);
}

QStringList TSongGridModel::mimeTypes() const
{
    return {kSongMimeType};
}

// Only the first index's row is packed. Every source column is written, hidden ones included, as
// pairs of field id and value text. The file name becomes the plain-text part.
QMimeData* TSongGridModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty()) return nullptr;
    const int row = indexes.front().row();
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    for (const auto& column : m_source.Columns())
        out << ToQString(column.FieldID) << ToQString(VariantText(m_source.RowValue(row, column.FieldID)));
    auto* data = new QMimeData;
    data->setData(kSongMimeType, bytes);
    data->setText(ToQString(VariantText(m_source.RowValue(row, "fldFileName"))));
    return data;
}

// Reads pairs until the data runs out. Any stream error drops the partial record and returns null.
com::TComPtr<IRecordInfo> TSongGridModel::RecordFromMime(const QMimeData* data)
{
    if (!data || !data->hasFormat(kSongMimeType)) return nullptr;
    QByteArray bytes = data->data(kSongMimeType);
    QDataStream in(&bytes, QIODevice::ReadOnly);
    auto record = foundation::NewObject<TRecordInfo>();
    while (!in.atEnd()) {
        QString field, value;
        in >> field >> value;
        if (in.status() != QDataStream::Ok) return nullptr;
        record->SetValue(field.toStdString(), value.toStdString());
    }
    return com::TComPtr<IRecordInfo>(record.Get());
}

} // namespace tornel::library
