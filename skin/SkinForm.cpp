/*
 * Implements a frameless skinned top-level window and the message dialog built on it. The
 * background glyph item drives the window's size (AutoSize), its optional mask cut out by a
 * transparent colour, and its painting; the mask is computed at once but applied in paintEvent.
 * Dragging on the hook rectangle moves the window through THookManager. ShowModal runs a nested
 * event loop that ends when the window hides or is destroyed and returns the ModalResult dynamic
 * property. TSkinMessage clones a template button named Option once per caption and returns the
 * index of the one clicked.
 */
#include "skin/SkinForm.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>

#include "skin/GlyphButton.h"
#include "skin/GlyphItem.h"
#include "skin/GlyphTypes.h"
#include "skin/HookManager.h"
#include "skin/SkinError.h"

namespace tornel::skin {

// The image is converted to RGB32 so each scanline can be read directly as QRgb values. The result
// is the runs of pixels whose colour differs from color, ignoring alpha.
QRegion RegionOfColor(const QImage& source, int color)
{
    QRegion region;
    if (source.isNull()) return region;
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const QRgb key = ToQColor(color).rgb() & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width()) {
            while (x < image.width() && (line[x] & 0xFFFFFF) == key)
                ++x;
            const int start = x;
            while (x < image.width() && (line[x] & 0xFFFFFF) != key)
                ++x;
            if (x > start) region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

TSkinForm::TSkinForm(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // Each change of the background item reruns auto size, the region and a repaint.
    m_background = std::make_unique<TGlyphItem>(std::string(), [this] { BackgroundChanged(); });
}

TSkinForm::~TSkinForm()
{
    // Teardown re-enables the windows this form disabled and quits a running ShowModal loop;
    // ShowModal then sees the form gone and returns 0.
    EnableOthers();
    if (m_modalLoop) m_modalLoop->quit();
    if (m_listener) m_listener->WindowDestroyed();
    THookManager::Instance().WindowDestroyed(this);
}

QImage TSkinForm::BackgroundImage() const
{
    return m_background->IsEmpty() ? QImage() : m_background->Image()->Image();
}

void TSkinForm::SetBackgroundImage(const QImage& image)
{
    m_background->Assign(image);
}

QString TSkinForm::BackgroundName() const
{
    return QString::fromStdString(m_background->Name());
}

void TSkinForm::SetBackgroundName(const QString& name)
{
    m_background->SetName(name.toStdString());
    BackgroundChanged();
}

void TSkinForm::SetBackgroundTiled(bool tiled)
{
    m_tiled = tiled;
    // Tiling switches auto size off, since the window no longer follows the picture's size.
    if (tiled) m_autoSize = false;
    update();
}

void TSkinForm::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    ApplyAutoSize();
}

void TSkinForm::SetTitleBar(bool titleBar)
{
    m_titleBar = titleBar;
    UpdateFlags();
}

void TSkinForm::SetSizeable(bool sizeable)
{
    m_sizeable = sizeable;
    UpdateFlags();
}

void TSkinForm::SetStayOnTop(bool stayOnTop)
{
    m_stayOnTop = stayOnTop;
    UpdateFlags();
}

void TSkinForm::SetWithRegion(bool withRegion)
{
    m_withRegion = withRegion;
    UpdateRegion();
}

void TSkinForm::SetTransparentColorValue(int color)
{
    m_transparentColor = color;
    UpdateRegion();
}

void TSkinForm::UpdateFlags()
{
    const bool wasVisible = isVisible();
    Qt::WindowFlags flags = Qt::Window;
    if (!m_titleBar) flags |= Qt::FramelessWindowHint;
    if (m_stayOnTop) flags |= Qt::WindowStaysOnTopHint;
    if (m_titleBar && !m_sizeable) flags |= Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint;
    if (m_titleBar && m_sizeable) flags |= Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint;
    if (flags != windowFlags()) {
        // Qt hides a widget when its window flags change, so a window that was visible is shown
        // again.
        setWindowFlags(flags);
        if (wasVisible) show();
    }
}

void TSkinForm::BackgroundChanged()
{
    ApplyAutoSize();
    UpdateRegion();
    update();
}

void TSkinForm::ApplyAutoSize()
{
    if (!m_autoSize || m_background->IsEmpty()) return;
    const QSize size = m_background->Image()->Image().size();
    if (size != this->size()) resize(size);
}

void TSkinForm::UpdateRegion()
{
    // The region is computed now but applied in the next paintEvent, through m_regionPending.
    m_region = m_withRegion && !m_background->IsEmpty()
                   ? RegionOfColor(m_background->Image()->Image(), m_transparentColor)
                   : QRegion();
    m_regionPending = true;
    update();
}

void TSkinForm::SkinReady(bool show)
{
    m_ready = true;
    if (show) this->show();
}

void TSkinForm::paintEvent(QPaintEvent*)
{
    if (!m_background->IsEmpty()) {
        QPainter painter(this);
        const QImage& image = m_background->Image()->Image();
        if (m_tiled)
            painter.drawTiledPixmap(rect(), QPixmap::fromImage(image));
        else
            painter.drawImage(0, 0, image);
    }
    // The mask is applied once per change. It is cleared only when one is set, so an unchanged
    // window is not reshaped on every paint.
    if (m_regionPending) {
        m_regionPending = false;
        if (m_withRegion && !m_region.isEmpty())
            setMask(m_region);
        else if (!mask().isEmpty())
            clearMask();
    }
}

void TSkinForm::showEvent(QShowEvent* event)
{
    ApplyAutoSize();
    // The size is fixed after auto size has run, so a window with a title bar but no sizing keeps
    // the picture's size.
    if (m_titleBar && !m_sizeable) setFixedSize(size());
    if (m_screenCentered) {
        if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            // The whole frame, decorations included, is centred in the screen's available area,
            // which excludes taskbars.
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    QWidget::showEvent(event);
    if (m_listener) m_listener->WindowShown();
}

void TSkinForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_dragging = false;
    EnableOthers();
    if (m_modalLoop) m_modalLoop->quit();
    if (m_listener) m_listener->WindowHidden();
}

void TSkinForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && m_listener) {
        if (isActiveWindow())
            m_listener->WindowActivated();
        else
            m_listener->WindowDeactivated();
    }
}

bool TSkinForm::event(QEvent* event)
{
    // Setting a non-zero ModalResult while modal hides the form; hideEvent then quits the modal
    // loop.
    if (event->type() == QEvent::DynamicPropertyChange && m_modal &&
        static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "ModalResult" &&
        property("ModalResult").toInt() != 0) {
        hide();
    }
    return QWidget::event(event);
}

void TSkinForm::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && HookRect().contains(event->position().toPoint())) {
        m_dragging = true;
        // The offset between the pointer and the window's origin is kept, so the window does not
        // jump to the cursor.
        m_dragOffset = event->globalPosition().toPoint() - pos();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TSkinForm::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) return QWidget::mouseMoveEvent(event);
    // The proposed frame is passed to THookManager's Moving before the window moves to its
    // top-left.
    QRect proposed(event->globalPosition().toPoint() - m_dragOffset, frameGeometry().size());
    THookManager::Instance().Moving(this, proposed);
    move(proposed.topLeft());
}

void TSkinForm::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TSkinForm::ShowDisablingOthers()
{
    // Windows from an earlier call are enabled first, so a repeated call does not record them
    // twice.
    EnableOthers();
    for (QWidget* other : QApplication::topLevelWidgets()) {
        // Only windows that are enabled now are disabled and recorded, so windows already disabled
        // stay disabled after EnableOthers.
        if (other == this || !other->isWindow() || !other->isEnabled()) continue;
        other->setEnabled(false);
        m_disabled.emplace_back(other);
    }
    show();
}

void TSkinForm::EnableOthers()
{
    for (const auto& other : m_disabled)
        if (other) other->setEnabled(true);
    m_disabled.clear();
}

int TSkinForm::ShowModal()
{
    // ModalResult is reset first, so a result left from an earlier run is neither returned nor
    // used to hide the form.
    setProperty("ModalResult", 0);
    const Qt::WindowModality before = windowModality();
    const bool wasVisible = isVisible();
    // Qt ignores a modality change on a visible window, so the form is hidden before the change
    // and shown again after it.
    if (wasVisible) hide();
    setWindowModality(Qt::ApplicationModal);
    m_modal = true;
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    m_modalLoop = &loop;
    QPointer<TSkinForm> self(this);
    // The loop runs only if showing succeeded; hideEvent or the destructor ends it.
    if (isVisible()) loop.exec();
    // If the form was destroyed during the loop, 0 is returned without touching any member.
    if (!self) return 0;
    m_modalLoop = nullptr;
    m_modal = false;
    setWindowModality(before);
    return property("ModalResult").toInt();
}

// ---- the message window ------------------------------------------------------------------------

TSkinMessage::TSkinMessage(QWidget* parent) : TSkinForm(parent) {}

void TSkinMessage::FindParts()
{
    m_title = findChild<QLabel*>(QStringLiteral("Title"));
    m_message = findChild<QLabel*>(QStringLiteral("Message"));
    m_option = findChild<TGlyphButton*>(QStringLiteral("Option"));
    if (!m_option) throw ESkinError("Need a Button named \"Option\"");
    // The template only supplies looks and position; the copies made in ShowMessage are what the
    // user sees.
    m_option->hide();
    if (auto* message = qobject_cast<QLabel*>(m_message.data())) {
        message->setWordWrap(true);
        message->setAlignment(Qt::AlignCenter);
    }
}

namespace {

// Copies the published properties of the glyph classes (the skin's attributes of the button)
// from one button to another.
void CopyButton(const TGlyphButton& from, TGlyphButton& to)
{
    const QMetaObject* meta = from.metaObject();
    // QWidget's own properties are skipped; geometry, font and palette are copied explicitly below
    // instead.
    for (int i = QWidget::staticMetaObject.propertyCount(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (!property.isWritable() || !property.isReadable()) continue;
        property.write(&to, property.read(&from));
    }
    to.setGeometry(from.geometry());
    to.setFont(from.font());
    to.setPalette(from.palette());
}

} // namespace

int TSkinMessage::ShowMessage(const QString& text, const QStringList& captions, int defaultIndex,
                              int cancelIndex)
{
    if (!m_option) throw ESkinError("Need a Button named \"Option\"");
    ApplyAutoSize();
    if (auto* message = qobject_cast<QLabel*>(m_message.data())) {
        message->setText(text);
        // The message is centred in the space above the Option button: with the button at y 120
        // and a label 40 high, top is 40.
        const int top = std::max((m_option->y() - message->height()) / 2, 0);
        message->setGeometry(5, top, width() - 10, message->height());
    }
    const int count = int(captions.size());
    // Buttons are spread evenly: a form 300 wide with two 75-wide buttons gives a gap of 50 and
    // buttons at x 50 and 175.
    const int gap = (width() - count * m_option->width()) / (count + 1);
    // If the window closes without a click, the answer stays cancelIndex.
    int answer = cancelIndex;
    std::vector<TGlyphButton*> buttons;
    for (int i = 0; i < count; ++i) {
        auto* button = new TGlyphButton(this);
        CopyButton(*m_option, *button);
        button->SetCaption(captions[i]);
        button->setProperty("tag", i);
        button->setProperty("ModalResult", 1);
        button->move(gap + i * (gap + m_option->width()), m_option->y());
        button->SetDefault(i == defaultIndex);
        button->SetCancel(i == cancelIndex);
        // The buttons are deleted before this function returns, so the handler's reference to
        // answer never outlives it.
        button->OnClick = [&answer, i] { answer = i; };
        // The underlined letter alone presses the button, as in the platform's dialogs.
        const QKeySequence mnemonic = QKeySequence::mnemonic(captions[i]);
        if (!mnemonic.isEmpty()) {
            // Only the letter's key is bound, so "&Yes" is pressed by Y alone, without Alt.
            auto* letter = new QShortcut(QKeySequence(mnemonic[0].key()), button);
            letter->setContext(Qt::WindowShortcut);
            QObject::connect(letter, &QShortcut::activated, button, [button] { button->Click(); });
        }
        button->show();
        buttons.push_back(button);
    }
    ShowModal();
    // The copies are removed after the dialog ends, so the next ShowMessage starts again from the
    // template alone.
    for (TGlyphButton* button : buttons)
        delete button;
    return answer;
}

} // namespace tornel::skin
