#include "plugins/backspin/CrossFade.h"

#include <algorithm>

namespace tornel::plugins {

std::int32_t BlendWeight(std::int64_t i, std::int64_t n)
{
    if (n <= 1) return kBlendUnity;
    const std::int64_t span = n - 1;
    return static_cast<std::int32_t>((i * kBlendUnity * 2 + span) / (span * 2));
}

namespace {

// v = w × b + (16384 − w) × a, rounded towards zero by the shift as the fixed-point mix does.
inline std::int32_t Mix(std::int32_t a, std::int32_t b, std::int32_t w)
{
    std::int32_t v = w * b + (kBlendUnity - w) * a;
    if (v < 0) v += kBlendUnity - 1;
    return v >> 14;
}

} // namespace

bool CrossFade(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::int64_t frames,
               int channels, int bitsPerSample)
{
    if (channels < 1 || channels > 2 || (bitsPerSample != 8 && bitsPerSample != 16)) return false;
    if (frames <= 0) return true;
    if (bitsPerSample == 16) {
        for (std::int64_t i = 0; i < frames; ++i) {
            const std::int32_t w = BlendWeight(i, frames);
            for (int c = 0; c < channels; ++c) {
                const std::size_t at = static_cast<std::size_t>(i * channels + c) * 2;
                std::int16_t sa, sb;
                __builtin_memcpy(&sa, a + at, 2);
                __builtin_memcpy(&sb, b + at, 2);
                const std::int16_t r = static_cast<std::int16_t>(std::clamp(Mix(sa, sb, w), -32768, 32767));
                __builtin_memcpy(out + at, &r, 2);
            }
        }
    } else {
        for (std::int64_t i = 0; i < frames; ++i) {
            const std::int32_t w = BlendWeight(i, frames);
            for (int c = 0; c < channels; ++c) {
                const std::size_t at = static_cast<std::size_t>(i * channels + c);
                const std::int32_t r = Mix(a[at] - 128, b[at] - 128, w);
                out[at] = static_cast<std::uint8_t>(std::clamp(r, -128, 127) + 128);
            }
        }
    }
    return true;
}

std::size_t SilentPrefix(const std::uint8_t* data, std::size_t bytes, int bitsPerSample, std::size_t blockAlign)
{
    const std::uint8_t silence = bitsPerSample == 8 ? 128 : 0;
    std::size_t n = 0;
    while (n < bytes && data[n] == silence) ++n;
    if (n < bytes && blockAlign > 1) n -= n % blockAlign;
    return n;
}

} // namespace tornel::plugins
