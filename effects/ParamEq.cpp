/*
 * Runs the parametric equaliser's single peaking section and the graphic equaliser's sixteen
 * sections in series. OnControl rebuilds their coefficients from the current values, and Render
 * then applies them in place to interleaved frames.
 */
#include "effects/ParamEq.h"

namespace tornel::effects {

void TParamEq::OnControl()
{
    const float gain = Value(parameq::Gain);
    // Only a gain of exactly 0 dB counts as flat; any other value, however small, builds
    // coefficients.
    m_flat = gain == 0.0f;
    if (!m_flat) m_coeffs = PeakingCoeffs(m_rate, Value(parameq::Center), Value(parameq::Bandwidth), gain);
}

void TParamEq::Render(float* samples, std::uint32_t frames)
{
    if (m_flat) {
        // The sound passes as it is; the history the filter takes over from is the last two
        // frames, as if each had passed one by one.
        if (frames == 0) return;
        // This is the offset of the last frame's first sample. With 3 frames of 2 channels it is
        // 4, and the frame before starts at 2.
        const std::size_t last = std::size_t(frames - 1) * m_channels;
        for (std::uint16_t c = 0; c < m_channels; ++c) {
            // A single-frame block feeds the history only that frame.
            if (frames >= 2) m_state[c].Pass(samples[last - m_channels + c]);
            m_state[c].Pass(samples[last + c]);
        }
        return;
    }
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint16_t c = 0; c < m_channels; ++c) samples[c] = m_state[c].Run(m_coeffs, samples[c]);
        samples += m_channels;
    }
}

float TGraphicEqualiser::BandCentre(std::uint32_t band)
{
    float centre = 54.0f;
    // Each band multiplies by 1.4612 in single precision: band 2 gives 54 × 1.4612 × 1.4612 ≈
    // 115.3 Hz. Bands past the last stop at its centre.
    for (std::uint32_t k = 0; k < band && k < kGraphicEqBands; ++k) centre = centre * 1.4612f;
    return centre;
}

void TGraphicEqualiser::OnControl()
{
    for (std::uint32_t k = 0; k < kGraphicEqBands; ++k) {
        const float gain = Value(k);
        m_flat[k] = gain == 0.0f;
        if (!m_flat[k]) m_coeffs[k] = PeakingCoeffs(m_rate, BandCentre(k), kBandwidthSemitones, gain);
    }
}

void TGraphicEqualiser::Render(float* samples, std::uint32_t frames)
{
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (std::uint16_t c = 0; c < m_channels; ++c) {
            float x = samples[c];
            for (std::uint32_t k = 0; k < kGraphicEqBands; ++k)
                x = m_flat[k] ? m_state[k][c].Pass(x) : m_state[k][c].Run(m_coeffs[k], x);
            samples[c] = x;
        }
        samples += m_channels;
    }
}

} // namespace tornel::effects
