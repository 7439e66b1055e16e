#include "effects/Reverb.h"

#include <algorithm>
#include <cmath>

namespace tornel::effects {

namespace {
// Mutually prime-ish line lengths in ms; their spread gives a dense, even echo pattern.
constexpr std::array<float, TReverb::kLines> kLengthsMs = {29.7f, 37.1f, 41.1f, 43.7f, 53.1f, 59.3f, 67.9f, 73.3f};

// In-place fast Walsh-Hadamard transform, scaled to stay orthogonal.
void Hadamard(std::array<float, TReverb::kLines>& v)
{
    for (std::uint32_t h = 1; h < TReverb::kLines; h <<= 1)
        for (std::uint32_t i = 0; i < TReverb::kLines; i += h << 1)
            for (std::uint32_t j = i; j < i + h; ++j) {
                const float a = v[j];
                const float b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
    const float scale = 1.0f / std::sqrt(static_cast<float>(TReverb::kLines));
    for (float& x : v) x *= scale;
}
} // namespace

void TReverb::OnConfigure()
{
    for (std::uint32_t i = 0; i < kLines; ++i) {
        m_lengths[i] = static_cast<std::uint32_t>(std::max(2.0f, std::round(kLengthsMs[i] * static_cast<float>(m_rate) / 1000.0f)));
        m_lines[i].Resize(m_lengths[i] + 2);
    }
}

void TReverb::OnFlush()
{
    for (auto& line : m_lines) line.Clear();
    m_lowState = {};
}

void TReverb::OnControl()
{
    m_inGain = std::pow(10.0f, Value(reverb::InGain) / 20.0f);
    m_mix = Value(reverb::ReverbMix) <= -96.0f ? 0.0f : std::pow(10.0f, Value(reverb::ReverbMix) / 20.0f);
    const double rt60 = std::max(0.001, static_cast<double>(Value(reverb::ReverbTime))) / 1000.0; // s
    const double ratio = std::clamp(static_cast<double>(Value(reverb::HFRatio)), 0.001, 0.999);
    double meanSquare = 0;
    for (std::uint32_t i = 0; i < kLines; ++i) {
        const double seconds = static_cast<float>(m_lengths[i]) / static_cast<float>(m_rate);
        // -60 dB after rt60 seconds: 10^(-3 * length / rt60) per pass.
        const double low = std::pow(10.0, -3.0 * seconds / rt60);
        const double high = std::pow(10.0, -3.0 * seconds / (rt60 * ratio));
        const double r = low > 0 ? high / low : 0.0;
        // One-pole (1 - a) / (1 - a z^-1): gain 1 at DC, (1 - a) / (1 + a) = r at Nyquist.
        m_damp[i] = static_cast<float>(std::min(0.995, (1.0 - r) / (1.0 + r)));
        m_gain[i] = static_cast<float>(low);
        meanSquare += low * low;
    }
    meanSquare /= kLines;
    // Keep the tail's steady level near the input's, whatever the reverb time.
    m_inject = static_cast<float>(std::sqrt(std::max(1e-6, 1.0 - meanSquare)));
}

void TReverb::Render(float* samples, std::uint32_t frames)
{
    std::array<float, kLines> v{};
    for (std::uint32_t f = 0; f < frames; ++f) {
        const float left = samples[0] * m_inGain;
        const float right = m_channels == 2 ? samples[1] * m_inGain : left;
        float outLeft = 0, outRight = 0;
        for (std::uint32_t i = 0; i < kLines; ++i) {
            const float out = m_lines[i].ReadWhole(m_lengths[i]);
            m_lowState[i] = out + m_damp[i] * (m_lowState[i] - out);
            v[i] = m_lowState[i] * m_gain[i];
            (i % 2 == 0 ? outLeft : outRight) += out;
        }
        Hadamard(v);
        for (std::uint32_t i = 0; i < kLines; ++i)
            m_lines[i].Write(v[i] + m_inject * (i % 2 == 0 ? left : right));
        outLeft *= 0.5f;
        outRight *= 0.5f;
        if (m_channels == 2) {
            samples[0] = left + m_mix * outLeft;
            samples[1] = right + m_mix * outRight;
        } else {
            samples[0] = left + m_mix * 0.5f * (outLeft + outRight);
        }
        samples += m_channels;
    }
}

} // namespace tornel::effects
