/*
 * Connects each kind of skin control to the closures its bound object hands over. HookControl runs
 * once when the control is created and wires the control's callbacks or Qt signals, through
 * Forward or RunEvent, to whichever setter, command or handler is bound when the event happens.
 * DoRefresh pulls values from the bound getters into the control. ClearOwnBindings empties every
 * slot, so later events and refreshes do nothing. Glyph-based elements share TGlyphPart, which
 * translates between the glyph's State and the zero-based index the object sees.
 */
#include "skin/ControlElements.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>

#include "skin/DigitView.h"
#include "skin/EKGView.h"
#include "skin/ElementControls.h"
#include "skin/GlyphButton.h"
#include "skin/GlyphListView.h"
#include "skin/GlyphSlider.h"
#include "skin/JogWheel.h"
#include "skin/PercentBar.h"
#include "skin/StateGlyph.h"
#include "skin/TimedEdit.h"

namespace tornel::skin {

// ---- glyph part --------------------------------------------------------------------------------

void TGlyphPart::Refresh(QWidget* control, const std::string& parameter) const
{
    // Controls that are not state glyphs ignore the glyph bindings.
    auto* glyph = qobject_cast<TStateGlyph*>(control);
    if (!glyph) return;
    // Indexes are zero-based from StateFirst: with StateFirst 1 and a getter returning 2, State
    // becomes 3. The plain getter wins over the one that takes the parameter.
    if (indexGetter)
        glyph->SetState(glyph->StateFirst() + indexGetter());
    else if (indexParamGetter)
        glyph->SetState(glyph->StateFirst() + indexParamGetter(parameter));
    // Applied after the index getters, so a bound switch overrides them: true gives StateFirst +
    // 1, false gives StateFirst.
    if (switchGetter) glyph->SetState(glyph->StateFirst() + (switchGetter() ? 1 : 0));
}

void TGlyphPart::UserStateChange(QWidget* control, int& state) const
{
    auto* glyph = qobject_cast<TStateGlyph*>(control);
    if (!glyph || !indexChange) return;
    // State 3 with StateFirst 1 reaches the handler as 2; if the handler writes 0, the glyph gets
    // 1.
    std::int32_t index = state - glyph->StateFirst();
    indexChange(index);
    state = glyph->StateFirst() + index;
}

void TGlyphElement::HookControl()
{
    // Forward drops the state changes a refresh itself makes, so a refreshed index is not sent
    // back to the object.
    if (auto* glyph = qobject_cast<TStateGlyph*>(Control()))
        glyph->OnStateChange = Forward([this](int& state) { m_glyph.UserStateChange(Control(), state); });
}

// ---- buttons -----------------------------------------------------------------------------------

void TButtonElement::HookControl()
{
    auto* button = qobject_cast<TGlyphButton*>(Control());
    if (!button) return;
    // Both commands run when both are bound; the refresh afterwards shows what the command
    // changed, such as a new Down value or index.
    button->OnClick = Forward([this] {
        if (m_command) m_command();
        if (m_paramCommand) m_paramCommand(BoundParameter());
        Refresh();
    });
    button->OnRightClick = Forward([this] {
        // The second argument is always 0 here.
        if (m_alt) m_alt(BoundParameter(), 0);
    });
    button->OnChange = Forward([this](bool& down) {
        if (m_downChange) m_downChange(down);
    });
    button->OnPress = Forward([this] {
        if (m_press) m_press();
    });
    button->OnRelease = Forward([this] {
        if (m_release) m_release();
    });
    button->OnStateChange = Forward([this](int& state) { m_glyph.UserStateChange(Control(), state); });
}

void TButtonElement::Bound()
{
    // A button stays down only when the object supplies a Down getter; otherwise each release just
    // clicks.
    if (auto* button = qobject_cast<TGlyphButton*>(Control())) button->SetStayDown(bool(m_downGetter));
}

void TButtonElement::DoRefresh()
{
    m_glyph.Refresh(Control(), BoundParameter());
    if (m_downGetter) {
        // SetDown during a refresh fires the button's OnChange, which Forward skips while
        // refreshing.
        if (auto* button = qobject_cast<TGlyphButton*>(Control())) button->SetDown(m_downGetter());
    }
}

void TButtonElement::ClearOwnBindings()
{
    m_glyph.Clear();
    m_press = m_release = m_command = {};
    m_alt = {};
    m_paramCommand = {};
    m_downGetter = {};
    m_downChange = {};
}

// ---- slider and seek ---------------------------------------------------------------------------

void TSeekElement::SetRangeStart(double minimum)
{
    if (auto* slider = qobject_cast<TGlyphSlider*>(Control())) {
        slider->SetPosFrom(minimum);
        // Setting either end of the range switches the slider to centered.
        slider->SetCentered(true);
    }
}

void TSeekElement::SetRangeEnd(double maximum)
{
    if (auto* slider = qobject_cast<TGlyphSlider*>(Control())) {
        slider->SetPosTo(maximum);
        slider->SetCentered(true);
    }
}

void TSeekElement::HookControl()
{
    if (auto* slider = qobject_cast<TGlyphSlider*>(Control())) {
        slider->OnChange = Forward([this](double& position) {
            if (m_positionChange) m_positionChange(position);
        });
    }
}

void TSeekElement::DoRefresh()
{
    auto* slider = qobject_cast<TGlyphSlider*>(Control());
    if (!slider) return;
    // The position is set first, then the range value.
    if (m_positionGetter) slider->SetPosition(m_positionGetter());
    if (m_indexGetter) slider->SetRangeValue(m_indexGetter());
}

void TSeekElement::ClearOwnBindings()
{
    m_indexGetter = {};
    m_indexChange = {};
    m_positionGetter = {};
    m_positionChange = {};
}

void TSliderElement::HookControl()
{
    // Keeps the seek's position handler and adds the right click.
    TSeekElement::HookControl();
    if (auto* slider = qobject_cast<TGlyphSlider*>(Control())) {
        slider->OnRightClick = Forward([this] {
            if (m_alt) m_alt(BoundParameter(), 0);
        });
    }
}

void TSliderElement::ClearOwnBindings()
{
    TSeekElement::ClearOwnBindings();
    m_alt = {};
}

// ---- wheel -------------------------------------------------------------------------------------

void TWheelElement::SetRangeStart(double minimum)
{
    if (auto* wheel = qobject_cast<TJogWheel*>(Control())) wheel->SetPosMin(minimum);
}

void TWheelElement::SetRangeEnd(double maximum)
{
    if (auto* wheel = qobject_cast<TJogWheel*>(Control())) wheel->SetPosMax(maximum);
}

void TWheelElement::HookControl()
{
    auto* wheel = qobject_cast<TJogWheel*>(Control());
    if (!wheel) return;
    wheel->OnChange = Forward([this](double& position) {
        if (m_change) m_change(position);
    });
    wheel->OnBeforeChange = Forward([this](double& position) {
        if (m_before) m_before(position);
    });
    wheel->OnPress = Forward([this] {
        if (m_press) m_press();
    });
    wheel->OnRelease = Forward([this] {
        if (m_release) m_release();
    });
}

void TWheelElement::DoRefresh()
{
    if (auto* wheel = qobject_cast<TJogWheel*>(Control()); wheel && m_getter) wheel->SetPosition(m_getter());
}

void TWheelElement::ClearOwnBindings()
{
    m_before = m_change = {};
    m_press = m_release = {};
    m_getter = {};
}

// ---- displays ----------------------------------------------------------------------------------

void TPercentBarElement::SetRangeStart(double minimum)
{
    if (auto* bar = qobject_cast<TPercentBar*>(Control())) bar->SetPosFrom(minimum);
}

void TPercentBarElement::SetRangeEnd(double maximum)
{
    if (auto* bar = qobject_cast<TPercentBar*>(Control())) bar->SetPosTo(maximum);
}

void TPercentBarElement::DoRefresh()
{
    auto* bar = qobject_cast<TPercentBar*>(Control());
    if (!bar) return;
    // A position getter wins. The value is rounded to a whole percent: 42.5 gives 43 and 42.4
    // gives 42.
    if (m_positionGetter)
        bar->SetPosition(m_positionGetter());
    else if (m_valueGetter)
        bar->SetPercent(int(std::lround(m_valueGetter())));
}

void TPercentBarElement::ClearOwnBindings()
{
    m_valueGetter = m_positionGetter = {};
}

void TLabelElement::DoRefresh()
{
    auto* label = qobject_cast<QLabel*>(Control());
    if (!label) return;
    if (m_textGetter) {
        std::string text;
        m_textGetter(text);
        // A bound text is data (a song's title from its tags): shown as it is, never as markup.
        label->setTextFormat(Qt::PlainText);
        label->setText(QString::fromStdString(text));
    } else if (m_valueGetter) {
        // Shown without decimals, so 3.6 becomes "4". A text getter wins over a value getter.
        label->setText(QString::asprintf("%.0f", m_valueGetter()));
    }
}

void TLabelElement::ClearOwnBindings()
{
    m_valueGetter = {};
    m_textGetter = {};
}

void TDigitViewElement::DoRefresh()
{
    if (auto* digits = qobject_cast<TDigitView*>(Control()); digits && m_getter)
        digits->SetNumber(m_getter());
}

// ---- edits -------------------------------------------------------------------------------------

void TEditElement::HookControl()
{
    QWidget* control = Control();
    // The timed edit is tested first, so it reports through its own OnChange and never reaches the
    // line-edit signal.
    if (auto* timed = qobject_cast<TTimedEdit*>(control)) {
        timed->OnChange = Forward([this] { TextChanged(); });
    } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        // With the edit as context object, the connection ends when the control is destroyed. The
        // std::function wrap gives connect a callable with the signal's exact signature.
        QObject::connect(
            edit, &QLineEdit::textChanged, edit,
            std::function<void(const QString&)>(Forward([this](const QString&) { TextChanged(); })));
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(control)) {
        QObject::connect(memo, &QPlainTextEdit::textChanged, memo,
                         std::function<void()>(Forward([this] { TextChanged(); })));
    }
}

QString TEditElement::ControlText() const
{
    if (auto* edit = qobject_cast<QLineEdit*>(Control())) return edit->text();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(Control())) return memo->toPlainText();
    // Controls other than the two edit kinds read as empty text.
    return {};
}

void TEditElement::SetControlText(const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(Control())) {
        // Text is set only when it differs, so a refresh leaves a control whose text is unchanged
        // alone.
        if (edit->text() != text) edit->setText(text);
    } else if (auto* memo = qobject_cast<QPlainTextEdit*>(Control())) {
        if (memo->toPlainText() != text) memo->setPlainText(text);
    }
}

void TEditElement::TextChanged()
{
    const std::string text = ControlText().toStdString();
    // Both slots get the same text when both are bound.
    if (m_textChange) m_textChange(text);
    if (m_paramChange) m_paramChange(BoundParameter(), text);
}

void TEditElement::DoRefresh()
{
    std::string text;
    // With neither getter bound, the control keeps whatever the user typed.
    if (m_textGetter)
        m_textGetter(text);
    else if (m_paramGetter)
        m_paramGetter(BoundParameter(), text);
    else
        return;
    SetControlText(QString::fromStdString(text));
}

void TEditElement::ClearOwnBindings()
{
    m_paramGetter = {};
    m_paramChange = {};
    m_textGetter = {};
    m_textChange = {};
}

// ---- query grid and navigator ------------------------------------------------------------------

void TQueryElement::HookControl()
{
    auto* target = dynamic_cast<IDataSourceControl*>(Control());
    if (!target) return;
    // Only a grid turns a double click into the command.
    if (m_grid) {
        target->SetDoubleClickHandler(std::function<void()>(Forward([this] {
            if (m_command) m_command();
        })));
    }
}

void TQueryElement::DoRefresh()
{
    if (!m_getter) return;
    com::TComPtr<com::IUnknown> source;
    m_getter(source);
    // The source is set even when the getter left it empty.
    if (auto* target = dynamic_cast<IDataSourceControl*>(Control())) target->SetDataSource(source);
}

void TQueryElement::ClearOwnBindings()
{
    m_command = {};
    m_getter = {};
}

// ---- list view ---------------------------------------------------------------------------------

namespace {

// The platform-neutral key numbers list key handlers receive (the virtual-key numbers skins and
// keyboard tables use): letters and digits as their upper-case character.
std::uint16_t VirtualKey(int qtKey)
{
    // Qt's codes for A to Z and 0 to 9 equal the ASCII codes of the upper-case character, so they
    // pass through unchanged.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return std::uint16_t(qtKey);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Escape:
        return 0x1B;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_PageUp:
        return 0x21;
    case Qt::Key_PageDown:
        return 0x22;
    case Qt::Key_End:
        return 0x23;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Insert:
        return 0x2D;
    case Qt::Key_Delete:
        return 0x2E;
    default:
        break;
    }
    // F1 gives 0x70 and F5 gives 0x74, up to F24 at 0x87.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return std::uint16_t(0x70 + (qtKey - Qt::Key_F1));
    // Zero means the key has no number here; KeyEvent lets such keys through to the list.
    return 0;
}

std::uint32_t ShiftBits(Qt::KeyboardModifiers modifiers)
{
    std::uint32_t bits = 0;
    if (modifiers & Qt::ShiftModifier) bits |= foundation::kShiftKey;
    if (modifiers & Qt::AltModifier) bits |= foundation::kAltKey;
    if (modifiers & Qt::ControlModifier) bits |= foundation::kCtrlKey;
    return bits;
}

} // namespace

void TListViewElement::HookControl()
{
    auto* list = qobject_cast<QListWidget*>(Control());
    if (!list) return;
    // One read-only column without headers, selection shown even without focus.
    list->setViewMode(QListView::ListMode);
    // Editing is turned off so that a double click reaches the command instead of opening an
    // editor.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setUniformItemSizes(true);
    list->setAcceptDrops(true);
    // Drag events arrive at the viewport, hence its flag and the drag filter below.
    list->viewport()->setAcceptDrops(true);

    QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                     std::function<void(QListWidgetItem*)>(Forward([this](QListWidgetItem*) {
                         if (m_command) m_command();
                     })));
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, list,
                     std::function<void(const QItemSelection&, const QItemSelection&)>(
                         Forward([this](const QItemSelection& selected, const QItemSelection& deselected) {
                             if (!m_selection) return;
                             // Deselected rows are reported before selected ones, with one call
                             // per index.
                             for (const QModelIndex& index : deselected.indexes())
                                 m_selection(index.row(), false);
                             for (const QModelIndex& index : selected.indexes())
                                 m_selection(index.row(), true);
                         })));
    // The drag filter goes on the viewport and the key filter on the list itself.
    WatchEvents(list->viewport(), [this](QObject*, QEvent* event) { return DragEvent(event); });
    WatchEvents(list, [this](QObject*, QEvent* event) { return KeyEvent(event); });
}

bool TListViewElement::DragEvent(QEvent* event)
{
    const auto type = event->type();
    // Other events go on to the list.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
    auto* drop = static_cast<QDropEvent*>(event);
    com::IUnknown* record = TRecordMimeData::RecordOf(drop->mimeData());
    if (type != QEvent::Drop) {
        bool accept = false;
        RunEvent([&] {
            // accept stays false unless the handler sets it, so an unbound or refreshing element
            // refuses the drag.
            if (m_dragOver && !Refreshing()) m_dragOver(record, accept);
        });
        if (accept)
            drop->acceptProposedAction();
        else
            drop->ignore();
        // Returning true keeps the list's own drag handling out.
        return true;
    }
    auto* list = qobject_cast<QListWidget*>(Control());
    // A drop below the last item gives row -1, as does a missing list.
    const int row = list ? list->indexAt(drop->position().toPoint()).row() : -1;
    RunEvent([&] {
        if (m_drop) m_drop(record);
        // Both drop handlers run when both are bound.
        if (m_dropAt) m_dropAt(row, record);
    });
    // The drop is accepted whatever the handlers did.
    drop->acceptProposedAction();
    return true;
}

bool TListViewElement::KeyEvent(QEvent* event)
{
    // Without a key handler, the list handles every key itself.
    if (event->type() != QEvent::KeyPress || !m_key) return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    std::uint16_t key = VirtualKey(keyEvent->key());
    if (key == 0) return false;
    RunEvent([&] { m_key(key, ShiftBits(keyEvent->modifiers())); });
    // A handler that took the key clears it.
    return key == 0;
}

void TListViewElement::DoRefresh()
{
    auto* list = qobject_cast<QListWidget*>(Control());
    // Both a count getter and a caption getter are needed; without either, the list keeps its
    // rows.
    if (!list || !m_count || !m_caption) return;
    auto* glyphList = qobject_cast<TGlyphListView*>(list);
    // Updates stay off while the rows are rebuilt; TEnable turns them back on even if a getter
    // throws.
    list->setUpdatesEnabled(false);
    struct TEnable
    {
        QWidget* w;
        ~TEnable() { w->setUpdatesEnabled(true); }
    } enable{list};
    // A negative count clears the list. With 7 rows and a count of 5, rows 6 and 5 are removed
    // from the end.
    const int n = std::max(0, int(m_count()));
    while (list->count() < n)
        list->addItem(QString());
    while (list->count() > n)
        delete list->takeItem(list->count() - 1);
    QFont plain = list->font();
    plain.setBold(false);
    QFont bold = plain;
    bold.setBold(true);
    for (int row = 0; row < n; ++row) {
        try {
            QListWidgetItem* item = list->item(row);
            std::string caption;
            m_caption(row, caption);
            const bool current = m_focus && m_focus(row);
            // The current row gets kCurrentMark before its caption and is drawn bold.
            item->setText(current ? QString::fromUtf8(kCurrentMark) + QString::fromStdString(caption)
                                  : QString::fromStdString(caption));
            item->setFont(current ? bold : plain);
            // NoUpdate moves the current index without touching the selection.
            if (current)
                list->selectionModel()->setCurrentIndex(list->model()->index(row, 0),
                                                        QItemSelectionModel::NoUpdate);
            // The object's selection is what shows (a refresh forwards no selection event).
            if (m_selected) item->setSelected(m_selected(row));
            // Images are set only on a TGlyphListView.
            if (m_image && glyphList) glyphList->SetItemImage(row, m_image(row));
        } catch (const std::exception&) {
            // One row that fails does not stop the others.
        }
    }
}

void TListViewElement::ClearOwnBindings()
{
    m_key = {};
    m_dragOver = {};
    m_drop = {};
    m_dropAt = {};
    m_command = {};
    m_image = {};
    m_count = {};
    m_caption = {};
    m_focus = {};
    m_selection = {};
    m_selected = {};
}

// ---- animate, paint box, EKG, flash ------------------------------------------------------------

void TAnimateElement::DoRefresh()
{
    if (auto* animate = qobject_cast<TAnimateControl*>(Control()); animate && m_getter)
        animate->SetActive(m_getter());
}

void TPaintBoxElement::SetPainter(TPainter painter)
{
    m_painter = std::move(painter);
    // Repaints at once so the new painter is used.
    if (Control()) Control()->update();
}

void TPaintBoxElement::HookControl()
{
    auto* box = qobject_cast<TPaintBoxControl*>(Control());
    if (!box) return;
    std::weak_ptr<bool> alive = AliveToken();
    // Not wrapped in Forward, because painting must go on while the element refreshes and Forward
    // would skip it then; the token still stops painting once the element is gone.
    box->OnPaint = [this, alive](const foundation::TRect& area, foundation::ICanvas& canvas) {
        if (alive.expired() || !m_painter) return;
        RunEvent([&] { m_painter(area, canvas); });
    };
}

void TPaintBoxElement::DoRefresh()
{
    if (Control()) Control()->update();
}

void TPaintBoxElement::ClearOwnBindings()
{
    m_painter = {};
    // Repaints so the last painter's drawing does not stay on screen.
    if (Control()) Control()->update();
}

void TEKGElement::SetWidthCallback(TWidthCallback callback)
{
    m_width = std::move(callback);
    if (!m_width) return;
    // A new callback learns the current display width at once.
    if (auto* ekg = qobject_cast<TEKGView*>(Control())) m_width(ekg->DisplayWidth());
}

void TEKGElement::HookControl()
{
    // The filter returns false, so the EKG still receives every event; only a left-button release
    // runs the command.
    WatchEvents(Control(), [this](QObject*, QEvent* event) {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            RunEvent([this] {
                if (m_command && !Refreshing()) m_command();
            });
        }
        return false;
    });
}

void TEKGElement::DoRefresh()
{
    auto* ekg = qobject_cast<TEKGView*>(Control());
    if (!ekg || !m_getter) return;
    // The getter fills the view's two data buffers in place, and update then repaints from them.
    m_getter(ekg->LeftData(), ekg->RightData());
    ekg->update();
}

void TEKGElement::ClearOwnBindings()
{
    m_command = {};
    m_getter = {};
    m_width = {};
}

void TFlashElement::HookControl()
{
    auto* movie = qobject_cast<TFlashMovie*>(Control());
    if (!movie) return;
    // The movie shows no context menu.
    movie->setContextMenuPolicy(Qt::NoContextMenu);
    movie->OnFSCommand = Forward([this](const QString& command, const QString&) {
        // Only the "clicked" command is forwarded; other commands and the argument are ignored.
        if (command == QLatin1String("clicked") && m_command) m_command();
    });
}

} // namespace tornel::skin
