/*
 * Tabulates the Kaiser-windowed sinc kernel that the header describes. Kernel computes the exact
 * value. The private constructor fills two float tables from it: per-phase rows normalised to sum
 * to one, and a dense prototype. Instance builds these once, on first call, as a function-local
 * static.
 */
#include "platform/sound/Interpolator.h"

#include <cmath>
#include <numbers>

namespace tornel::platform::sound {

namespace {

// Zeroth-order modified Bessel function of the first kind (power series).
double BesselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    const double half = x / 2.0;
    // Each pass multiplies in (x/2)^2 / k^2, so term k is (x/2)^(2k) / (k!)^2. The loop stops once
    // a term adds less than 1e-17 of the sum, or after 63 terms.
    for (int k = 1; k < 64; ++k) {
        term *= (half / k) * (half / k);
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

} // namespace

double TInterpolator::Kernel(double x)
{
    const double w = x / kHalfTaps;
    if (w <= -1.0 || w >= 1.0) return 0.0;
    const double window = BesselI0(kBeta * std::sqrt(1.0 - w * w)) / BesselI0(kBeta);
    const double arg = 2.0 * kCutoff * x;
    // At x = 0 the sinc quotient would be 0/0, so its limit 1 is used instead.
    const double sinc = arg == 0.0 ? 1.0 : std::sin(std::numbers::pi * arg) / (std::numbers::pi * arg);
    return 2.0 * kCutoff * sinc * window;
}

const TInterpolator& TInterpolator::Instance()
{
    static const TInterpolator instance;
    return instance;
}

TInterpolator::TInterpolator()
{
    // There are kPhases + 1 rows: row kPhases (frac = 1) lets interpolation between phases q and q
    // + 1 stay inside the table.
    m_rows.resize(static_cast<std::size_t>(kPhases + 1) * kTaps);
    for (int q = 0; q <= kPhases; ++q) {
        const double frac = static_cast<double>(q) / kPhases;
        double sum = 0.0;
        double row[kTaps];
        for (int k = 0; k < kTaps; ++k) {
            // For frac = 0, tap 0 samples x = -15 and tap 15 samples x = 0, the kernel centre.
            row[k] = Kernel((k - kHalfTaps + 1) - frac);
            sum += row[k];
        }
        // Unity gain at DC for every phase: no ripple of level with the fractional position.
        for (int k = 0; k < kTaps; ++k) m_rows[static_cast<std::size_t>(q) * kTaps + k] = static_cast<float>(row[k] / sum);
    }
    m_proto.resize(kProtoSize);
    // j = 0 gives x = -16, where Kernel returns 0. The last entry lies just past +16, so both
    // guard entries are zero.
    for (int j = 0; j < kProtoSize; ++j) m_proto[j] = static_cast<float>(Kernel(-kHalfTaps + static_cast<double>(j) / kPhases));
}

} // namespace tornel::platform::sound
