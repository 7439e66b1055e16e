#pragma once
// Reverb: an eight-line feedback delay network. The lines are mixed back through an orthogonal
// (Hadamard) matrix, so the loop loses energy only through each line's decay gain; a one-pole
// low-pass in every line makes high frequencies die away faster (the high-frequency ratio is
// the ratio of their decay time to the reverb time). Left feeds the even lines and right the
// odd ones; the outputs are taken the same way, so the two sides decorrelate.

#include <array>

#include "effects/AudioEffect.h"
#include "effects/DelayLine.h"

namespace tornel::effects {

class TReverb final : public TAudioEffect
{
public:
    static constexpr std::uint32_t kLines = 8;
    TReverb() : TAudioEffect(TEffectKind::Reverb) {}

protected:
    void OnConfigure() override;
    void OnFlush() override;
    void OnControl() override;
    void Render(float* samples, std::uint32_t frames) override;

private:
    // Run frames (at most m_run): delayed[f] holds what the lines hand on before frame f, and
    // fed[f] gets what goes into them.
    void RenderRun(float* samples, const float (*delayed)[kLines], float (*fed)[kLines], std::uint32_t run);

    std::array<TDelayLine, kLines> m_lines;
    std::array<std::uint32_t, kLines> m_lengths{}; // frames
    std::array<float, kLines> m_gain{};            // decay per pass at low frequencies
    std::array<float, kLines> m_damp{};            // low-pass pole
    std::array<float, kLines> m_lowState{};
    std::uint32_t m_run = 1; // frames rendered at a time: no more than the shortest line
    float m_inGain = 1, m_mix = 1, m_inject = 1;
};

} // namespace tornel::effects
