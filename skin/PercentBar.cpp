/*
 * Draws a bar whose glyph image shows only across a filled rectangle proportional to the position
 * within [PosFrom, PosTo]. It grows from the left or bottom, or from the right or top when
 * inverse. Clamping is skipped while the skin is loading, so the attributes may arrive in any
 * order; ImageChanged clamps afterwards and resizes the bar to the image frame.
 */
#include "skin/PercentBar.h"

#include <algorithm>
#include <cmath>

namespace tornel::skin {

TPercentBar::TPercentBar(QWidget* parent) : TCustomGlyph(parent) {}

double TPercentBar::Clamp(double value) const
{
    // With PosTo below PosFrom, the min applied last makes PosTo win.
    return std::min(std::max(value, m_posFrom), m_posTo);
}

void TPercentBar::SetVertical(bool vertical)
{
    m_vertical = vertical;
    update();
}

void TPercentBar::SetInverse(bool inverse)
{
    m_inverse = inverse;
    update();
}

void TPercentBar::SetSteps(int steps)
{
    m_steps = std::clamp(steps, 0, 100000);
    update();
}

void TPercentBar::SetPosFrom(double value)
{
    if (!std::isfinite(value)) return;
    m_posFrom = value;
    if (!IsLoading()) m_position = Clamp(m_position);
    update();
}

void TPercentBar::SetPosTo(double value)
{
    if (!std::isfinite(value)) return;
    m_posTo = value;
    if (!IsLoading()) m_position = Clamp(m_position);
    update();
}

void TPercentBar::SetPosition(double value)
{
    if (!std::isfinite(value)) return;
    value = IsLoading() ? value : Clamp(value);
    if (value == m_position) return;
    m_position = value;
    update();
}

int TPercentBar::Percent() const
{
    const double range = m_posTo - m_posFrom;
    // A zero range gives 0 percent instead of dividing by zero. On [0, 200], position 50 gives 25.
    return range == 0 ? 0 : int(std::lround(100 * (m_position - m_posFrom) / range));
}

void TPercentBar::SetPercent(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // The arithmetic is in double: 50 percent on [0, 200] sets position 100.
    SetPosition(m_posFrom + percent * (m_posTo - m_posFrom) / 100);
}

int TPercentBar::Filled() const
{
    const int extent = m_vertical ? height() : width();
    const double range = m_posTo - m_posFrom;
    if (range == 0 || extent <= 0) return 0;
    double filled = std::round((m_position - m_posFrom) * extent / range);
    if (m_steps > 0) {
        const double step = double(extent) / m_steps;
        // Steps round the fill down to whole steps: width 100, 3 steps and a raw fill of 50 give a
        // step of 33.33, one whole step, and a fill of 33.
        filled = std::round(step * std::trunc(filled / step));
    }
    // Clamped to plus or minus the extent because a position set during loading may lie outside
    // the range; FilledRect treats a negative fill as empty.
    return int(std::clamp(filled, -double(extent), double(extent)));
}

QRect TPercentBar::FilledRect() const
{
    const int filled = std::max(Filled(), 0);
    const int w = width();
    const int h = height();
    if (m_vertical) return m_inverse ? QRect(0, 0, w, filled) : QRect(0, h - filled, w, filled);
    return m_inverse ? QRect(w - filled, 0, filled, h) : QRect(0, 0, filled, h);
}

void TPercentBar::ImageChanged()
{
    if (!IsLoading()) {
        m_position = Clamp(m_position);
        const QSize frame = Item().FrameSize();
        // A zero dimension of the image frame keeps the bar's current size in that direction.
        resize(frame.width() > 0 ? frame.width() : width(), frame.height() > 0 ? frame.height() : height());
    }
    TCustomGlyph::ImageChanged();
}

void TPercentBar::resizeEvent(QResizeEvent* event)
{
    TCustomGlyph::resizeEvent(event);
    update();
}

void TPercentBar::PaintContent(QPainter& painter, const QRect& clip)
{
    Item().DrawAnchored(painter, 0, FilledRect(), clip, Transparent());
}

} // namespace tornel::skin
