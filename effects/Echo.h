#pragma once
// Echo: a delay per side (1 to 2000 ms) with feedback; with pan delay on, each repeat crosses
// to the other side.

#include <array>

#include "effects/AudioEffect.h"
#include "effects/DelayLine.h"

namespace tornel::effects {

class TEcho final : public TAudioEffect
{
public:
    TEcho() : TAudioEffect(TEffectKind::Echo) {}

protected:
    void OnConfigure() override;
    void OnFlush() override;
    void OnControl() override;
    void Render(float* samples, std::uint32_t frames) override;

private:
    std::array<TDelayLine, 2> m_lines;
    std::array<float, 2> m_delayFrames{};
    float m_wet = 0, m_feedback = 0;
    bool m_cross = false;
};

} // namespace tornel::effects
