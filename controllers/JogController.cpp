/*
 * Turns raw wheel steps into deck speeds. Turn shapes each report and, in jog mode, passes the
 * summed wheel position to Jog, which adds the movement to an accumulator. Measure, called from
 * Jog and on each display tick, turns that amount into a rate per second once more than kMeasureMs
 * has passed, smooths it through the soften filter and sends a jog or search speed by the target's
 * mode. TStick keeps per-axis flags set by Axis, and Tick turns them into library steps.
 */
#include "controllers/JogController.h"

#include <algorithm>
#include <cmath>

#include "deck/PlayerUIObject.h"
#include "engine/MsClock.h"

namespace tornel::controllers {

bool TDeckJogTarget::JogMode() const { return m_deck.JogMode(); }
void TDeckJogTarget::SetJogSpeed(float value) { m_deck.SetJogSpeed(value); }
void TDeckJogTarget::SetSearchSpeed(double value) { m_deck.SetSearchSpeed(value); }

TJogController::TJogController(IJogTarget& target, std::function<std::uint32_t()> clock)
    : m_target(target), m_clock(std::move(clock))
{}

std::uint32_t TJogController::Now() const { return m_clock ? m_clock() : engine::ClockMs(); }

void TJogController::Measure()
{
    const std::uint32_t now = Now();
    // Unsigned subtraction keeps elapsed correct across a clock wraparound.
    const std::uint32_t elapsed = now - m_lastTime;
    // Until the window has passed, movement keeps adding up in the accumulator.
    if (elapsed <= kMeasureMs) return;
    // Example: 3 units accumulated over 20 ms give 150 units per second.
    const double rate = m_accumulator * 1000.0 / elapsed;
    const double filtered = m_filter.Add(rate);
    m_lastTime = now;
    m_accumulator = 0;
    if (m_target.JogMode()) {
        // In jog mode the jog speed is zeroed only when the filtered rate has just fallen to zero,
        // so a wheel at rest stops the deck.
        if (m_jogSpeed != 0 && filtered == 0) m_target.SetJogSpeed(0);
        m_target.SetSearchSpeed(0);
    } else {
        m_target.SetJogSpeed(0);
        // Outside jog mode the rate drives search, held to ±0.25.
        m_target.SetSearchSpeed(std::clamp(filtered, -kMaxSearch, kMaxSearch));
    }
    m_jogSpeed = filtered;
}

double TJogController::Shape(double b)
{
    const double magnitude = std::fabs(b);
    // Example: b = -0.3 passes through unchanged; b = 1.0 becomes 0.5 + 0.25 = 0.75.
    if (magnitude <= 0.5) return b;
    // Fast spins count for less than their steps, but never for less than a slow one.
    return std::copysign(0.5 + (magnitude - 0.5) / 2, b);
}

void TJogController::Turn(std::int32_t steps)
{
    // Example: 23 steps give half a unit.
    const double b = steps / kStepsPerUnit;
    m_wheel += Shape(b);
    if (m_target.JogMode())
        Jog(m_wheel);
    else
        m_target.SetSearchSpeed(b);
}

void TJogController::Jog(double position)
{
    const double delta = (position - m_lastWheel) * kJogScale;
    m_lastWheel = position;
    if (delta == 0) return;
    m_accumulator += delta;
    Measure();
    if (delta * m_jogSpeed < 0) {
        // The hand turned against the speed: the speed follows it at once.
        m_jogSpeed = -m_jogSpeed;
        // Clearing the accumulator, time and filter keeps the old direction's rate from pulling
        // the new speed back.
        m_accumulator = 0;
        m_lastTime = Now();
        m_filter.Clear();
    }
    // Example: a jog speed of 80 is sent as 2.0.
    m_target.SetJogSpeed(static_cast<float>(m_jogSpeed / kJogDivisor));
}

void TStick::Axis(std::int32_t axis, std::int32_t value)
{
    // Example: 192 gives 50, 255 gives 99.2, 0 gives -100; beyond needs |e| of at least 100 minus
    // the sensibility.
    const double e = std::clamp((value - kCentre) / 128.0, -1.0, 1.0) * 100;
    const bool forward = e >= 0;
    const bool beyond = std::fabs(e) >= 100 - m_sensibility;
    const std::uint32_t beyondBit = axis == 0 ? kAxis0Beyond : kAxis1Beyond;
    const std::uint32_t forwardBit = axis == 0 ? kAxis0Forward : kAxis1Forward;
    // Only this axis's two bits are replaced.
    m_flags = (m_flags & ~(beyondBit | forwardBit)) | (beyond ? beyondBit : 0) | (forward ? forwardBit : 0);
}

std::int32_t TStick::Tick()
{
    m_timer += kTickMs;
    // Example: with a 200 ms interval the timer must pass 175, so a step comes every fourth tick.
    if (m_timer <= m_interval - kTickMs / 2) return 0;
    m_timer = 0;
    // Only axis 0 steps; the axis 1 flags are kept but not used here.
    if (!(m_flags & kAxis0Beyond)) return 0;
    return (m_flags & kAxis0Forward) ? 1 : -1;
}

} // namespace tornel::controllers
