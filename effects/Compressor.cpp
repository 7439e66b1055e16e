/*
 * Compressor. Each frame, the loudest channel drives a one-pole envelope with separate attack and
 * release coefficients. The level in dB above the threshold is reduced by the slope, and makeup
 * gain is added. The gain is applied to the input delayed by the pre-delay through one delay line
 * per channel. OnConfigure sizes the lines for the largest pre-delay, and OnControl refreshes the
 * coefficients each control tick.
 */
#include "effects/Compressor.h"

#include <algorithm>
#include <cmath>

namespace tornel::effects {

std::uint32_t TCompressor::LatencyFrames() const
{
    // Uses the target, not the glided value; for example, 5 ms at 48000 Hz gives 240 frames.
    return static_cast<std::uint32_t>(std::lround(Param(compressor::PreDelay) * static_cast<float>(m_rate) / 1000.0f));
}

void TCompressor::OnConfigure()
{
    const float maxMs = Params()[compressor::PreDelay].max;
    const auto frames = static_cast<std::uint32_t>(std::ceil(maxMs * m_rate / 1000.0f)) + 4;
    for (auto& line : m_lines) line.Resize(frames);
}

void TCompressor::OnFlush()
{
    for (auto& line : m_lines) line.Clear();
    m_envelope = 0;
}

void TCompressor::OnControl()
{
    const float rate = static_cast<float>(m_rate);
    // For example, 10 ms at 48000 Hz gives exp(-1/480) ≈ 0.9979. The floors keep the divisor above
    // zero.
    m_attack = std::exp(-1.0f / (std::max(Value(compressor::Attack), 0.01f) * 0.001f * rate));
    m_release = std::exp(-1.0f / (std::max(Value(compressor::Release), 1.0f) * 0.001f * rate));
    m_thresholdDb = Value(compressor::Threshold);
    // For example, ratio 4 gives slope 0.75, so 8 dB over the threshold is cut by 6 dB. Ratios
    // below 1 act as 1, which means no reduction.
    m_slope = 1.0f - 1.0f / std::max(Value(compressor::Ratio), 1.0f);
    m_makeupDb = Value(compressor::Gain);
    m_delayFrames = Value(compressor::PreDelay) * rate / 1000.0f;
}

void TCompressor::Render(float* samples, std::uint32_t frames)
{
    for (std::uint32_t f = 0; f < frames; ++f) {
        float level = 0;
        for (std::uint16_t c = 0; c < m_channels; ++c) level = std::max(level, std::fabs(samples[c]));
        // The attack coefficient applies while the level rises above the envelope, and the release
        // coefficient while it falls.
        const float coeff = level > m_envelope ? m_attack : m_release;
        m_envelope = level + coeff * (m_envelope - level);
        // The 1e-9 keeps log10 finite on silence, at about -180 dB.
        const float levelDb = 20.0f * std::log10(m_envelope + 1e-9f);
        const float over = levelDb - m_thresholdDb;
        const float gainDb = m_makeupDb - (over > 0 ? over * m_slope : 0.0f);
        const float gain = std::pow(10.0f, gainDb / 20.0f);
        for (std::uint16_t c = 0; c < m_channels; ++c) {
            // Read(1) right after the write is the frame just measured: pre-delay 0.
            m_lines[c].Write(samples[c]);
            samples[c] = m_lines[c].Read(1.0f + m_delayFrames) * gain;
        }
        samples += m_channels;
    }
}

} // namespace tornel::effects
