/*
 * Converts between a volume percent and an attenuation in hundredths of a decibel: 100 percent
 * gives 0, 10 gives -2000.
 */
#include "engine/DSHelpers.h"

#include <algorithm>
#include <cmath>

namespace tornel::engine {

std::int32_t PercentToAttenuation(std::int32_t percent)
{
    if (percent <= 0) return kSilenceAttenuation;
    return static_cast<std::int32_t>(std::lround(-(40.0 - 20.0 * std::log10(double(percent))) * 100.0));
}

std::int32_t AttenuationToPercent(std::int32_t attenuation)
{
    // The inverse of the formula above: -2000 gives 10 to the power 1, or 10 percent; the result
    // is clamped to 0..100.
    const long value = std::lround(std::pow(10.0, attenuation / 2000.0 + 2.0));
    return static_cast<std::int32_t>(std::clamp(value, 0L, 100L));
}

} // namespace tornel::engine
