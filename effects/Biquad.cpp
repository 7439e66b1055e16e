/*
 * Filter designs. Each one maps its frequency through SafeFrequency and forms w0 and alpha in
 * double. It builds raw coefficients, and Normalise divides them all by a0, because
 * TBiquadState::Run assumes a0 is 1.
 */
#include "effects/Biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tornel::effects {

namespace {

TBiquadCoeffs Normalise(double b0, double b1, double b2, double a0, double a1, double a2)
{
    TBiquadCoeffs c;
    c.b0 = static_cast<float>(b0 / a0);
    c.b1 = static_cast<float>(b1 / a0);
    c.b2 = static_cast<float>(b2 / a0);
    c.a1 = static_cast<float>(a1 / a0);
    c.a2 = static_cast<float>(a2 / a0);
    return c;
}

} // namespace

double SafeFrequency(double hz, double rate)
{
    // A zero, negative or NaN rate yields 1 Hz.
    if (!(rate > 0)) return 1.0;
    const double top = 0.45 * rate;
    if (!std::isfinite(hz)) return top;
    // min(1.0, top) keeps the clamp's lower bound no greater than its upper one. For example, at
    // rate 2 the upper bound is 0.9, so the answer is 0.9.
    return std::clamp(hz, std::min(1.0, top), top);
}

TBiquadCoeffs PeakingCoeffs(double rate, double centreHz, double semitones, double gainDb)
{
    // Default coefficients are b0 = 1 with all others 0: a unity section.
    if (!(rate > 0) || !std::isfinite(gainDb)) return {};
    // For example, 12 semitones is one octave.
    const double octaves = std::clamp(semitones, 0.1, 48.0) / 12.0;
    const double w0 = 2.0 * std::numbers::pi * SafeFrequency(centreHz, rate) / rate;
    const double sinW = std::sin(w0);
    const double cosW = std::cos(w0);
    const double alpha = sinW * std::sinh(std::numbers::ln2 / 2.0 * octaves * w0 / sinW);
    // A is the square root of the centre gain; for example, +6 dB gives A ≈ 1.413.
    const double a = std::pow(10.0, std::clamp(gainDb, -60.0, 60.0) / 40.0);
    return Normalise(1 + alpha * a, -2 * cosW, 1 - alpha * a, 1 + alpha / a, -2 * cosW, 1 - alpha / a);
}

TBiquadCoeffs LowPassCoeffs(double rate, double cutoffHz)
{
    if (!(rate > 0)) return {};
    const double w0 = 2.0 * std::numbers::pi * SafeFrequency(cutoffHz, rate) / rate;
    const double cosW = std::cos(w0);
    const double alpha = std::sin(w0) / std::numbers::sqrt2; // Q = 1/sqrt(2), maximally flat
    return Normalise((1 - cosW) / 2, 1 - cosW, (1 - cosW) / 2, 1 + alpha, -2 * cosW, 1 - alpha);
}

TBiquadCoeffs BandPassCoeffs(double rate, double centreHz, double widthHz)
{
    if (!(rate > 0)) return {};
    const double centre = SafeFrequency(centreHz, rate);
    // For example, a 1000 Hz centre with a 100 Hz width gives Q = 10. Widths under 1 Hz count as 1
    // Hz.
    const double q = std::clamp(centre / std::max(widthHz, 1.0), 0.05, 50.0);
    const double w0 = 2.0 * std::numbers::pi * centre / rate;
    const double alpha = std::sin(w0) / (2.0 * q);
    return Normalise(alpha, 0, -alpha, 1 + alpha, -2 * std::cos(w0), 1 - alpha);
}

} // namespace tornel::effects
