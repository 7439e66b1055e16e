#pragma once
// The skin's button: a pressable glyph with an optional caption, 3-D border and shape, that may
// stay down, click on the right button and repeat its click while held.

#include <QShortcut>
#include <QTimer>
#include <functional>

#include "skin/ActiveGlyph.h"
#include "skin/ShapeData.h"

namespace tornel::skin {

class TGlyphButton : public TCustomActiveGlyph
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(tornel::skin::TButtonLayout Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
    Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)
    Q_PROPERTY(bool ShowCaption READ ShowCaption WRITE SetShowCaption)
    Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
    Q_PROPERTY(int LightColor MEMBER m_lightColor)
    Q_PROPERTY(int ShadeColor MEMBER m_shadeColor)
    Q_PROPERTY(bool Flat MEMBER m_flat)
    Q_PROPERTY(tornel::skin::TShapeData* Shape READ Shape)
    Q_PROPERTY(bool AllowRight MEMBER m_allowRight)
    Q_PROPERTY(bool Default READ Default WRITE SetDefault)
    Q_PROPERTY(bool Cancel READ Cancel WRITE SetCancel)
    Q_PROPERTY(int ModalResult MEMBER m_modalResult)
    Q_PROPERTY(bool AllowTimer READ AllowTimer WRITE SetAllowTimer)
    Q_PROPERTY(int InitialPause READ InitialPause WRITE SetInitialPause)
    Q_PROPERTY(int RepeatPause READ RepeatPause WRITE SetRepeatPause)

public:
    explicit TGlyphButton(QWidget* parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& caption);
    TButtonLayout Layout() const { return m_layout; }
    void SetLayout(TButtonLayout layout);
    int Margin() const { return m_margin; }
    void SetMargin(int margin);
    int Spacing() const { return m_spacing; }
    void SetSpacing(int spacing);
    bool ShowCaption() const { return m_showCaption; }
    void SetShowCaption(bool show);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int width);
    TShapeData* Shape() const { return m_shape; }
    bool AllowTimer() const { return m_allowTimer; }
    void SetAllowTimer(bool allow);
    int InitialPause() const { return m_initialPauseMs; }
    void SetInitialPause(int ms) { m_initialPauseMs = std::max(ms, 1); }
    int RepeatPause() const { return m_repeatPauseMs; }
    void SetRepeatPause(int ms) { m_repeatPauseMs = std::max(ms, 1); }
    void SetStayDown(bool stayDown) override;
    // Enter clicks a Default button and Escape a Cancel button while their window is active.
    bool Default() const { return m_default; }
    void SetDefault(bool isDefault);
    bool Cancel() const { return m_cancel; }
    void SetCancel(bool isCancel);

    // The modal result of the last clicked button of a window is kept on the window as the
    // dynamic property "ModalResult".
    std::function<void()> OnClick;
    std::function<void()> OnRightClick;

    // Performs a click as the mouse would.
    void Click(Qt::MouseButton button = Qt::LeftButton) { DoClick(button); }

protected:
    bool AcceptsButton(Qt::MouseButton button) const override;
    void DoPress() override;
    void DoRelease() override;
    void DoClick(Qt::MouseButton button) override;
    void ImageChanged() override;
    void PaintContent(QPainter& painter, const QRect& clip) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void UpdateLayout();

private:
    void RepeatTick();
    void StopTimer();
    // Keeps the window shortcuts (Enter, Escape, the caption's accelerator) in step.
    void UpdateShortcuts();
    void KeyClick();

    QString m_caption;
    TButtonLayout m_layout = TButtonLayout::blGlyphBack;
    int m_margin = 0;
    int m_spacing = 4;
    bool m_showCaption = true;
    int m_borderWidth = 0;
    int m_lightColor = kClBtnHighlight;
    int m_shadeColor = kClBtnShadow;
    bool m_flat = false;
    TShapeData* m_shape;
    bool m_allowRight = false;
    bool m_default = false;
    bool m_cancel = false;
    int m_modalResult = 0;
    bool m_allowTimer = false;
    int m_initialPauseMs = 200;
    int m_repeatPauseMs = 100;
    QTimer* m_timer = nullptr;
    QRect m_captionRect;
    QShortcut* m_enter = nullptr;
    QShortcut* m_escape = nullptr;
    QShortcut* m_accelerator = nullptr;
};

} // namespace tornel::skin
