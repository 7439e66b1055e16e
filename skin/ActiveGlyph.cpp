/*
 * Runs a glyph's mouse press cycle and turns it into sub-state changes, callbacks and optional
 * state rotation. mousePressEvent records the button and sets the pressing flag before DoPress.
 * mouseReleaseEvent clears the flag and calls DoRelease, then calls DoClick only when the release
 * lands inside the hit area. Down changes through SetDown (checked) or StoreDown (unchecked); both
 * end in DownChanged, which fires the callbacks and recomputes the sub-state.
 */
#include "skin/ActiveGlyph.h"

#include <QMouseEvent>
#include <algorithm>

namespace tornel::skin {

TCustomActiveGlyph::TCustomActiveGlyph(QWidget* parent) : TCustomHighLightGlyph(parent)
{
    // The down and pressed sub-states default to 2, so the four sub-states are used as 1
    // highlight, 2 pressed or down, and 3 disabled.
    SetSubStateCount(4);
    SetSubStateHighlight(1);
    SetSubStateDisabled(3);
}

void TCustomActiveGlyph::SetStayDown(bool stayDown)
{
    m_stayDown = stayDown;
    UpdateSubState();
}

void TCustomActiveGlyph::SetSubStateDown(int sub)
{
    m_subStateDown = std::max(sub, 0);
    UpdateSubState();
}

void TCustomActiveGlyph::SetSubStatePressed(int sub)
{
    m_subStatePressed = std::max(sub, 0);
    UpdateSubState();
}

void TCustomActiveGlyph::SetDown(bool down)
{
    // Only a button that stays down takes a Down value, and only when CanSetDown agrees; an
    // unchanged value fires nothing.
    if (down == m_down || !StayDown() || !CanSetDown(down)) return;
    m_down = down;
    DownChanged();
}

void TCustomActiveGlyph::StoreDown(bool down)
{
    if (down == m_down) return;
    m_down = down;
    DownChanged();
}

void TCustomActiveGlyph::DownChanged()
{
    if (m_down ? bool(OnDown) : bool(OnUp)) (m_down ? OnDown : OnUp)();
    if (OnChange) {
        // OnChange gets a copy, so a handler that writes to it does not alter m_down.
        bool down = m_down;
        OnChange(down);
    }
    UpdateSubState();
}

int TCustomActiveGlyph::SelectSubState() const
{
    if (!isEnabled()) return SubStateDisabled();
    // A down glyph under the mouse shows the pressed sub-state; otherwise it shows the down one.
    if (m_down) return Highlighted() ? m_subStatePressed : m_subStateDown;
    if (m_pressing) return m_subStatePressed;
    return TCustomHighLightGlyph::SelectSubState();
}

void TCustomActiveGlyph::RotateState()
{
    // Wraps past the last state: with states 0 to 3, state 3 goes to 0.
    const int next = State() >= StateLast() ? StateFirst() : State() + 1;
    SetState(next);
}

void TCustomActiveGlyph::DoPress()
{
    // The caller has already set m_pressing, so this shows the pressed sub-state.
    UpdateSubState();
    if (m_rotation == TStateRotation::srRotateOnPress) RotateState();
    if (OnPress) OnPress();
}

void TCustomActiveGlyph::DoRelease()
{
    if (m_rotation == TStateRotation::srRotateOnRelease) RotateState();
    // Toggles Down on each release of a button that stays down.
    if (StayDown()) SetDown(!m_down);
    UpdateSubState();
    if (OnRelease) OnRelease();
}

void TCustomActiveGlyph::mousePressEvent(QMouseEvent* event)
{
    TrackMouse(event->position().toPoint());
    const QPoint point = event->position().toPoint();
    // A second press while one is tracked, a button that is not accepted, or a point outside the
    // hit area is ignored, so the event goes on to the parent.
    if (m_pressing || !AcceptsButton(event->button()) || !HitTest(point.x(), point.y())) {
        event->ignore();
        return;
    }
    m_button = event->button();
    m_pressing = true;
    // Grabbing makes the release arrive here even when the pointer has left the glyph.
    if (m_button == Qt::RightButton) grabMouse();
    DoPress();
}

void TCustomActiveGlyph::mouseReleaseEvent(QMouseEvent* event)
{
    TrackMouse(event->position().toPoint());
    // Only the release of the button that started the press ends it.
    if (!m_pressing || event->button() != m_button) return;
    // Copied because DoRelease and the click test run after m_pressing is cleared.
    const Qt::MouseButton button = m_button;
    m_pressing = false;
    DoRelease();
    if (button == Qt::RightButton) releaseMouse();
    const QPoint point = event->position().toPoint();
    // Dragging off the glyph before releasing gives no click.
    if (HitTest(point.x(), point.y())) DoClick(button);
}

void TCustomActiveGlyph::changeEvent(QEvent* event)
{
    // Without this, a press cut short by disabling would keep the pressed sub-state once the glyph
    // is enabled again.
    if (event->type() == QEvent::EnabledChange) m_pressing = false;
    TCustomHighLightGlyph::changeEvent(event);
}

} // namespace tornel::skin
