/*
 * Builds the splash window, the modal About box and the borderless credits window. Each is drawn
 * from a picture in the installation, with a drawn fallback when the picture cannot be loaded.
 * Version text comes from a TVersionFields function, which is asked for a field name and a
 * fallback. TSplash and the About box share InformationText, so both show the same product line.
 * The About box embeds a TSplash as a child widget, and a Control double click on its product line
 * calls ShowCredits with the dialog as owner.
 */
#include "app/AboutBox.h"

#include <QBitmap>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

#include "settings/Settings.h"
#include "skin/HelpPage.h"
#include "strings/LanguageText.h"

namespace tornel::app {

namespace {

// The splash's fixed size. Splash.png is scaled to it in paintEvent, whatever the file's own size.
constexpr int kSplashWidth = 610;
constexpr int kSplashHeight = 247;
// The colour of the credits picture that is cut away.
const QRgb kCreditsTransparent = qRgb(0xFF, 0x00, 0x12);

// Shown read-only in the credits window's scrolling text box.
const char* const kCredits =
    "The Tornel developers: decks and sound engine, tempo analysis, effects, the music library, "
    "the skin engine and the Velkor skin, controllers, recording, and the tests that listen to "
    "all of it.\n\n"
    "Tornel is built on Qt, FFmpeg, SQLite, TagLib, PulseAudio, JACK, PortAudio, ALSA, hidapi, "
    "libevdev and GoogleTest. Thanks to their authors.\n\n"
    "And thanks to the DJs who tried it on an evening and told us what hurt.";

// Loads a picture from the Images folder under settings::InstallFolder(). A file that cannot be
// read gives a null pixmap, and both callers here check for it.
QPixmap Picture(const char* name)
{
    return QPixmap(QString::fromStdString(settings::InstallFolder() + "Images/" + name));
}

// Moves the widget so its centre sits on the centre of the primary screen's available area, so its
// size must be fixed before the call. With no primary screen the widget stays where it is.
void CentreOnScreen(QWidget& widget)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        widget.move(screen->availableGeometry().center() - widget.rect().center());
}

// Example: fields that know ProductName "Tornel" and ProductVersion "2.1" but no Comments give
// "Tornel 2.1 - Release", because the fallback fills the third slot.
QString InformationText(const TVersionFields& fields)
{
    return QStringLiteral("%1 %2 - %3")
        .arg(QString::fromStdString(fields("ProductName", "Tornel")),
             QString::fromStdString(fields("ProductVersion", "1.0")), QString::fromStdString(fields("Comments", "Release")));
}

// The product line of the About box: Control and a double click open the credits.
class TInformationLabel final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // window() is the About dialog, so the credits are owned by it. A double click without Control
    // does nothing and never reaches QLabel's own handling.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->modifiers() & Qt::ControlModifier) ShowCredits(window());
    }
};

class TCreditsWindow final : public QWidget
{
public:
    // Owned by the About box, so that its modality does not shut the credits out.
    explicit TCreditsWindow(QWidget* owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
    {
        // The window deletes itself on close, so the pointer ShowCredits returns is only good
        // until then.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Tornel Development Team"));
        m_picture = Picture("Credits.png");
        // A missing Credits.png gives a plain dark 420 x 260 picture, so the window still has a
        // size and a background.
        if (m_picture.isNull()) {
            m_picture = QPixmap(420, 260);
            m_picture.fill(QColor(0x20, 0x24, 0x30));
        }
        setFixedSize(m_picture.size());
        // The picture's transparent colour shapes the window (the mask's set bits are cut away).
        setMask(QBitmap::fromImage(m_picture.toImage().createMaskFromColor(kCreditsTransparent, Qt::MaskInColor)));
        auto* heading = new QLabel(QStringLiteral("Tornel Development Team:"), this);
        heading->setStyleSheet(QStringLiteral("color: white; font-weight: bold; background: transparent;"));
        heading->setAlignment(Qt::AlignHCenter);
        heading->setGeometry(0, 3, width(), 20);
        auto* memo = new QPlainTextEdit(QString::fromUtf8(kCredits), this);
        memo->setReadOnly(true);
        memo->setFrameStyle(QFrame::NoFrame);
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        memo->setFont(QFont(QStringLiteral("Arial")));
        // The heading and text box are placed by hand from the picture's size. For the 420 x 260
        // fallback, the text box is 380 x 200 at (20, 25).
        memo->setGeometry(20, 25, width() - 40, height() - 35 - 25);
        // Presses on the text land on the viewport, not on the window, so this filter closes the
        // window for them too. The scroll bar is outside the viewport and still scrolls.
        memo->viewport()->installEventFilter(this);
        CentreOnScreen(*this);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, m_picture); }
    void mousePressEvent(QMouseEvent*) override { close(); }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress) close();
        // Returning false lets the text box handle the press as well.
        return false;
    }

private:
    QPixmap m_picture;
};

} // namespace

// With a parent it is a plain child widget, the About box's picture. Without one it is a frameless
// splash window, centred on the screen.
TSplash::TSplash(TVersionFields fields, QWidget* parent)
    : QWidget(parent, parent ? Qt::Widget : Qt::SplashScreen | Qt::FramelessWindowHint),
      m_fields(std::move(fields)),
      m_picture(Picture("Splash.png"))
{
    setFixedSize(kSplashWidth, kSplashHeight);
    if (!parent) CentreOnScreen(*this);
}

void TSplash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!m_picture.isNull()) {
        p.drawPixmap(rect(), m_picture);
    } else {
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, QColor(0x20, 0x24, 0x30));
        fill.setColorAt(1, QColor(0x08, 0x0a, 0x10));
        p.fillRect(rect(), fill);
        p.setPen(QColor(0xf0, 0xa0, 0x30));
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 40, QFont::Bold));
        p.drawText(QRect(0, 40, width(), 80), Qt::AlignCenter, QStringLiteral("Tornel"));
    }
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    // The product line on the left and the build on the right share one strip 28 pixels above the
    // bottom. At 610 x 247 that strip spans x 12 to 598 and y 219 to 239.
    p.drawText(QRect(12, height() - 28, width() - 24, 20), Qt::AlignLeft | Qt::AlignVCenter, InformationText(m_fields));
    p.drawText(QRect(12, height() - 28, width() - 24, 20), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Build ") + QString::fromStdString(m_fields("FileVersion", "1.0")));
}

void ShowAboutBox(const TVersionFields& fields, const QString& title)
{
    // The dialog lives on the stack, and exec() blocks until OK or close. The layout and every
    // label are its children, so they go with it when the function returns.
    QDialog about;
    about.setWindowTitle(QStringLiteral("About %1...").arg(title));
    // Fixed lines under the picture, 20 pixels high and 6 apart.
    auto* layout = new QVBoxLayout(&about);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    // Returns the label so the link line can be set up further after it is placed.
    auto line = [layout](QLabel* label) {
        label->setFixedHeight(20);
        layout->addWidget(label);
        return label;
    };
    layout->addWidget(new TSplash(fields, &about));
    line(new TInformationLabel(InformationText(fields)));
    // Unlike the splash, there is no build fallback here: a missing FileVersion leaves just "Build
    // ".
    line(new QLabel(QStringLiteral("Build ") + QString::fromStdString(fields("FileVersion", ""))));
    // The site: a link with the hand cursor, opened in the desktop's browser.
    const QString site = QString::fromStdString(fields("SiteURL", skin::HelpPageUrl().toString().toStdString()));
    // The escaped address is both the target and the visible text, so characters such as & or
    // quotes in it cannot break the HTML.
    auto* link = line(new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(site.toHtmlEscaped())));
    link->setTextFormat(Qt::RichText);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setCursor(Qt::PointingHandCursor);
    QObject::connect(link, &QLabel::linkActivated, [](const QString& url) { skin::OpenUrl(QUrl(url)); });
    // Without LegalTrademarks the line stays empty but keeps its 20 pixels.
    line(new QLabel(QString::fromStdString(fields("LegalTrademarks", ""))));
    auto* ok = new QPushButton(QString::fromStdString(skin::LanguageText(skin::stridOK)));
    // The default button, so Enter accepts the dialog.
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, &about, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    about.exec();
}

QWidget* ShowCredits(QWidget* owner)
{
    // Not modal: the function returns at once, and the window closes on any click.
    auto* credits = new TCreditsWindow(owner);
    credits->show();
    return credits;
}

} // namespace tornel::app
