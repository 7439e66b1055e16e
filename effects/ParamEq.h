#pragma once
// Parametric equaliser: one peaking section per channel (centre in Hz, bandwidth in semitones,
// gain in dB). At 0 dB the section is bypassed exactly while keeping its history, so switching
// the gain on glides in without a step.

#include <array>

#include "effects/AudioEffect.h"
#include "effects/Biquad.h"

namespace tornel::effects {

class TParamEq final : public TAudioEffect
{
public:
    TParamEq() : TAudioEffect(TEffectKind::ParamEq) {}

protected:
    void OnConfigure() override {}
    void OnFlush() override { m_state = {}; }
    void OnControl() override;
    void Render(float* samples, std::uint32_t frames) override;

private:
    TBiquadCoeffs m_coeffs;
    std::array<TBiquadState, 2> m_state;
    bool m_flat = true;
};

// The sixteen-band graphic equaliser's filters: peaking sections 6 semitones wide at centres
// 54 Hz × 1.4612^k, each with its gain (-15..15 dB); flat bands are bypassed exactly.
class TGraphicEqualiser final : public TAudioEffect
{
public:
    static constexpr float kBandwidthSemitones = 6.0f;
    TGraphicEqualiser() : TAudioEffect(TEffectKind::GraphicEq) {}
    // Band k's centre in Hz, the products rounded to single precision as the bands were laid out.
    static float BandCentre(std::uint32_t band);

protected:
    void OnConfigure() override {}
    void OnFlush() override { m_state = {}; }
    void OnControl() override;
    void Render(float* samples, std::uint32_t frames) override;

private:
    std::array<TBiquadCoeffs, kGraphicEqBands> m_coeffs;
    std::array<bool, kGraphicEqBands> m_flat{};
    std::array<std::array<TBiquadState, 2>, kGraphicEqBands> m_state{};
};

} // namespace tornel::effects
