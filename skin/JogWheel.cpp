/*
 * Draws the wheel frame with an indicator that circles the centre at the indicator radius, placed
 * by the fractional part of the position, and turns left-button drags into position changes. Each
 * mouse move adds the change in pointer angle, so the position can run past one turn.
 * OnBeforeChange may rewrite the proposed value before it is clamped to [PosMin, max(PosMin,
 * PosMax)], and OnChange then gets the clamped value.
 */
#include "skin/JogWheel.h"

#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tornel::skin {

namespace {
constexpr double kTwoPi = 2 * std::numbers::pi;
}

TJogWheel::TJogWheel(QWidget* parent)
    : TStateGlyph(parent), m_indicator(std::make_unique<TGlyphItem>("WheelIndicator", [this] { update(); }))
{
    SetTransparent(true);
}

TJogWheel::~TJogWheel() = default;

void TJogWheel::SetPosition(double value)
{
    // Non-finite or unchanged values return early, so OnBeforeChange is not called for them.
    if (!std::isfinite(value) || value == m_position) return;
    if (OnBeforeChange) OnBeforeChange(value);
    // The max keeps the range non-empty when PosMax is below PosMin, which clamp requires; PosMin
    // then wins.
    value = std::clamp(value, m_posMin, std::max(m_posMin, m_posMax));
    // The old indicator rectangle is taken before the change, so both the old and the new place
    // are repainted.
    const QRect old = IndicatorRect();
    m_position = value;
    RepaintRect(old.united(IndicatorRect()));
}

void TJogWheel::SetPosMin(double value)
{
    if (!std::isfinite(value)) return;
    m_posMin = value;
    // The position is pulled inside the new bound, but no repaint is requested here.
    m_position = std::max(m_position, m_posMin);
}

void TJogWheel::SetPosMax(double value)
{
    if (!std::isfinite(value)) return;
    m_posMax = value;
    m_position = std::min(m_position, m_posMax);
}

void TJogWheel::SetIndicatorRadius(int radius)
{
    m_indicatorRadius = std::clamp(radius, 0, 100000);
    update();
}

QString TJogWheel::IndicatorName() const
{
    return QString::fromStdString(m_indicator->Name());
}

void TJogWheel::SetIndicatorName(const QString& name)
{
    m_indicator->SetName(name.isEmpty() ? std::string("WheelIndicator") : name.toStdString());
    update();
}

QImage TJogWheel::IndicatorImage() const
{
    return m_indicator->IsEmpty() ? QImage() : m_indicator->Image()->Image();
}

void TJogWheel::SetIndicatorImage(const QImage& image)
{
    m_indicator->Assign(image);
}

QRect TJogWheel::IndicatorRect() const
{
    // fmod keeps the sign: position -0.25 gives a turn of -pi/2, the same point as 0.75, nine
    // o'clock.
    const double turn = kTwoPi * std::fmod(m_position, 1.0);
    // The y offset subtracts the cosine because screen y grows downward, so position 0 puts the
    // indicator radius pixels above the middle.
    const QPoint centre(width() / 2 + int(std::lround(std::sin(turn) * m_indicatorRadius)),
                        height() / 2 - int(std::lround(std::cos(turn) * m_indicatorRadius)));
    const QSize size = m_indicator->FrameSize();
    return QRect(centre - QPoint(size.width() / 2, size.height() / 2), size);
}

double TJogWheel::AngleAt(const QPoint& point) const
{
    // atan2(dx, -dy) measures clockwise from straight up: a point level with the centre on its
    // right gives 0.25 turns.
    double turns = std::atan2(double(point.x() - width() / 2), double(height() / 2 - point.y())) / kTwoPi;
    if (turns < 0) turns += 1;
    // Adding 1 to a tiny negative value can round to exactly 1, which maps to 0 to keep the result
    // in [0, 1).
    return turns >= 1 ? 0 : turns;
}

void TJogWheel::PaintContent(QPainter& painter, const QRect& clip)
{
    TStateGlyph::PaintContent(painter, clip);
    const QRect indicator = IndicatorRect();
    m_indicator->DrawAt(painter, 0, indicator.left(), indicator.top(), clip, true);
}

void TJogWheel::mousePressEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (event->button() != Qt::LeftButton || !HitTest(point.x(), point.y())) return;
    m_pressing = true;
    m_lastAngle = AngleAt(point);
    if (OnPress) OnPress();
}

void TJogWheel::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressing) return;
    const double angle = AngleAt(event->position().toPoint());
    const double d = angle - m_lastAngle;
    m_lastAngle = angle;
    double position = m_position;
    // A jump of more than half a turn is taken as crossing twelve o'clock. From 0.95 to 0.05, d is
    // -0.9, so the position grows by 0.1 instead of falling by 0.9.
    if (std::abs(d) > 0.5)
        position -= (d > 0 ? 1 : -1) * (1 - std::abs(d)); // the short way across twelve o'clock
    else
        position += d;
    if (OnBeforeChange) OnBeforeChange(position);
    position = std::clamp(position, m_posMin, std::max(m_posMin, m_posMax));
    const QRect old = IndicatorRect();
    m_position = position;
    RepaintRect(old.united(IndicatorRect()));
    if (OnChange) {
        // OnChange gets a copy, so changes it makes to its argument do not alter the wheel.
        double changed = m_position;
        OnChange(changed);
    }
}

void TJogWheel::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_pressing) return;
    m_pressing = false;
    if (OnRelease) OnRelease();
}

} // namespace tornel::skin
