#include "effects/Echo.h"

#include <algorithm>
#include <cmath>

namespace tornel::effects {

namespace {
// Full feedback would let a held input grow without end; just below it the repeats ring for
// many seconds, which is what the control's top end is for.
constexpr float kMaxFeedback = 0.99f;
}

void TEcho::OnConfigure()
{
    const float maxMs = Params()[echo::LeftDelay].max;
    const auto frames = static_cast<std::uint32_t>(std::ceil(maxMs * m_rate / 1000.0f)) + 4;
    for (auto& line : m_lines) line.Resize(frames);
}

void TEcho::OnFlush()
{
    for (auto& line : m_lines) line.Clear();
}

void TEcho::OnControl()
{
    m_wet = Value(echo::WetDry) / 100.0f;
    m_feedback = std::min(Value(echo::Feedback) / 100.0f, kMaxFeedback);
    m_delayFrames[0] = Value(echo::LeftDelay) * static_cast<float>(m_rate) / 1000.0f;
    m_delayFrames[1] = Value(echo::RightDelay) * static_cast<float>(m_rate) / 1000.0f;
    m_cross = Value(echo::PanDelay) >= 0.5f && m_channels == 2;
}

void TEcho::Render(float* samples, std::uint32_t frames)
{
    for (std::uint32_t f = 0; f < frames; ++f) {
        std::array<float, 2> delayed{};
        for (std::uint16_t c = 0; c < m_channels; ++c) delayed[c] = m_lines[c].Read(m_delayFrames[c]);
        for (std::uint16_t c = 0; c < m_channels; ++c) {
            const float back = m_cross ? delayed[1 - c] : delayed[c];
            const float dry = samples[c];
            m_lines[c].Write(std::clamp(dry + m_feedback * back, -4.0f, 4.0f));
            samples[c] = dry * (1.0f - m_wet) + delayed[c] * m_wet;
        }
        samples += m_channels;
    }
}

} // namespace tornel::effects
