#pragma once
// Flanger and chorus: the signal mixed with a copy of itself whose delay is swept by a
// low-frequency oscillator, with feedback of the delayed copy. The right channel's oscillator
// runs ahead of the left one by the chosen phase (-180, -90, 0, 90 or 180 degrees).

#include <array>

#include "effects/AudioEffect.h"
#include "effects/DelayLine.h"

namespace tornel::effects {

class TModulatedDelay : public TAudioEffect
{
public:
    explicit TModulatedDelay(TEffectKind kind) : TAudioEffect(kind) {}

protected:
    void OnConfigure() override;
    void OnFlush() override;
    void OnControl() override;
    void Render(float* samples, std::uint32_t frames) override;

private:
    std::array<TDelayLine, 2> m_lines;
    double m_phase = 0;       // of the left oscillator, 0..1
    double m_step = 0;
    float m_wet = 0, m_feedback = 0, m_baseFrames = 0, m_depth = 0;
    float m_phaseOffset = 0;  // of the right oscillator, in periods
    bool m_sine = true;
};

class TFlanger final : public TModulatedDelay
{
public:
    TFlanger() : TModulatedDelay(TEffectKind::Flanger) {}
};

class TChorus final : public TModulatedDelay
{
public:
    TChorus() : TModulatedDelay(TEffectKind::Chorus) {}
};

} // namespace tornel::effects
