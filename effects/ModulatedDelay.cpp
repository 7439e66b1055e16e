#include "effects/ModulatedDelay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tornel::effects {

namespace {

// One period of a sine, read with linear interpolation: with 4096 steps it is off by at most
// 3e-7 of full swing, which moves a 20 ms delay by under a thousandth of a frame.
constexpr std::uint32_t kSineSteps = 4096;

const std::array<float, kSineSteps + 1>& SineTable()
{
    static const std::array<float, kSineSteps + 1> table = [] {
        std::array<float, kSineSteps + 1> t{};
        for (std::uint32_t i = 0; i <= kSineSteps; ++i)
            t[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / kSineSteps));
        return t;
    }();
    return table;
}

// phase in [0, 1).
float TableSine(const std::array<float, kSineSteps + 1>& table, double phase)
{
    const double position = phase * kSineSteps;
    const auto i = std::min(static_cast<std::uint32_t>(position), kSineSteps - 1);
    const auto frac = static_cast<float>(position - i);
    return table[i] + (table[i + 1] - table[i]) * frac;
}

} // namespace

void TModulatedDelay::OnConfigure()
{
    SineTable(); // made here, not on the processing thread
    // The sweep reaches twice the base delay at full depth.
    const float maxMs = Params()[modulation::Delay].max * 2.0f + 1.0f;
    const auto frames = static_cast<std::uint32_t>(std::ceil(maxMs * m_rate / 1000.0f)) + 4;
    for (auto& line : m_lines) line.Resize(frames);
}

void TModulatedDelay::OnFlush()
{
    for (auto& line : m_lines) line.Clear();
    m_phase = 0;
}

void TModulatedDelay::OnControl()
{
    m_wet = Value(modulation::WetDry) / 100.0f;
    m_feedback = Value(modulation::Feedback) / 100.0f; // -0.99..0.99: the loop gain stays below 1
    m_step = static_cast<double>(Value(modulation::Frequency)) / m_rate;
    m_baseFrames = Value(modulation::Delay) * static_cast<float>(m_rate) / 1000.0f;
    m_depth = Value(modulation::Depth) / 100.0f;
    m_sine = Value(modulation::Waveform) >= 0.5f;
    m_phaseOffset = (Value(modulation::Phase) - 2.0f) / 4.0f;
}

void TModulatedDelay::Render(float* samples, std::uint32_t frames)
{
    const auto& table = SineTable();
    // Locals, so the compiler need not read them again after every sample it writes.
    const float base = m_baseFrames, depth = m_depth, feedback = m_feedback, wet = m_wet;
    const double step = m_step, offsets[2] = {0.0, m_phaseOffset};
    const bool sine = m_sine;
    const std::uint16_t channels = m_channels;
    double phase = m_phase;
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint16_t c = 0; c < channels; ++c) {
            double at = phase + offsets[c];
            at -= std::floor(at);
            const float lfo = sine ? TableSine(table, at) : static_cast<float>(1.0 - 4.0 * std::fabs(at - 0.5));
            const float delay = base * (1.0f + depth * lfo);
            TDelayLine& line = m_lines[c];
            const float delayed = line.Read(delay);
            const float dry = samples[c];
            line.Write(std::clamp(dry + feedback * delayed, -4.0f, 4.0f));
            samples[c] = dry * (1.0f - wet) + delayed * wet;
        }
        samples += channels;
        phase += step;
        if (phase >= 1.0) phase -= std::floor(phase);
    }
    m_phase = phase;
}

} // namespace tornel::effects
