#pragma once
// 16-bit samples to floats (full scale at +-1.0) and back, rounded to the nearest value (ties to
// even) and held at the 16-bit range. Both directions are real-time safe and the same on every
// path: the effects' own 16-bit Process and the effect chain's single conversion.

#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tornel::effects {

inline void PcmToFloat(const std::int16_t* in, float* out, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
}

// NaN becomes -32768 (the effects never hand one on: their output stage makes it silence).
inline void FloatToPcm(const float* in, std::int16_t* out, std::size_t count)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    // cvtps2dq rounds in the current mode (to nearest, ties to even, as nearbyint does); the
    // clamp before it keeps every value inside int32, and packs saturates to int16.
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    for (; i + 8 <= count; i += 8) {
        const __m128 a = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(in + i), scale), low), high);
        const __m128 b = _mm_min_ps(_mm_max_ps(_mm_mul_ps(_mm_loadu_ps(in + i + 4), scale), low), high);
        const __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    }
#endif
    for (; i < count; ++i) {
        const float v = in[i] * 32768.0f;
        out[i] = static_cast<std::int16_t>(std::nearbyint(v > -32768.0f ? (v < 32767.0f ? v : 32767.0f) : -32768.0f));
    }
}

} // namespace tornel::effects
