#pragma once
// The deck equaliser's kill mode: a three-band isolator. The song is split by two crossovers of
// 48 dB an octave (Linkwitz-Riley, so the three bands add up flat) into bass, medium and treble,
// and each band has its own gain: 1 at the knob's centre, up to +6 dB at its top, nothing at all
// at its bottom, so a DJ can take a band out of the mix and put it back.
//
// With all three gains at 1 the isolator passes the song untouched, bit for bit; it eases in and
// out of that over a few milliseconds. Gains glide, so a knob turned fast does not click.
//
// Threads: SetGain and SetCrossovers from the user-interface thread (atomics); Process on the
// player's timer thread.

#include <array>
#include <atomic>

#include "engine/InPlaceProcessor.h"

namespace tornel::deck {

class TBandIsolator final : public engine::TInPlaceProcessor
{
public:
    enum TBand
    {
        Bass,
        Medium,
        Treble
    };
    // The gain of a knob value (-0.5 .. 0.5): 0 at the bottom, 1 at the centre, +6 dB at the top.
    static float KnobGain(float value);

    void SetGain(TBand band, float gain);
    float Gain(TBand band) const { return m_gains[band].load(); }
    // The two crossovers (Hz): bass/medium and medium/treble.
    void SetCrossovers(float lowHz, float highHz);
    void Reset() override;

protected:
    void FormatChanged() override;
    bool IsActive() override;
    void ProcessBlock(std::uint8_t* data, std::uint32_t bytes, engine::TSeekData& entries) override;

private:
    struct TCoeffs
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    // Both channels side by side (left, right; the right one idles on a mono song), so each
    // section runs on the two at once with the same arithmetic as one channel alone.
    using TPair = double __attribute__((vector_size(16)));
    struct TState
    {
        TPair z1{}, z2{};
        TPair Run(const TCoeffs& c, TPair x)
        {
            const TPair y = c.b0 * x + z1;
            z1 = c.b1 * x - c.a1 * y + z2;
            z2 = c.b2 * x - c.a2 * y;
            return y;
        }
    };
    // The two splits (4 sections each way) and the bass band's allpass (2 sections).
    struct TChannels
    {
        std::array<TState, 4> low1, high1, low2, high2;
        std::array<TState, 2> allpass2;
    };
    void Design();

    std::array<std::atomic<float>, 3> m_gains{1.0f, 1.0f, 1.0f};
    std::atomic<float> m_lowHz{362.0f};
    std::atomic<float> m_highHz{2403.0f};
    float m_designedLow = 0, m_designedHigh = 0;
    std::uint32_t m_rate = 0;
    std::array<TCoeffs, 4> m_lp1, m_hp1, m_lp2, m_hp2;
    std::array<TCoeffs, 2> m_ap2;
    TChannels m_channels;
    std::array<double, 3> m_gain{1, 1, 1}; // glided
    double m_wet = 0;                      // 0: the song untouched, 1: the bands
    double m_glide = 1;
};

} // namespace tornel::deck
