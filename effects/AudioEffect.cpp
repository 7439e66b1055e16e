#include "effects/AudioEffect.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "engine/SampleConvert.h"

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
    bool changed = m_snap;
    for (std::size_t i = 0; i < m_params.size(); ++i) {
        const float target = m_target[i].load(std::memory_order_relaxed);
        if (target == m_value[i]) continue;
        changed = true;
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
    // Coefficients depend on the values, the rate and the channels only: with none of them
    // changed since the last tick, the last ones still hold.
    if (changed) OnControl();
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
    std::size_t i = 0;
#if defined(__SSE__)
    // The same rule four at a time: maxps hands its second operand on for a NaN, and the
    // ordered mask then makes it silence.
    const __m128 low = _mm_set1_ps(-kOutputLimit);
    const __m128 high = _mm_set1_ps(kOutputLimit);
    for (; i + 4 <= total; i += 4) {
        const __m128 x = _mm_loadu_ps(samples + i);
        const __m128 held = _mm_min_ps(_mm_max_ps(x, low), high);
        _mm_storeu_ps(samples + i, _mm_and_ps(held, _mm_cmpord_ps(x, x)));
    }
#endif
    for (; i < total; ++i) {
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
        PcmToFloat(samples, m_scratch.data(), count);
        ProcessFloat(m_scratch.data(), n);
        FloatToPcm(m_scratch.data(), samples, count);
        samples += count;
        frames -= n;
    }
}

} // namespace tornel::effects
