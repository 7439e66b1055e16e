/*
 * Puts a library query source on screen through two Qt controls and registers both with the skin's
 * element manager. The grid wraps the source in a TSongGridModel and refits its column widths and
 * sort mark after every model reset. It keeps its selection and the source's current row in step
 * in both directions, and m_following stops the selection it sets from being written back to the
 * source. A local delegate paints each cell itself so it can overlay the model's highlight marks.
 * The navigator view owns a TQueryNavigator built on the source and rebuilds its list whenever
 * that navigator reports a change.
 */
#include "library/views/QueryViews.h"

#include <QDrag>
#include <QAbstractButton>
#include <QHeaderView>
#include <QStyle>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "library/RecordInfo.h"
#include "skin/ElementManager.h"
#include "skin/GlyphTypes.h"

namespace tornel::library {

namespace {

// Draws a cell as the grid wants it: the text cut to the cell with "..." when it does not fit,
// 2 pixels in from both edges, and every occurrence of the search text again in blue.
class TSearchDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The style draws only the background, selection and focus, because the text is blanked first.
    // The text is then drawn by hand, so the blue runs can be placed over it at offsets measured
    // with the same font metrics.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QString text = cell.text;
        // Without this the style would draw the text a second time under the hand-drawn copy.
        cell.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : nullptr;
        // With no widget there is no style, so the cell gets no background, but its text is still
        // drawn below.
        if (style) style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

        const QRect area = option.rect.adjusted(2, 0, -2, 0);
        const QFontMetrics metrics(cell.font);
        const QString shown = metrics.elidedText(text, Qt::ElideRight, area.width());
        const bool selected = option.state & QStyle::State_Selected;
        const QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const Qt::Alignment alignment = cell.displayAlignment;
        painter->save();
        painter->setFont(cell.font);
        painter->setPen(ink);
        painter->drawText(area, int(alignment | Qt::TextSingleLine), shown);
        const QVariantList marks = index.data(TSongGridModel::kHighlightRole).toList();
        if (!marks.isEmpty()) {
            // The shown text's left edge; a cut text keeps its start, so the marks before the cut
            // stay where they are.
            const int textWidth = metrics.horizontalAdvance(shown);
            const int left = (alignment & Qt::AlignRight) ? area.right() + 1 - textWidth : area.left();
            // Gives the count of original characters still visible; a cut text ends in one
            // ellipsis character, so that character is not counted. Example: "Hello world" shown
            // as 8 characters gives visible 7, so a mark at 8 is skipped and a mark at 5 with
            // length 4 is cut to 2.
            const int visible = shown == text ? int(text.size()) : std::max(0, int(shown.size()) - 1);
            painter->setPen(QColor(0, 0, 255));
            for (const QVariant& mark : marks) {
                const QPoint at = mark.toPoint();
                // A mark that starts at or past the cut has nothing visible to colour.
                if (at.x() >= visible) continue;
                const int length = std::min(at.y(), visible - at.x());
                // The run is drawn left-aligned from the width of the text before it, so it lands
                // exactly over the same characters in ink and hides them.
                const int x = left + metrics.horizontalAdvance(text.left(at.x()));
                painter->drawText(QRect(x, area.top(), area.right() + 1 - x, area.height()),
                                  int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                                  text.mid(at.x(), length));
            }
        }
        // Restores the font and pen, so the next cell starts from the painter state the view gave.
        painter->restore();
    }
};

} // namespace

// Any other object type, or a null pointer, yields null, which the controls treat as having no
// source.
TQuerySource* QuerySourceOf(com::IUnknown* dataSource)
{
    return dynamic_cast<TQuerySource*>(dataSource);
}

// ---- grid --------------------------------------------------------------------------------------

TQueryGrid::TQueryGrid(QWidget* parent)
    : QTableView(parent), m_headerColor(skin::FromQColor(palette().color(QPalette::Button)))
{
    // The grid is read-only and works on whole rows, one at a time, matching the single current
    // row of the source.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Parented to the grid, the delegate is deleted with it.
    setItemDelegate(new TSearchDelegate(this));
    setWordWrap(false);
    // Fixed rows one font line plus 4 pixels high; users cannot resize them.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumWidth(12); // the row indicator
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setHighlightSections(false);
    // A click on a header passes the column's field to the model's SortByColumn. Nothing happens
    // while there is no model.
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (!m_model) return;
        try {
            m_model->SortByColumn(column);
        } catch (const std::exception&) {
            // a failing query leaves the grid as it was
        }
    });
    // Goes through the setter so the view's drag mode agrees with m_dragOnMouseDown from the
    // start.
    SetDragOnMouseDown(true);
}

TQueryGrid::~TQueryGrid()
{
    // The model listens to the source: it goes before the source may.
    setModel(nullptr);
    // The model is deleted here, while m_sourceRef still holds the source, so its destructor can
    // detach its listener from a live notifier.
    delete m_model;
}

// Example: a black skin colour has lightness 0, below 0.5, so the titles turn white; a pale grey
// turns them black.
void TQueryGrid::SetHeaderColor(int color)
{
    m_headerColor = color;
    // The titles in black or white, whichever reads on the skin's colour; the strip beyond the
    // last column in the same colour as the titles.
    const QColor background = skin::ToQColor(color);
    const QColor text = background.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black);
    const QString style = QStringLiteral("QHeaderView { background-color: %1; }"
                                         "QHeaderView::section { background-color: %1; color: %2; }")
                              .arg(background.name(), text.name());
    horizontalHeader()->setStyleSheet(style);
    // The row indicators and the corner in the same colour: an empty grid shows no white strip.
    verticalHeader()->setStyleSheet(style);
    // The corner button sits where the two headers meet; it is coloured through its palette
    // because the header style sheets do not reach it. If there is no such button, this step is
    // skipped.
    if (auto* corner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        QPalette palette = corner->palette();
        palette.setColor(QPalette::Button, background);
        palette.setColor(QPalette::Window, background);
        corner->setPalette(palette);
    }
}

// DragOnly lets rows be dragged out of the grid, but the grid never accepts drops.
void TQueryGrid::SetDragOnMouseDown(bool on)
{
    m_dragOnMouseDown = on;
    setDragEnabled(on);
    setDragDropMode(on ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
}

// Passing the source already shown does nothing. Otherwise the old model is taken from the view
// before it is deleted, so the view never holds a deleted model. m_sourceRef keeps the object
// alive only while it is a query source.
void TQueryGrid::SetDataSource(const com::TComPtr<com::IUnknown>& dataSource)
{
    TQuerySource* source = QuerySourceOf(dataSource.Get());
    if (source == m_source) return;
    setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    m_source = source;
    m_sourceRef = source ? dataSource : nullptr;
    if (!m_source) return;
    m_model = new TSongGridModel(*m_source, this);
    // setModel gives the view a fresh selection model, so the connection below has to be made
    // after it. The connections made here end when this model is deleted.
    setModel(m_model);
    // A reset may bring other columns, widths or order, and it drops the selection, so all three
    // are rebuilt from the source.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        FitColumns();
        ShowCurrent(m_source ? m_source->CurrentRow() : -1);
    });
    connect(m_model, &TSongGridModel::CurrentRowChanged, this, &TQueryGrid::ShowCurrent);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // Selection changes that ShowCurrent makes are ignored, and so are cleared
                // selections. Exceptions from the source are swallowed, so the grid keeps working.
                if (m_following || !m_model || !current.isValid()) return;
                try {
                    m_model->SetCurrentRow(current.row());
                } catch (const std::exception&) {
                }
            });
    FitColumns();
    ShowCurrent(m_source->CurrentRow());
}

// A column with a missing or negative stored width keeps the width the view gives it. Example:
// stored 40, title 60 pixels wide, margin 4 and mark 8 make 60 + 16 + 8 = 84, so the column gets
// 84.
void TQueryGrid::FitColumns()
{
    if (!m_model || !m_source) return;
    for (int column = 0; column < m_model->columnCount(); ++column) {
        const QVariant stored = m_model->headerData(column, Qt::Horizontal, TSongGridModel::kWidthRole);
        const int width = stored.isValid() ? stored.toInt() : -1;
        if (width < 0) continue;
        // Never narrower than its title with the sort mark beside it, in whatever language.
        const QString title = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
        const int mark = style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, horizontalHeader());
        const int titled = horizontalHeader()->fontMetrics().horizontalAdvance(title) + 4 * margin + mark;
        setColumnWidth(column, std::max(width, titled));
    }
    // The sort indicator shows the source's order.
    int sorted = -1;
    // If several columns show the ordering field, the last one gets the mark. With no match the
    // section stays -1, which shows no sort mark.
    for (int column = 0; column < m_model->columnCount(); ++column)
        if (m_model->headerData(column, Qt::Horizontal, TSongGridModel::kFieldRole)
                .toString()
                .toStdString() == m_source->OrderField())
            sorted = column;
    horizontalHeader()->setSortIndicator(sorted,
                                         m_source->Ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Rows are fetched until the wanted row is loaded or the source has no more. The current column is
// kept, and column 0 is used when there is none. A negative row clears the selection. m_following
// is set around the change so the selection handler does not send the row back to the source.
void TQueryGrid::ShowCurrent(int row)
{
    if (!m_model) return;
    m_following = true;
    if (row >= 0) {
        while (row >= m_model->rowCount() && m_model->canFetchMore({}))
            m_model->fetchMore({});
        const QModelIndex index = m_model->index(row, std::max(0, currentIndex().column()));
        selectionModel()->setCurrentIndex(index,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        scrollTo(index);
    } else {
        selectionModel()->clear();
    }
    m_following = false;
}

// The source's current row is copied into a new record, which is wrapped for the playlists. The
// file name becomes the plain-text part, so text targets receive the path. The caller owns the
// returned object.
QMimeData* TQueryGrid::CreateDragData() const
{
    if (!m_source || m_source->CurrentRow() < 0) return nullptr;
    auto record = foundation::NewObject<TRecordInfo>();
    m_source->ReadCurrent(*record);
    auto* data = new skin::TRecordMimeData(com::TComPtr<com::IUnknown>(record->AsUnknown()));
    data->setText(QString::fromStdString(VariantText(record->GetValue("fldFileName"))));
    return data;
}

// The requested actions are ignored: a drag of a song is always a copy. It carries the record from
// CreateDragData, not the model's mimeData.
void TQueryGrid::startDrag(Qt::DropActions)
{
    // The pressed row is current by now (the press selected it).
    QMimeData* data = CreateDragData();
    if (!data) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
}

void TQueryGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base handler runs first, so the clicked row is already current when the handler runs.
    // The handler runs only for a left click on a cell.
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid() && m_doubleClick)
        m_doubleClick();
}

void TQueryGrid::keyPressEvent(QKeyEvent* event)
{
    // Enter is consumed even without a current row, so the view does not act on it as well. With
    // no handler, Enter goes to the base class.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_doubleClick) {
        if (currentIndex().isValid()) m_doubleClick();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// ---- navigator ---------------------------------------------------------------------------------

TQueryNavigatorView::TQueryNavigatorView(QWidget* parent) : skin::TGlyphListView(parent)
{
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setViewMode(QListView::ListMode);
    // The item's row is passed on, and Fill keeps rows in the order of Items().
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        if (m_navigator && item) m_navigator->Activate(row(item));
    });
}

TQueryNavigatorView::~TQueryNavigatorView()
{
    // Clears the navigator's callback, so a navigator that outlives this view never calls Fill on
    // it.
    if (m_navigator) m_navigator->SetOnChange({});
}

void TQueryNavigatorView::SetDataSource(const com::TComPtr<com::IUnknown>& dataSource)
{
    TQuerySource* source = QuerySourceOf(dataSource.Get());
    if (source == m_source) return;
    // Unhooks the old navigator before releasing it, so it stops filling this view.
    if (m_navigator) m_navigator->SetOnChange({});
    m_navigator = nullptr;
    m_source = source;
    m_sourceRef = source ? dataSource : nullptr;
    if (m_source) {
        m_navigator = foundation::NewObject<TQueryNavigator>(*m_source);
        m_navigator->SetOnChange([this] { Fill(); });
    }
    // Runs in every case, so a view without a source ends up empty.
    Fill();
}

void TQueryNavigatorView::Fill()
{
    clear();
    if (!m_navigator) return;
    // Icon 0 marks values and icon 1 marks fields.
    const int icon = m_navigator->IsValueMode() ? 0 : 1;
    for (const std::string& text : m_navigator->Items()) {
        auto* entry = new QListWidgetItem(QString::fromStdString(text), this);
        entry->setIcon(Icon(icon));
    }
}

void TQueryNavigatorView::keyPressEvent(QKeyEvent* event)
{
    // Backspace is consumed only when there is a navigator; otherwise the list handles it.
    if (event->key() == Qt::Key_Backspace && m_navigator) {
        m_navigator->Back();
        return;
    }
    skin::TGlyphListView::keyPressEvent(event);
}

// ---- registration ------------------------------------------------------------------------------

void RegisterLibraryViews()
{
    // plug copies the element class already registered for a tag, swaps in the control class name
    // and factory, and registers the copy again. A tag the manager does not know is left alone.
    auto& manager = skin::ElementManager();
    const auto plug = [&](const char* tag, const char* controlClass, skin::TControlFactory factory) {
        const skin::TElementClass* current = manager.Find(QString::fromLatin1(tag));
        if (!current) return;
        skin::TElementClass entry = *current;
        entry.controlClass = QString::fromLatin1(controlClass);
        entry.createControl = std::move(factory);
        manager.Register(std::move(entry));
    };
    plug("QueryGrid", "TQueryGrid", [](QWidget* parent) -> QWidget* { return new TQueryGrid(parent); });
    plug("QueryNavigator", "TGlyphNavigator",
         [](QWidget* parent) -> QWidget* { return new TQueryNavigatorView(parent); });
}

} // namespace tornel::library
