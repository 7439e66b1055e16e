/*
 * Overrides the slider's setter and mouse handlers. SetPosition does nothing while a drag is on
 * and calls no callbacks. A press on the thumb starts a drag and calls OnBeginChange. A press
 * elsewhere inside the widget jumps there with a single FireChange. Moves repaint without
 * reporting, and release reports once and then calls OnEndChange.
 */
#include "skin/GlyphSeek.h"

#include <QMouseEvent>

namespace tornel::skin {

void TGlyphSeek::SetPosition(double value)
{
    if (m_dragging || PosTo() == PosFrom()) return;
    // While loading, the raw value is stored without clamping or repainting.
    if (IsLoading()) {
        m_position = value;
        return;
    }
    value = Clamp(value);
    if (value == m_position) return;
    // Taken before the change so both the old and the new thumb area are repainted.
    const QRect old = ThumbRect();
    m_position = value;
    UpdateGrade();
    RepaintRect(old.united(ThumbRect()));
}

void TGlyphSeek::mousePressEvent(QMouseEvent* event)
{
    TrackMouse(event->position().toPoint());
    // The mouse is tracked for every button before the filter.
    if (event->button() != Qt::LeftButton) return;
    const QPoint point = event->position().toPoint();
    if (HitTest(point.x(), point.y())) {
        if (OnBeginChange) OnBeginChange();
        m_dragging = true;
        // Offset from the thumb centre, subtracted on move so the thumb does not jump under the
        // pointer.
        m_dragOffset = point - ThumbPoint();
        return;
    }
    // Strict bounds leave out row 0 and column 0.
    if (point.x() > 0 && point.x() < width() && point.y() > 0 && point.y() < height()) {
        const QRect old = ThumbRect();
        // A jump fires OnChange but neither OnBeginChange nor OnEndChange.
        m_position = PositionAt(point);
        FireChange();
        UpdateGrade();
        RepaintRect(old.united(ThumbRect()));
    }
}

void TGlyphSeek::mouseMoveEvent(QMouseEvent* event)
{
    TrackMouse(event->position().toPoint());
    if (!m_dragging) return;
    const QRect old = ThumbRect();
    // No FireChange during the drag; the value is reported on release.
    m_position = PositionAt(event->position().toPoint() - m_dragOffset);
    UpdateGrade();
    RepaintRect(old.united(ThumbRect()));
}

void TGlyphSeek::mouseReleaseEvent(QMouseEvent* event)
{
    TrackMouse(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !m_dragging) return;
    m_dragging = false;
    FireChange();
    if (OnEndChange) OnEndChange();
}

} // namespace tornel::skin
