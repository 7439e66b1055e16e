#include "effects/AudioEffect.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace tornel::effects {

namespace {

constexpr std::uint32_t kScratchFrames = 1024;
constexpr float kGlideSeconds = 0.02f;

// Denormal numbers in decaying tails cost a hundred times the normal time on x86; flush them to
// zero while an effect runs, and give the caller's mode back afterwards.
class TFlushDenormals
{
public:
#if defined(__SSE__)
    TFlushDenormals() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | 0x8040); }
    ~TFlushDenormals() { _mm_setcsr(m_saved); }

private:
    unsigned m_saved;
#endif
};

} // namespace

TAudioEffect::TAudioEffect(TEffectKind kind) : m_kind(kind), m_params(EffectParams(kind))
{
    ResetParams();
}

int TAudioEffect::IndexOf(std::string_view name) const
{
    for (std::size_t i = 0; i < m_params.size(); ++i)
        if (name == m_params[i].name) return static_cast<int>(i);
    return -1;
}

bool TAudioEffect::SetParam(std::uint32_t index, float value)
{
    if (index >= m_params.size() || !std::isfinite(value)) return false;
    const TEffectParamInfo& info = m_params[index];
    if (value < info.min || value > info.max) return false;
    if (info.integral) value = std::round(value);
    m_target[index].store(value, std::memory_order_relaxed);
    return true;
}

float TAudioEffect::Param(std::uint32_t index) const
{
    return index < m_params.size() ? m_target[index].load(std::memory_order_relaxed) : 0.0f;
}

void TAudioEffect::ResetParams()
{
    for (std::size_t i = 0; i < m_params.size(); ++i)
        m_target[i].store(m_params[i].defaultValue, std::memory_order_relaxed);
}

bool TAudioEffect::Configure(std::uint32_t rate, std::uint16_t channels)
{
    if (rate == 0 || rate > 768000 || (channels != 1 && channels != 2)) return false;
    m_rate = rate;
    m_channels = channels;
    m_glide = 1.0f - std::exp(-static_cast<float>(kControlFrames) / (kGlideSeconds * static_cast<float>(rate)));
    m_scratch.assign(static_cast<std::size_t>(kScratchFrames) * channels, 0.0f);
    OnConfigure();
    Flush();
    return true;
}

void TAudioEffect::Flush()
{
    m_snap = true;
    m_sinceTick = 0;
    if (IsConfigured()) OnFlush();
}

void TAudioEffect::ControlTick()
{
    for (std::size_t i = 0; i < m_params.size(); ++i) {
        const float target = m_target[i].load(std::memory_order_relaxed);
        if (m_snap || m_params[i].integral) {
            m_value[i] = target;
            continue;
        }
        const float next = m_value[i] + (target - m_value[i]) * m_glide;
        // Land exactly on the target once the rest is inaudible, so 0 dB means exactly 0 dB.
        const float close = (m_params[i].max - m_params[i].min) * 1e-5f;
        m_value[i] = std::fabs(target - next) <= close ? target : next;
    }
    m_snap = false;
    OnControl();
}

void TAudioEffect::ProcessFloat(float* samples, std::uint32_t frames)
{
    if (!IsConfigured() || !samples) return;
    TFlushDenormals guard;
    const std::size_t total = static_cast<std::size_t>(frames) * m_channels;
    float* p = samples;
    while (frames > 0) {
        if (m_sinceTick == 0) ControlTick();
        const std::uint32_t n = std::min(frames, kControlFrames - m_sinceTick);
        Render(p, n);
        m_sinceTick = (m_sinceTick + n) % kControlFrames;
        p += static_cast<std::size_t>(n) * m_channels;
        frames -= n;
    }
    for (std::size_t i = 0; i < total; ++i) {
        const float x = samples[i];
        // NaN fails both comparisons and becomes silence.
        samples[i] = x > -kOutputLimit ? (x < kOutputLimit ? x : kOutputLimit) : (x == x ? -kOutputLimit : 0.0f);
    }
}

void TAudioEffect::Process(std::int16_t* samples, std::uint32_t frames)
{
    if (!IsConfigured() || !samples) return;
    while (frames > 0) {
        const std::uint32_t n = std::min(frames, kScratchFrames);
        const std::size_t count = static_cast<std::size_t>(n) * m_channels;
        for (std::size_t i = 0; i < count; ++i) m_scratch[i] = samples[i] * (1.0f / 32768.0f);
        ProcessFloat(m_scratch.data(), n);
        for (std::size_t i = 0; i < count; ++i) {
            const float v = std::nearbyint(m_scratch[i] * 32768.0f);
            samples[i] = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
        }
        samples += count;
        frames -= n;
    }
}

} // namespace tornel::effects
