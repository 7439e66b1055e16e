/*
 * Builds the skin button on the active-glyph base by overriding its press, release and click hooks
 * to add click routing, auto-repeat and painting. Changes to the caption, layout, margin, spacing,
 * size or image go through UpdateLayout. UpdateLayout places the glyph and caches the caption
 * rectangle that PaintContent draws in. UpdateShortcuts creates and deletes window-level shortcuts
 * for Enter, Escape and the caption's mnemonic as Default, Cancel and Caption change. These
 * shortcuts send keys into the same DoClick path as the mouse.
 */
#include "skin/GlyphButton.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace tornel::skin {

TGlyphButton::TGlyphButton(QWidget* parent) : TCustomActiveGlyph(parent), m_shape(new TShapeData(this))
{
    resize(25, 25);
    SetStayDown(false);
}

void TGlyphButton::SetCaption(const QString& caption)
{
    m_caption = caption;
    UpdateShortcuts();
    UpdateLayout();
    update();
}

void TGlyphButton::SetDefault(bool isDefault)
{
    m_default = isDefault;
    UpdateShortcuts();
}

void TGlyphButton::SetCancel(bool isCancel)
{
    m_cancel = isCancel;
    UpdateShortcuts();
}

void TGlyphButton::UpdateShortcuts()
{
    // A shortcut is deleted when it is unwanted or has no key. It is created once when first
    // needed and afterwards only gets a new key, so repeated calls never stack duplicates.
    const auto keep = [this](QShortcut*& shortcut, bool wanted, const QKeySequence& keys) {
        if (!wanted || keys.isEmpty()) {
            delete shortcut;
            shortcut = nullptr;
            return;
        }
        if (!shortcut) {
            // The button's window is the shortcut's context: the button itself never has focus.
            shortcut = new QShortcut(this);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, &TGlyphButton::KeyClick);
        }
        shortcut->setKey(keys);
    };
    keep(m_enter, m_default, QKeySequence(Qt::Key_Return));
    keep(m_escape, m_cancel, QKeySequence(Qt::Key_Escape));
    // The accelerator is always wanted, but QKeySequence::mnemonic gives an empty sequence for a
    // caption without an ampersand, so such a caption gets no shortcut; "&Open" gives Alt+O.
    keep(m_accelerator, true, QKeySequence::mnemonic(m_caption));
}

void TGlyphButton::KeyClick()
{
    // A disabled button ignores its keys, and DoClick also drops clicks on a hidden button.
    if (isEnabled()) DoClick(Qt::LeftButton);
}

void TGlyphButton::SetLayout(TButtonLayout layout)
{
    m_layout = layout;
    UpdateLayout();
    update();
}

void TGlyphButton::SetMargin(int margin)
{
    // -1 is the lowest allowed value and means automatic: UpdateLayout then works out the margin
    // (and likewise the spacing) from the free space.
    m_margin = std::max(margin, -1);
    UpdateLayout();
    update();
}

void TGlyphButton::SetSpacing(int spacing)
{
    m_spacing = std::max(spacing, -1);
    UpdateLayout();
    update();
}

void TGlyphButton::SetShowCaption(bool show)
{
    m_showCaption = show;
    UpdateLayout();
    update();
}

void TGlyphButton::SetBorderWidth(int width)
{
    // The border is kept to between 0 and 64 lines.
    m_borderWidth = std::clamp(width, 0, 64);
    update();
}

void TGlyphButton::SetStayDown(bool stayDown)
{
    TCustomActiveGlyph::SetStayDown(stayDown);
    // A stay-down button has five substates, with separate down (2) and pressed (3) ones. A plain
    // button has four, and its down and pressed states share substate 2.
    if (stayDown) {
        SetSubStateCount(5);
        SetSubStateDown(2);
        SetSubStatePressed(3);
        SetSubStateDisabled(4);
    } else {
        SetSubStateCount(4);
        SetSubStateDown(2);
        SetSubStatePressed(2);
        SetSubStateDisabled(3);
    }
}

void TGlyphButton::SetAllowTimer(bool allow)
{
    m_allowTimer = allow;
    // Turning repeat off deletes the timer; DoPress creates a new one once repeat is allowed
    // again.
    if (!allow) {
        delete m_timer;
        m_timer = nullptr;
    }
}

bool TGlyphButton::AcceptsButton(Qt::MouseButton button) const
{
    return button == Qt::LeftButton || (m_allowRight && button == Qt::RightButton);
}

void TGlyphButton::DoPress()
{
    TCustomActiveGlyph::DoPress();
    update();
    // Only a left press repeats. With the defaults, the first repeated click comes 200 ms after
    // the press and later ones come every 100 ms.
    if (!m_allowTimer || PressedButton() != Qt::LeftButton) return;
    if (!m_timer) {
        m_timer = new QTimer(this);
        connect(m_timer, &QTimer::timeout, this, &TGlyphButton::RepeatTick);
    }
    m_timer->start(m_initialPauseMs);
}

void TGlyphButton::RepeatTick()
{
    // The switch to the repeat pause happens on every tick, so the initial pause applies once per
    // press. While Pressing() is false, ticks keep arriving but click nothing.
    m_timer->setInterval(m_repeatPauseMs);
    if (!Pressing()) return;
    try {
        DoClick(Qt::LeftButton);
    } catch (...) {
        // If a click handler throws, the repeat stops before the exception propagates, so the
        // click is not retried on the next tick.
        StopTimer();
        throw;
    }
}

void TGlyphButton::StopTimer()
{
    if (m_timer) m_timer->stop();
}

void TGlyphButton::DoRelease()
{
    // The repeat stops before the base handles the release.
    StopTimer();
    TCustomActiveGlyph::DoRelease();
    update();
}

void TGlyphButton::DoClick(Qt::MouseButton button)
{
    if (!isVisible() || !isEnabled()) return;
    // The modal result is stored on the window before the handler runs, so OnClick can already
    // read it. A button that is its own window stores nothing.
    if (QWidget* form = window(); form && form != this) form->setProperty("ModalResult", m_modalResult);
    // Any button other than the right one runs OnClick.
    if (button == Qt::RightButton) {
        if (OnRightClick) OnRightClick();
    } else if (OnClick) {
        OnClick();
    }
}

void TGlyphButton::changeEvent(QEvent* event)
{
    // Disabling stops auto-repeat. A font or parent change can change the caption's measured size,
    // so the layout is redone.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) StopTimer();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::ParentChange) UpdateLayout();
    TCustomActiveGlyph::changeEvent(event);
}

void TGlyphButton::resizeEvent(QResizeEvent* event)
{
    UpdateLayout();
    TCustomActiveGlyph::resizeEvent(event);
}

void TGlyphButton::ImageChanged()
{
    TCustomActiveGlyph::ImageChanged();
    UpdateLayout();
}

void TGlyphButton::UpdateLayout()
{
    const QSize client = size();
    const QSize glyph = Item().IsEmpty() ? QSize(0, 0) : Item().FrameSize();
    const bool hasCaption = m_showCaption && !m_caption.isEmpty();
    QSize text(0, 0);
    if (hasCaption)
        text = fontMetrics()
                   .boundingRect(QRect(0, 0, client.width(), 0), Qt::TextSingleLine | Qt::TextShowMnemonic,
                                 m_caption)
                   .size();

    // By default both glyph and caption are centred, and the +1 rounds an odd leftover toward the
    // right and bottom; for example, a 16-pixel glyph in 25 pixels starts at 5.
    QPoint glyphPos((client.width() - glyph.width() + 1) / 2, (client.height() - glyph.height() + 1) / 2);
    QPoint textPos((client.width() - text.width() + 1) / 2, (client.height() - text.height() + 1) / 2);

    // This writes the stored spacing itself, not a local copy.
    if (!hasCaption || glyph.isEmpty() || m_layout == TButtonLayout::blGlyphBack) m_spacing = 0;

    if (m_layout != TButtonLayout::blGlyphBack) {
        const bool horizontal =
            m_layout == TButtonLayout::blGlyphLeft || m_layout == TButtonLayout::blGlyphRight;
        const int c = horizontal ? client.width() : client.height();
        const int g = horizontal ? glyph.width() : glyph.height();
        const int t = horizontal ? text.width() : text.height();
        int margin = m_margin;
        int spacing = m_spacing;
        // Example along one axis with c=100, g=16 and t=40. Margin and spacing both -1 give 14
        // each (glyph at 14, text at 44). Margin -1 with spacing 4 gives margin 20 and centres the
        // pair (glyph 20, text 40–80). Margin 5 with spacing -1 gives spacing 19.
        if (margin == -1) {
            if (spacing == -1)
                margin = spacing = (c - (g + t)) / 3;
            else
                margin = (c - (g + spacing + t) + 1) / 2;
        } else if (spacing == -1) {
            spacing = ((c - margin - g) - t) / 2;
        }
        int glyphAt = margin;
        int textAt = margin + g + spacing;
        // For right and bottom layouts, the margin is measured from the far edge and the caption
        // sits before the glyph.
        if (m_layout == TButtonLayout::blGlyphRight || m_layout == TButtonLayout::blGlyphBottom) {
            glyphAt = c - margin - g;
            textAt = glyphAt - spacing - t;
        }
        if (horizontal) {
            glyphPos.setX(glyphAt);
            textPos.setX(textAt);
        } else {
            glyphPos.setY(glyphAt);
            textPos.setY(textAt);
        }
    }
    // When AutoSize is on and a glyph is present, or while loading, the glyph position is left
    // alone; the caption rectangle is stored in every case.
    if (!(AutoSize() && !glyph.isEmpty()) && !IsLoading()) {
        SetGlyphLeft(glyphPos.x());
        SetGlyphTop(glyphPos.y());
    }
    m_captionRect = QRect(textPos, text);
}

void TGlyphButton::PaintContent(QPainter& painter, const QRect& clip)
{
    TCustomActiveGlyph::PaintContent(painter, clip);
    const bool sunken = Pressing() || Down();

    // A flat button shows its border only while highlighted. The light and shade colours swap
    // while the button is pressed or down, so the bevel looks sunken.
    if (m_borderWidth > 0 && !(m_flat && !Highlighted())) {
        const QColor light = ToQColor(sunken ? m_shadeColor : m_lightColor);
        const QColor shade = ToQColor(sunken ? m_lightColor : m_shadeColor);
        const int w = width();
        const int h = height();
        // Each pass draws one rectangle one pixel further in, with the light colour on top and
        // left and the shade on bottom and right.
        for (int i = 0; i < m_borderWidth; ++i) {
            painter.setPen(light);
            painter.drawLine(i, i, w - 1 - i, i);
            painter.drawLine(i, i, i, h - 1 - i);
            painter.setPen(shade);
            painter.drawLine(w - 1 - i, i, w - 1 - i, h - 1 - i);
            painter.drawLine(i, h - 1 - i, w - 1 - i, h - 1 - i);
        }
    }

    if (m_shape->Visible()) {
        const int penWidth = m_shape->Pen()->Width();
        QPen pen(isEnabled() ? ToQColor(m_shape->Pen()->Color()) : QColor(Qt::gray));
        pen.setWidth(penWidth);
        painter.setPen(penWidth > 0 ? pen : QPen(Qt::NoPen));
        if (m_shape->Brush()->Style() == TBrushStyle::bsClear)
            painter.setBrush(Qt::NoBrush);
        else
            painter.setBrush(ToQColor(m_shape->Brush()->Color()));
        // The inset keeps half the pen inside the control, and one more pixel comes off the right
        // and bottom; for example, 25×25 with margin 2 and pen 1 gives a 20×20 rectangle at (2,2).
        const int inset = m_shape->Margin() + penWidth / 2;
        QRect r = rect().adjusted(inset, inset, -inset - 1, -inset - 1);
        const int side = std::min(r.width(), r.height());
        const QRect square(r.left() + (r.width() - side) / 2, r.top() + (r.height() - side) / 2, side, side);
        painter.setRenderHint(QPainter::Antialiasing, false);
        switch (m_shape->Shape()) {
        case TShapeType::stRectangle:
            painter.drawRect(r);
            break;
        case TShapeType::stSquare:
            painter.drawRect(square);
            break;
        case TShapeType::stRoundRect: {
            // The corner radius ends up as an eighth of the shorter side (a quarter, halved).
            const int corner = std::min(r.width(), r.height()) / 4;
            painter.drawRoundedRect(r, corner / 2.0, corner / 2.0);
            break;
        }
        case TShapeType::stRoundSquare:
            painter.drawRoundedRect(square, side / 32.0, side / 32.0);
            break;
        case TShapeType::stEllipse:
            painter.drawEllipse(r);
            break;
        case TShapeType::stCircle:
            painter.drawEllipse(square);
            break;
        }
    }

    if (m_showCaption && !m_caption.isEmpty()) {
        painter.setFont(font());
        constexpr int kFlags = Qt::TextSingleLine | Qt::TextShowMnemonic;
        if (isEnabled()) {
            painter.setPen(palette().color(QPalette::WindowText));
            painter.drawText(m_captionRect, Qt::AlignCenter | kFlags, m_caption);
        } else {
            painter.setPen(Qt::white);
            painter.drawText(m_captionRect.translated(1, 1), kFlags, m_caption);
            painter.setPen(Qt::gray);
            painter.drawText(m_captionRect, kFlags, m_caption);
        }
    }
}

} // namespace tornel::skin
