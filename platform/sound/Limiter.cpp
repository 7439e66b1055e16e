#include "platform/sound/Limiter.h"

#include <algorithm>
#include <cmath>

namespace tornel::platform::sound {

void TLimiter::Configure(std::uint32_t rate, std::uint32_t maxFrames)
{
    rate = std::max<std::uint32_t>(rate, 1);
    m_need.assign(std::max<std::uint32_t>(maxFrames, 1) + 1, 1.0f);
    m_attackStep = static_cast<float>(1.0 / std::max(1.0, kAttackSeconds * rate));
    m_release = static_cast<float>(1.0 - std::exp(-1.0 / (kReleaseSeconds * rate)));
    m_gain = 1.0f;
}

void TLimiter::Process(float* samples, std::uint32_t frames, std::uint32_t stride, std::uint32_t first,
                       std::uint32_t count) noexcept
{
    if (m_need.empty() || frames == 0) return;
    frames = std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(m_need.size()) - 1);
    // What each frame needs, and whether anything is over at all.
    bool over = false;
    for (std::uint32_t f = 0; f < frames; ++f) {
        const float* s = samples + std::size_t(f) * stride + first;
        float peak = 0.0f;
        for (std::uint32_t c = 0; c < count; ++c) {
            float v = std::fabs(s[c]);
            if (!(v <= 1e30f)) v = 1e30f; // NaN counts as over: it is replaced below
            peak = std::max(peak, v);
        }
        const float need = peak > kThreshold ? kThreshold / peak : 1.0f;
        over |= need < 1.0f;
        m_need[f] = need;
    }
    if (!over && m_gain == 1.0f) return; // transparent: not one sample changes
    // Look ahead within the block: the gain may fall by at most one attack step a frame, so it
    // starts falling early enough to reach what a peak needs.
    m_need[frames] = 1.0f;
    for (std::uint32_t f = frames; f-- > 0;) m_need[f] = std::min(m_need[f], m_need[f + 1] + m_attackStep);
    float lowest = 1.0f;
    for (std::uint32_t f = 0; f < frames; ++f) {
        float gain = m_gain + (1.0f - m_gain) * m_release;
        if (gain > 0.999999f) gain = 1.0f;
        gain = std::min(gain, m_need[f]);
        m_gain = gain;
        lowest = std::min(lowest, gain);
        if (gain == 1.0f) continue;
        float* s = samples + std::size_t(f) * stride + first;
        for (std::uint32_t c = 0; c < count; ++c) {
            const float v = s[c] * gain;
            s[c] = v != v ? 0.0f : std::clamp(v, -kThreshold, kThreshold);
        }
    }
    float seen = m_lowest.load(std::memory_order_relaxed);
    while (lowest < seen && !m_lowest.compare_exchange_weak(seen, lowest, std::memory_order_relaxed)) {
    }
}

float TLimiter::TakeReductionDb() noexcept
{
    const float lowest = m_lowest.exchange(1.0f, std::memory_order_relaxed);
    if (lowest >= 1.0f) return 0.0f;
    return static_cast<float>(-20.0 * std::log10(std::max(lowest, 1e-6f)));
}

} // namespace tornel::platform::sound
