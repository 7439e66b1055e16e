#pragma once
// Distortion: a low-pass before a soft-clipping shaper (edge sets the drive), a band emphasis
// after it (centre and width in Hz), and an output gain.

#include <array>

#include "effects/AudioEffect.h"
#include "effects/Biquad.h"

namespace tornel::effects {

class TDistortion final : public TAudioEffect
{
public:
    TDistortion() : TAudioEffect(TEffectKind::Distortion) {}

protected:
    void OnConfigure() override {}
    void OnFlush() override;
    void OnControl() override;
    void Render(float* samples, std::uint32_t frames) override;

private:
    TBiquadCoeffs m_lowPass, m_band;
    std::array<TBiquadState, 2> m_lowPassState, m_bandState;
    float m_drive = 1, m_gain = 1;
};

} // namespace tornel::effects
