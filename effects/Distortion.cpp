/*
 * Runs each sample through a low-pass filter, drives it into a soft saturator, then adds a
 * band-pass of the saturated signal back to it and scales the result by the output gain. OnControl
 * turns the parameter values into filter coefficients and factors, and OnFlush clears the
 * per-channel filter states.
 */
#include "effects/Distortion.h"

#include <algorithm>
#include <cmath>

namespace tornel::effects {

namespace {
// Smooth saturation reaching +-1 at |x| = 3 (a rational fit of tanh).
float Shape(float x)
{
    // The clamp keeps the curve flat past the ends: at x = 3 it gives 3 * 36 / 108 = 1, and at x =
    // 1 it gives 28 / 36, about 0.78.
    x = std::clamp(x, -3.0f, 3.0f);
    return x * (27.0f + x * x) / (27.0f + 9.0f * x * x);
}
} // namespace

void TDistortion::OnFlush()
{
    m_lowPassState = {};
    m_bandState = {};
}

void TDistortion::OnControl()
{
    m_lowPass = LowPassCoeffs(m_rate, Value(distortion::LowPass));
    m_band = BandPassCoeffs(m_rate, Value(distortion::EqCenter), Value(distortion::EqBandwidth));
    // Edge 0..100 drives the shaper by 0..40 dB.
    m_drive = std::pow(10.0f, Value(distortion::Edge) * 0.4f / 20.0f);
    m_gain = std::pow(10.0f, Value(distortion::Gain) / 20.0f);
}

void TDistortion::Render(float* samples, std::uint32_t frames)
{
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint16_t c = 0; c < m_channels; ++c) {
            const float low = m_lowPassState[c].Run(m_lowPass, samples[c]);
            const float shaped = Shape(low * m_drive);
            // The band-pass output is added to the shaped signal rather than replacing it, so the
            // band is emphasised on top of the full distorted sound.
            samples[c] = m_gain * (shaped + m_bandState[c].Run(m_band, shaped));
        }
        samples += m_channels;
    }
}

} // namespace tornel::effects
