#pragma once
// Compressor: a stereo-linked peak detector with attack and release, gain reduction above the
// threshold by the ratio, make-up gain, and a pre-delay of the audio so the gain can act before
// a transient arrives.

#include <array>

#include "effects/AudioEffect.h"
#include "effects/DelayLine.h"

namespace tornel::effects {

class TCompressor final : public TAudioEffect
{
public:
    TCompressor() : TAudioEffect(TEffectKind::Compressor) {}
    std::uint32_t LatencyFrames() const override;

protected:
    void OnConfigure() override;
    void OnFlush() override;
    void OnControl() override;
    void Render(float* samples, std::uint32_t frames) override;

private:
    std::array<TDelayLine, 2> m_lines;
    float m_envelope = 0;
    float m_attack = 0, m_release = 0;   // one-pole coefficients per frame
    float m_thresholdDb = 0, m_slope = 0, m_makeupDb = 0, m_delayFrames = 0;
};

} // namespace tornel::effects
