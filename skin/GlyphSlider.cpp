/*
 * A thumb position is kept as a double within the range between PosFrom and PosTo, whichever of
 * them is larger. PointOf maps it to a thumb centre on a line track or a circle; PositionAt is its
 * inverse. Changes pass through FireChange, where OnChange may adjust the value. UpdateGrade then
 * picks the state frame in proportion to the position, and the union of the old and new thumb
 * rectangles is repainted. While loading, values are stored raw and clamped later in ImageChanged.
 * Knobs also turn by vertical drag, by wheel and by double-click, the last two bracketed by
 * StepTo.
 */
#include "skin/GlyphSlider.h"

#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tornel::skin {

namespace {

constexpr double kPi = std::numbers::pi;
// A knob's whole range in pixels of vertical drag, and in wheel notches.
constexpr double kKnobDragPixels = 160;
constexpr double kKnobWheelNotches = 40;

int Round(double value)
{
    // Clamping first keeps large products inside int before rounding.
    return int(std::lround(std::clamp(value, -1e9, 1e9)));
}

// The angle of (dx, dy) measured from straight down towards the right, in [0, 2 pi).
double DownAngle(double dx, double dy)
{
    // The arguments are swapped on purpose: (0,1), straight down, gives 0; (1,0) gives π/2;
    // (0,-1), up, gives π; (-1,0) gives -π/2, raised to 3π/2.
    double angle = std::atan2(dx, dy);
    if (angle < 0) angle += 2 * kPi;
    return angle;
}

} // namespace

TGlyphSlider::TGlyphSlider(QWidget* parent) : THighLightGlyph(parent)
{
    SetAutoSize(false);
    SetSubStateCount(3);
    resize(30, 30);
}

void TGlyphSlider::SetCentered(bool centered)
{
    // The getter always reports false; only setting true acts, moving to the midpoint.
    if (centered) SetPosition((m_posFrom + m_posTo) / 2);
}

double TGlyphSlider::Clamp(double position) const
{
    // Non-finite input falls back to PosFrom. Bounds are ordered, so a reversed range works: for
    // 100..0, 150 clamps to 100.
    if (!std::isfinite(position)) position = m_posFrom;
    return std::clamp(position, std::min(m_posFrom, m_posTo), std::max(m_posFrom, m_posTo));
}

void TGlyphSlider::SetPosFrom(double value)
{
    if (!std::isfinite(value)) return;
    m_posFrom = value;
    m_position = Clamp(m_position);
    UpdateGrade();
    update();
}

void TGlyphSlider::SetPosTo(double value)
{
    if (!std::isfinite(value)) return;
    m_posTo = value;
    m_position = Clamp(m_position);
    UpdateGrade();
    update();
}

void TGlyphSlider::FireChange()
{
    if (OnChange) {
        // Passed by reference so the handler can change it; the result is clamped again.
        double position = m_position;
        OnChange(position);
        m_position = Clamp(position);
    }
}

void TGlyphSlider::SetPosition(double value)
{
    // An empty range ignores the call. While loading, only a finite raw value is kept.
    if (m_posTo == m_posFrom || IsLoading()) {
        if (IsLoading() && std::isfinite(value)) m_position = value;
        return;
    }
    value = Clamp(value);
    if (value == m_position) return;
    const QRect old = ThumbRect();
    // Begin and end are skipped during a drag, which already has its own pair.
    if (!m_dragging && OnBeginChange) OnBeginChange();
    m_position = value;
    FireChange();
    if (!m_dragging && OnEndChange) OnEndChange();
    UpdateGrade();
    RepaintRect(old.united(ThumbRect()));
}

int TGlyphSlider::Percent() const
{
    const double range = m_posTo - m_posFrom;
    if (range == 0) return 0;
    // Example: for 0..200 at 50 this gives 25; for the reversed 100..0 at 25 it gives
    // 100·(25-100)/(-100) = 75.
    return Round(100 * (m_position - m_posFrom) / range);
}

void TGlyphSlider::SetPercent(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // Example: 30 percent of 100..0 gives 100 + 30·(-100)/100 = 70.
    SetPosition(m_posFrom + percent * (m_posTo - m_posFrom) / 100);
}

void TGlyphSlider::SetStyle(TSliderStyle style)
{
    m_style = style;
    update();
}

void TGlyphSlider::SetLineDirection(TLineDirection direction)
{
    m_direction = direction;
    update();
}

void TGlyphSlider::SetLineDisplacement(int displacement)
{
    m_displacement = std::clamp(displacement, -100000, 100000);
    update();
}

void TGlyphSlider::SetCircleSlideAngle(int degrees)
{
    m_angleDegrees = std::clamp(degrees, 10, 350);
    update();
}

void TGlyphSlider::SetCircleRadius(int radius)
{
    m_radius = std::clamp(radius, 6, 100000);
    update();
}

void TGlyphSlider::SetCircleClockwise(bool clockwise)
{
    m_clockwise = clockwise;
    update();
}

void TGlyphSlider::SetRangeValue(int value)
{
    m_rangeValue = value;
    update();
}

// Keeps the thumb inside the widget. Example: width 100 and frame width 15 give left 7 and right
// point 91. The centre then runs from 7 to 92 (exclusive edge), and at 92 the frame spans 85..99.
QRect TGlyphSlider::Track() const
{
    const QSize frame = Item().FrameSize();
    const int left = frame.width() / 2;
    const int top = frame.height() / 2;
    // Right and bottom are exclusive edges: right() + 1 and bottom() + 1 give them back.
    return QRect(QPoint(left, top),
                 QPoint(width() - left - frame.width() % 2 - 1, height() - top - frame.height() % 2 - 1));
}

double TGlyphSlider::AngleOf(double position) const
{
    const double sweep = m_angleDegrees * kPi / 180;
    const double range = m_posTo - m_posFrom;
    // The sweep is centred on π, straight up. At 350 degrees, PosFrom lies 5 degrees from straight
    // down and PosTo at 355 degrees.
    const double start = kPi - sweep / 2;
    return range == 0 ? start : start + (position - m_posFrom) * sweep / range;
}

QPoint TGlyphSlider::PointOf(double position) const
{
    if (m_style == TSliderStyle::ssCircle) {
        const double phi = AngleOf(position);
        const int side = m_clockwise ? -1 : 1;
        // Angle 0 is straight down and π straight up; side mirrors x for the clockwise direction.
        return {width() / 2 + side * Round(m_radius * std::sin(phi)),
                height() / 2 + Round(m_radius * std::cos(phi))};
    }
    // Track edges as the rectangle's left/top/right/bottom coordinates (right and bottom exclusive
    // of QRect's convention: taken from the corner points directly).
    const QRect track = Track();
    const int left = track.left();
    const int top = track.top();
    const int right = track.right() + 1;
    const int bottom = track.bottom() + 1;
    const double range = m_posTo - m_posFrom;
    if (IsVertical()) {
        // PosFrom is at the bottom and PosTo at the top.
        const int y = range == 0 ? 0 : bottom + Round((position - m_posFrom) * (top - bottom) / range);
        int x = width() / 2 + m_displacement;
        const int span = bottom - top;
        // Diagonal: x runs linearly from left at the top to right at the bottom. The product is
        // widened to avoid int overflow.
        if (m_direction == TLineDirection::dirDiagonal)
            x = span == 0 ? left : left + int(std::int64_t(right - left) * (y - top) / span);
        else if (m_direction == TLineDirection::dirInvertedDiagonal)
            x = span == 0 ? right : right + int(std::int64_t(left - right) * (y - top) / span);
        return {x, y};
    }
    // PosFrom is at the left edge and PosTo at the exclusive right edge.
    const int x = range == 0 ? 0 : left + Round((position - m_posFrom) * (right - left) / range);
    int y = height() / 2 + m_displacement;
    const int span = right - left;
    if (m_direction == TLineDirection::dirDiagonal)
        y = span == 0 ? top : top + int(std::int64_t(bottom - top) * (x - left) / span);
    else if (m_direction == TLineDirection::dirInvertedDiagonal)
        y = span == 0 ? bottom : bottom + int(std::int64_t(top - bottom) * (x - left) / span);
    return {x, y};
}

double TGlyphSlider::CircleAngleAt(const QPoint& point) const
{
    const int side = m_clockwise ? -1 : 1;
    // Mirroring x puts pointer angles in the same frame as AngleOf.
    return DownAngle(side * (point.x() - width() / 2), point.y() - height() / 2);
}

double TGlyphSlider::PositionAt(const QPoint& point) const
{
    const double range = m_posTo - m_posFrom;
    if (m_style == TSliderStyle::ssCircle) {
        const double sweep = m_angleDegrees * kPi / 180;
        const double low = kPi - sweep / 2;
        const double high = kPi + sweep / 2;
        const double theta = CircleAngleAt(point);
        const double phi = AngleOf(m_position);
        // Within π of the current angle, the pointer is followed and clamped to the sweep.
        // Otherwise it has crossed the gap around straight down, and the thumb holds the end on
        // its own side instead of jumping.
        const double alpha =
            std::abs(phi - theta) < kPi ? std::clamp(theta, low, high) : (phi < kPi ? low : high);
        const int side = m_clockwise ? -1 : 1;
        const QPoint onCircle(width() / 2 + side * Round(m_radius * std::sin(alpha)),
                              height() / 2 + Round(m_radius * std::cos(alpha)));
        // Example: with a 350-degree sweep, angle π lies halfway and gives the midpoint of the
        // range.
        return Clamp(m_posFrom + (CircleAngleAt(onCircle) - low) * range / sweep);
    }
    const QRect track = Track();
    const int left = track.left();
    const int top = track.top();
    const int right = track.right() + 1;
    const int bottom = track.bottom() + 1;
    if (IsVertical())
        return Clamp(top == bottom ? 0 : m_posFrom + range * (point.y() - bottom) / double(top - bottom));
    return Clamp(right == left ? 0 : m_posFrom + range * (point.x() - left) / double(right - left));
}

QRect TGlyphSlider::ThumbRect() const
{
    const QSize frame = Item().FrameSize();
    const QPoint centre = ThumbPoint();
    // The frame is centred on the thumb point, matching Track's half-frame inset.
    return QRect(centre - QPoint(frame.width() / 2, frame.height() / 2), frame);
}

bool TGlyphSlider::HitTest(int x, int y) const
{
    if (Item().IsEmpty()) return false;
    const QRect thumb = ThumbRect();
    const int px = x - thumb.left();
    const int py = y - thumb.top();
    if (px < 0 || py < 0 || px >= thumb.width() || py >= thumb.height()) return false;
    const QImage& image = Item().Image()->Image();
    // A hit needs the image pixel at this offset to differ in RGB from the image's top-left pixel,
    // which serves as the background colour.
    return (image.pixel(px, py) & 0xFFFFFF) != (image.pixel(0, 0) & 0xFFFFFF);
}

void TGlyphSlider::UpdateGrade()
{
    if (IsLoading()) return;
    const double range = m_posTo - m_posFrom;
    // Example: states 0..10 with position 25 of 0..100 give lround(2.5) = 3.
    const int grade =
        range == 0 ? StateFirst()
                   : StateFirst() + Round((m_position - m_posFrom) * (StateLast() - StateFirst()) / range);
    SetState(grade);
}

void TGlyphSlider::ImageChanged()
{
    // Clamping waits until loading is over, so raw loaded values survive until then.
    if (!IsLoading()) m_position = Clamp(m_position);
    THighLightGlyph::ImageChanged();
    // The grade is set after the base class has handled the new image.
    UpdateGrade();
}

void TGlyphSlider::MoveThumb(double position)
{
    const QRect old = ThumbRect();
    m_position = Clamp(position);
    FireChange();
    UpdateGrade();
    RepaintRect(old.united(ThumbRect()));
}

void TGlyphSlider::PaintContent(QPainter& painter, const QRect& clip)
{
    const QRect thumb = ThumbRect();
    Item().DrawAt(painter, FrameIndex(), thumb.left(), thumb.top(), clip, Transparent());
    if (!m_showPosition && !m_showRange) return;
    QString text;
    // Priority: range value first, then percent, then the position truncated towards zero.
    if (m_showRange)
        text = QString::number(m_rangeValue);
    else if (m_showPercent)
        text = QString::number(Percent()) + '%';
    else
        text = QString::number(static_cast<long long>(std::trunc(std::clamp(m_position, -1e15, 1e15))));
    QFont font = this->font();
    if (!m_fontName.isEmpty()) font.setFamily(m_fontName);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    const QSize size(metrics.horizontalAdvance(text), metrics.height());
    // Centred on the thumb, using the exclusive right and bottom edges.
    const QRect box(QPoint((thumb.left() + thumb.right() + 1 - size.width()) / 2,
                           (thumb.top() + thumb.bottom() + 1 - size.height()) / 2),
                    size);
    painter.fillRect(box, ToQColor(m_fontBackgroundColor));
    painter.setPen(ToQColor(m_fontColor));
    painter.drawText(box, Qt::AlignCenter, text);
}

bool TGlyphSlider::InsideKnob(const QPoint& point) const
{
    const QSize frame = Item().FrameSize();
    // Reach is the radius plus half the frame's larger side.
    const double reach = m_radius + std::max(frame.width(), frame.height()) / 2.0;
    return std::hypot(point.x() - width() / 2.0, point.y() - height() / 2.0) <= reach;
}

void TGlyphSlider::StepTo(double position)
{
    // An empty range skips both the callbacks and the move.
    if (m_posTo == m_posFrom) return;
    if (OnBeginChange) OnBeginChange();
    MoveThumb(position);
    if (OnEndChange) OnEndChange();
}

void TGlyphSlider::mousePressEvent(QMouseEvent* event)
{
    TrackMouse(event->position().toPoint());
    const QPoint point = event->position().toPoint();
    const bool onKnob = IsKnob() && !Item().IsEmpty() && InsideKnob(point);
    // A knob accepts presses anywhere within reach; other styles need a hit on a non-background
    // pixel.
    if (!onKnob && !HitTest(point.x(), point.y())) return;
    if (event->button() == Qt::RightButton) {
        if (OnRightClick) OnRightClick();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    // A second press during a drag does not begin a new change.
    if (!m_dragging && OnBeginChange) OnBeginChange();
    m_dragging = true;
    m_dragOffset = point - ThumbPoint();
    m_knobDrag = onKnob;
    // The start row and position anchor the knob drag.
    m_knobDragY = point.y();
    m_knobDragFrom = m_position;
}

void TGlyphSlider::mouseMoveEvent(QMouseEvent* event)
{
    THighLightGlyph::mouseMoveEvent(event);
    if (!m_dragging) return;
    const QPoint point = event->position().toPoint();
    if (m_knobDrag) {
        // Up turns the knob towards PosTo, whichever way the circle runs.
        const double up = m_knobDragY - point.y();
        // Example: range 0..100 dragged up 40 pixels moves the position by +25.
        MoveThumb(m_knobDragFrom + up * (m_posTo - m_posFrom) / kKnobDragPixels);
        return;
    }
    // The offset keeps the grabbed point under the pointer.
    MoveThumb(PositionAt(point - m_dragOffset));
}

void TGlyphSlider::mouseReleaseEvent(QMouseEvent* event)
{
    TrackMouse(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !m_dragging) return;
    m_dragging = false;
    m_knobDrag = false;
    if (OnEndChange) OnEndChange();
}

void TGlyphSlider::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A knob goes back to the middle of its range: the flat equaliser, no pitch, no search.
    const QPoint point = event->position().toPoint();
    // Anything but a left double-click inside a non-empty knob goes to the base class.
    if (!IsKnob() || event->button() != Qt::LeftButton || Item().IsEmpty() || !InsideKnob(point)) {
        THighLightGlyph::mouseDoubleClickEvent(event);
        return;
    }
    m_dragging = false;
    m_knobDrag = false;
    StepTo((m_posFrom + m_posTo) / 2);
}

void TGlyphSlider::wheelEvent(QWheelEvent* event)
{
    if (!IsKnob() || m_posTo == m_posFrom || m_dragging) {
        THighLightGlyph::wheelEvent(event);
        return;
    }
    // 120 units of angleDelta make one wheel notch. Example: one notch on 0..100 steps by 2.5.
    const double notches = event->angleDelta().y() / 120.0;
    // A purely horizontal wheel gives 0 and leaves the event unaccepted.
    if (notches == 0) return;
    StepTo(m_position + notches * (m_posTo - m_posFrom) / kKnobWheelNotches);
    event->accept();
}

} // namespace tornel::skin
