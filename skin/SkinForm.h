#pragma once
// A view: a top-level window drawn from skin images (the window of View and Template elements),
// and the skin's message window (TSkinMessage, the window of the Message element).
//
// Published properties (skin attributes) besides those every control has (Left, Top, Width,
// Height, Visible, Caption, Color, Font): BackgroundTiled, BackgroundImage, BackgroundName,
// AutoSize, TitleBar, Sizeable, StayOnTop, ScreenCentered, HookLeft/Top/Right/Bottom (the client
// rectangle by which the window is dragged), WithRegion and TransparentColorValue (the window is
// clipped to the pixels of its background that differ from that colour).
//
// A drag asks the hook manager where the window may go (docking), then moves it.
// GUI thread only.

#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "foundation/ViewWindow.h"
#include "skin/GlyphButton.h"

namespace tornel::skin {

class TGlyphItem;

class TSkinForm : public QWidget, public foundation::IViewWindow
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ windowTitle WRITE setWindowTitle)
    Q_PROPERTY(bool BackgroundTiled READ BackgroundTiled WRITE SetBackgroundTiled)
    Q_PROPERTY(QImage BackgroundImage READ BackgroundImage WRITE SetBackgroundImage)
    Q_PROPERTY(QString BackgroundName READ BackgroundName WRITE SetBackgroundName)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(bool TitleBar READ TitleBar WRITE SetTitleBar)
    Q_PROPERTY(bool Sizeable READ Sizeable WRITE SetSizeable)
    Q_PROPERTY(bool StayOnTop READ StayOnTop WRITE SetStayOnTop)
    Q_PROPERTY(bool ScreenCentered READ ScreenCentered WRITE SetScreenCentered)
    Q_PROPERTY(int HookLeft MEMBER m_hookLeft)
    Q_PROPERTY(int HookTop MEMBER m_hookTop)
    Q_PROPERTY(int HookRight MEMBER m_hookRight)
    Q_PROPERTY(int HookBottom MEMBER m_hookBottom)
    Q_PROPERTY(bool WithRegion READ WithRegion WRITE SetWithRegion)
    Q_PROPERTY(int TransparentColorValue READ TransparentColorValue WRITE SetTransparentColorValue)

public:
    explicit TSkinForm(QWidget* parent = nullptr);
    ~TSkinForm() override;

    bool BackgroundTiled() const { return m_tiled; }
    void SetBackgroundTiled(bool tiled);
    QImage BackgroundImage() const;
    void SetBackgroundImage(const QImage& image);
    QString BackgroundName() const;
    void SetBackgroundName(const QString& name);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);
    bool TitleBar() const { return m_titleBar; }
    void SetTitleBar(bool titleBar);
    bool Sizeable() const { return m_sizeable; }
    void SetSizeable(bool sizeable);
    bool StayOnTop() const { return m_stayOnTop; }
    void SetStayOnTop(bool stayOnTop);
    bool ScreenCentered() const { return m_screenCentered; }
    void SetScreenCentered(bool centered) { m_screenCentered = centered; }
    QRect HookRect() const
    {
        return QRect(QPoint(m_hookLeft, m_hookTop), QPoint(m_hookRight - 1, m_hookBottom - 1));
    }
    bool WithRegion() const { return m_withRegion; }
    void SetWithRegion(bool withRegion);
    int TransparentColorValue() const { return m_transparentColor; }
    void SetTransparentColorValue(int color);

    // Sizes the client area to the background image (AutoSize on, image not empty).
    void ApplyAutoSize();
    // The region the window is clipped to (WithRegion); empty when it is not clipped.
    QRegion WindowRegion() const { return m_region; }
    // Set once the skin finished loading.
    bool Ready() const { return m_ready; }
    // The skin finished loading: the form is ready and shows itself when visible was asked.
    void SkinReady(bool show);

    // Shows the window and disables every other top-level window until it hides.
    void ShowDisablingOthers();
    // Shows the window modally and answers the modal result: the ModalResult of the button that
    // closed it, 0 when it was closed otherwise. A button with a non-zero ModalResult closes it.
    int ShowModal();

    // IViewWindow
    bool IsVisible() const override { return isVisible(); }
    bool IsActive() const override { return isActiveWindow(); }
    void Show() override { show(); }
    void Hide() override { hide(); }
    void Close() override { close(); }
    void Minimize() override { showMinimized(); }
    void MoveTo(std::int32_t left, std::int32_t top) override { move(left, top); }
    void SetEventListener(foundation::IViewWindowEvents* listener) override { m_listener = listener; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void BackgroundChanged();
    void UpdateFlags();
    void UpdateRegion();
    void EnableOthers();

    std::unique_ptr<TGlyphItem> m_background;
    bool m_tiled = false;
    bool m_autoSize = true;
    bool m_titleBar = false;
    bool m_sizeable = false;
    bool m_stayOnTop = false;
    bool m_screenCentered = false;
    int m_hookLeft = 0, m_hookTop = 0, m_hookRight = 0, m_hookBottom = 0;
    bool m_withRegion = false;
    int m_transparentColor = 0xFF00FF;
    bool m_ready = false;
    bool m_regionPending = false;
    QRegion m_region;
    bool m_dragging = false;
    QPoint m_dragOffset;
    bool m_modal = false;
    QEventLoop* m_modalLoop = nullptr;
    std::vector<QPointer<QWidget>> m_disabled;
    foundation::IViewWindowEvents* m_listener = nullptr;
};

// The skin's message window. After loading it finds its children by name: the label "Title"
// (optional), the label "Message" (optional, made word-wrapping) and the glyph button "Option"
// (required, kept hidden: the pattern of every answer button).
class TSkinMessage : public TSkinForm
{
    Q_OBJECT
public:
    explicit TSkinMessage(QWidget* parent = nullptr);

    // Finds the named children; raises ESkinError "Need a Button named \"Option\"" without one.
    void FindParts();
    // Asks the user: one button per caption, cloned from Option; answers the index of the button
    // pressed, or cancelIndex when the window was closed otherwise (Escape presses the cancel
    // button, Enter the default one, a caption's underlined letter its button).
    int ShowMessage(const QString& text, const QStringList& captions, int defaultIndex, int cancelIndex);

    QWidget* TitleLabel() const { return m_title; }
    QWidget* MessageLabel() const { return m_message; }
    TGlyphButton* OptionButton() const { return m_option; }

private:
    QPointer<QWidget> m_title;
    QPointer<QWidget> m_message;
    QPointer<TGlyphButton> m_option;
};

// The region of image's pixels that differ from color (0x00BBGGRR), row by row as runs.
QRegion RegionOfColor(const QImage& image, int color);

} // namespace tornel::skin
