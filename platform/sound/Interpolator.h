#pragma once
// The band-limited interpolator the device mixer resamples with: a Kaiser-windowed sinc of
// 2 x kHalfTaps taps, tabulated in kPhases fractional phases with linear interpolation between
// neighbouring phases. Built once, read-only afterwards, so the real-time side only reads it.

#include <cstdint>
#include <vector>

namespace tornel::platform::sound {

class TInterpolator
{
public:
    static constexpr int kHalfTaps = 16;
    static constexpr int kTaps = 2 * kHalfTaps;
    static constexpr int kPhases = 1024;
    // Cutoff (the -6 dB point) as a fraction of the source rate; 0.5 would be Nyquist.
    static constexpr double kCutoff = 0.46;
    // Kaiser window shape: about 100 dB of stop-band rejection.
    static constexpr double kBeta = 10.0;
    // Up to this step (source frames per output frame) the kernel is used as it stands: its
    // transition band leaves room for 10% of speed-up before anything audible aliases. Above
    // it the kernel is stretched by the step, so the cutoff follows the output rate.
    static constexpr double kWideStep = 1.1;

    static const TInterpolator& Instance();

    // kTaps coefficients for fractional phase q / kPhases (q in 0..kPhases), for the source
    // frames floor(t) - kHalfTaps + 1 ... floor(t) + kHalfTaps; each row sums to 1.
    const float* Row(int q) const { return &m_rows[static_cast<std::size_t>(q) * kTaps]; }
    // The continuous kernel h(x) for |x| < kHalfTaps, sampled kPhases times per unit, with one
    // guard entry at each end: h(x) = Prototype()[(x + kHalfTaps) * kPhases].
    const float* Prototype() const { return m_proto.data(); }
    static constexpr int kProtoSize = 2 * kHalfTaps * kPhases + 2;

    // The exact kernel value (used to build the tables).
    static double Kernel(double x);

private:
    TInterpolator();
    std::vector<float> m_rows;
    std::vector<float> m_proto;
};

} // namespace tornel::platform::sound
