/*
 * Tracks whether the mouse is over the glyph and whether the control is enabled, and turns that
 * into a sub-state index that the base glyph paints. Mouse events and the enabled change feed
 * TrackMouse or UpdateSubState. SetHighlighted calls the overridable HighlightChanged, which by
 * default picks the sub-state again.
 */
#include "skin/HighLightGlyph.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <algorithm>

namespace tornel::skin {

TCustomHighLightGlyph::TCustomHighLightGlyph(QWidget* parent) : TStateGlyph(parent)
{
    // Without mouse tracking Qt delivers mouseMoveEvent only while a button is held, so the hover
    // highlight would not follow the pointer.
    setMouseTracking(true);
}

void TCustomHighLightGlyph::SetSubStateCount(int count)
{
    // At least one sub-state; a count of 0 or less becomes 1.
    m_subStateCount = std::max(count, 1);
    UpdateSubState();
    update();
}

void TCustomHighLightGlyph::SetSubStateHighlight(int sub)
{
    m_subStateHighlight = std::max(sub, 0);
    UpdateSubState();
}

void TCustomHighLightGlyph::SetSubStateDisabled(int sub)
{
    m_subStateDisabled = std::max(sub, 0);
    UpdateSubState();
}

void TCustomHighLightGlyph::SetHighlightingMode(THighlightingMode mode)
{
    m_mode = mode;
    SetHighlighted(false);
}

void TCustomHighLightGlyph::SetHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted) return;
    m_highlighted = highlighted;
    HighlightChanged();
}

int TCustomHighLightGlyph::SelectSubState() const
{
    // Disabled wins over highlighted: a disabled control under the mouse still shows
    // m_subStateDisabled.
    if (!isEnabled()) return m_subStateDisabled;
    if (m_highlighted) return m_subStateHighlight;
    return 0;
}

void TCustomHighLightGlyph::UpdateSubState()
{
    const int sub = SelectSubState();
    if (sub == m_subState) return;
    m_subState = sub;
    update();
}

void TCustomHighLightGlyph::ImageChanged()
{
    // The count follows the image. With a horizontal arrangement the sub-states are counted from
    // NumHorzGlyphs, otherwise from NumVertGlyphs, and never below 1.
    m_subStateCount = std::max(
        GlyphArrangement() == TGlyphArrangementKind::gaHorizontal ? NumHorzGlyphs() : NumVertGlyphs(), 1);
    TStateGlyph::ImageChanged();
}

void TCustomHighLightGlyph::TrackMouse(const QPoint& point)
{
    if (m_mode == THighlightingMode::hmMouse) SetHighlighted(HitTest(point.x(), point.y()));
}

void TCustomHighLightGlyph::enterEvent(QEnterEvent* event)
{
    TrackMouse(event->position().toPoint());
    TStateGlyph::enterEvent(event);
}

void TCustomHighLightGlyph::leaveEvent(QEvent* event)
{
    if (m_mode == THighlightingMode::hmMouse) SetHighlighted(false);
    TStateGlyph::leaveEvent(event);
}

void TCustomHighLightGlyph::mouseMoveEvent(QMouseEvent* event)
{
    // Moves outside the widget, which arrive while a button is held, leave the highlight as it is.
    if (rect().contains(event->position().toPoint())) TrackMouse(event->position().toPoint());
    TStateGlyph::mouseMoveEvent(event);
}

void TCustomHighLightGlyph::mousePressEvent(QMouseEvent* event)
{
    TrackMouse(event->position().toPoint());
    TStateGlyph::mousePressEvent(event);
}

void TCustomHighLightGlyph::mouseReleaseEvent(QMouseEvent* event)
{
    TrackMouse(event->position().toPoint());
    TStateGlyph::mouseReleaseEvent(event);
}

void TCustomHighLightGlyph::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) UpdateSubState();
    TStateGlyph::changeEvent(event);
}

} // namespace tornel::skin
