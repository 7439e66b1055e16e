/*
 * Implements the volume conversions as inverse logarithmic maps, and a 64-bit scaled division with
 * rounding.
 */
#include "platform/formats/DSHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tornel::engine {

std::int32_t PercentToAttenuation(std::int32_t percent)
{
    if (percent <= 0) return kSilenceAttenuation;
    // For 50 percent, 20·log10(50) ≈ 33.98, so -(40 − 33.98)·100 gives -602.
    return static_cast<std::int32_t>(std::lround(-(40.0 - 20.0 * std::log10(double(percent))) * 100.0));
}

std::int32_t AttenuationToPercent(std::int32_t attenuation)
{
    const long value = std::lround(std::pow(10.0, attenuation / 2000.0 + 2.0));
    return static_cast<std::int32_t>(std::clamp(value, 0L, 100L));
}

std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    if (c == 0) return -1;
    const std::int64_t p = a * b;
    const bool negative = (p < 0) != (c < 0);
    // Adding half of |c| before dividing rounds the result: 7·1/2 gives 4, and -7·1/2 gives -4.
    const std::int64_t q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
    return negative ? -q : q;
}

} // namespace tornel::engine
