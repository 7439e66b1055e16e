#pragma once
// Conversions between the user's volume scale (percent, 0 to 100) and the attenuation scale of
// the output buffers (hundredths of a decibel, -10000 = silence to 0 = full level).

#include <cstdint>

namespace tornel::engine {

inline constexpr std::int32_t kSilenceAttenuation = -10000;

// p <= 0 gives -10000; 100 gives 0, 10 gives -2000, 1 gives -4000.
std::int32_t PercentToAttenuation(std::int32_t percent);
// 0 gives 100, -2000 gives 10, -10000 gives 0; clamped to 0..100.
std::int32_t AttenuationToPercent(std::int32_t attenuation);

// a * b / c rounded to the nearest integer (halves away from zero), -1 for c = 0 (the rule of
// the platform call the engine's arithmetic was written against).
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c);

} // namespace tornel::engine
