#pragma once
// Gargle: amplitude modulation by a triangle or square wave of 1 to 1000 Hz.

#include "effects/AudioEffect.h"

namespace tornel::effects {

class TGargle final : public TAudioEffect
{
public:
    TGargle() : TAudioEffect(TEffectKind::Gargle) {}

protected:
    void OnConfigure() override {}
    void OnFlush() override { m_phase = 0; }
    void OnControl() override;
    void Render(float* samples, std::uint32_t frames) override;

private:
    double m_phase = 0;  // 0..1 of the modulation period
    double m_step = 0;   // per frame
    bool m_square = false;
};

} // namespace tornel::effects
