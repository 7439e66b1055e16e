/*
 * Applies gargle amplitude modulation: the channels of each frame are scaled by one triangle or
 * square wave value, and its phase then advances by a fixed step.
 */
#include "effects/Gargle.h"

#include <cmath>

namespace tornel::effects {

void TGargle::OnControl()
{
    // The phase step is the rate over the sample rate, so 20 Hz at 48000 frames per second steps
    // 1/2400 per frame.
    m_step = static_cast<double>(Value(gargle::Rate)) / m_rate;
    m_square = Value(gargle::Shape) >= 0.5f;
}

void TGargle::Render(float* samples, std::uint32_t frames)
{
    for (std::uint32_t f = 0; f < frames; ++f) {
        const float gain = m_square ? (m_phase < 0.5 ? 1.0f : 0.0f)
                                    : static_cast<float>(1.0 - std::fabs(2.0 * m_phase - 1.0));
        for (std::uint16_t c = 0; c < m_channels; ++c) *samples++ *= gain;
        m_phase += m_step;
        if (m_phase >= 1.0) m_phase -= std::floor(m_phase);
    }
}

} // namespace tornel::effects
