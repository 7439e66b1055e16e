/*
 * Computes fixed-point cross-fade weights and blends two PCM buffers sample by sample, and
 * measures leading silence. CrossFade steps TWeights once per frame, so every frame gets the same
 * weight BlendWeight would give it without a division. Each weight then feeds Mix for every
 * channel of that frame.
 */
#include "plugins/backspin/CrossFade.h"

#include <algorithm>

namespace tornel::plugins {

std::int32_t BlendWeight(std::int64_t i, std::int64_t n)
{
    if (n <= 1) return kBlendUnity;
    const std::int64_t span = n - 1;
    // Adding half the divisor rounds to nearest: for n = 3, span is 2, and i = 1 gives (32768 + 2)
    // ÷ 4 = 8192.
    return static_cast<std::int32_t>((i * kBlendUnity * 2 + span) / (span * 2));
}

namespace {

// v = w × b + (16384 − w) × a, rounded towards zero by the shift as the fixed-point mix does.
inline std::int32_t Mix(std::int32_t a, std::int32_t b, std::int32_t w)
{
    std::int32_t v = w * b + (kBlendUnity - w) * a;
    // Example: v = −1 becomes (−1 + 16383) >> 14 = 0, not −1.
    if (v < 0) v += kBlendUnity - 1;
    return v >> 14;
}

} // namespace

namespace {

// Steps through the weights of an n-frame fade without a division per frame:
// w(i) = (2 × i × 16384 + span) ÷ (2 × span), kept as quotient and remainder.
class TWeights
{
public:
    // m_span holds 2 × (n − 1), the divisor of the formula; zero means a fade of at most one
    // frame, which stays at full weight.
    explicit TWeights(std::int64_t n) : m_span(n > 1 ? 2 * (n - 1) : 0)
    {
        if (m_span == 0) {
            m_weight = kBlendUnity;
            return;
        }
        m_weight = static_cast<std::int32_t>((m_span / 2) / m_span);
        m_remainder = (m_span / 2) % m_span;
        // Each frame adds 2 × 16384 to the numerator. For n = 3, m_span is 4, the step 8192 and
        // the remainder 0, giving weights 0, 8192 and 16384, as BlendWeight does.
        m_step = (2 * kBlendUnity) / m_span;
        m_stepRemainder = (2 * kBlendUnity) % m_span;
    }
    std::int32_t Weight() const { return m_weight; }
    void Next()
    {
        if (m_span == 0) return;
        m_weight += static_cast<std::int32_t>(m_step);
        m_remainder += m_stepRemainder;
        // Carrying the remainder keeps the running quotient equal to the exact division for each
        // frame.
        if (m_remainder >= m_span) {
            m_remainder -= m_span;
            ++m_weight;
        }
    }

private:
    std::int64_t m_span;
    std::int32_t m_weight = 0;
    std::int64_t m_remainder = 0;
    std::int64_t m_step = 0;
    std::int64_t m_stepRemainder = 0;
};

} // namespace

bool CrossFade(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::int64_t frames,
               int channels, int bitsPerSample)
{
    if (channels < 1 || channels > 2 || (bitsPerSample != 8 && bitsPerSample != 16)) return false;
    if (frames <= 0) return true;
    TWeights weights(frames);
    if (bitsPerSample == 16) {
        for (std::int64_t i = 0; i < frames; ++i, weights.Next()) {
            const std::int32_t w = weights.Weight();
            for (int c = 0; c < channels; ++c) {
                // Each sample is read from a and b before out is written at the same offset, which
                // is why out may alias either input.
                const std::size_t at = static_cast<std::size_t>(i * channels + c) * 2;
                std::int16_t sa, sb;
                // memcpy reads the 16-bit sample without assuming the byte buffer is aligned.
                __builtin_memcpy(&sa, a + at, 2);
                __builtin_memcpy(&sb, b + at, 2);
                const std::int16_t r = static_cast<std::int16_t>(std::clamp(Mix(sa, sb, w), -32768, 32767));
                __builtin_memcpy(out + at, &r, 2);
            }
        }
    } else {
        for (std::int64_t i = 0; i < frames; ++i, weights.Next()) {
            const std::int32_t w = weights.Weight();
            for (int c = 0; c < channels; ++c) {
                const std::size_t at = static_cast<std::size_t>(i * channels + c);
                // 8-bit samples are unsigned around 128, so they are centred before mixing and
                // shifted back after clamping.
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
    // Example: ten bytes, five of them silent, with blockAlign 4 answer 4. A range that is silent
    // to its end is not rounded.
    if (n < bytes && blockAlign > 1) n -= n % blockAlign;
    return n;
}

} // namespace tornel::plugins
