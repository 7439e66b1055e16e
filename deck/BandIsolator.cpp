/*
 * Splits 16-bit mono or stereo audio into three bands at two crossovers and sums them with a gain
 * for each band. Gains and crossovers are held in atomics. ProcessBlock redesigns the filters when
 * the crossovers have changed, moves the gains and a wet share toward their targets frame by
 * frame, and blends the bands with the dry signal. FormatChanged sets the rate and glide that
 * processing needs. Reset clears the filter memory.
 */
#include "deck/BandIsolator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tornel::deck {

namespace {

// The two sections of a 4th-order Butterworth filter.
constexpr double kQ[2] = {0.54119610014619698, 1.3065629648763766};
// Gains and the wet share reach their targets in about this long.
constexpr double kGlideSeconds = 0.005;

enum class TKind
{
    Low,
    High,
    All
};

// One section by the bilinear transform (the audio cookbook's forms).
void Section(TKind kind, double rate, double hz, double q, double& b0, double& b1, double& b2, double& a1, double& a2)
{
    // Example: at 44100 Hz the frequency is held between 10 and 19845 Hz.
    hz = std::clamp(hz, 10.0, rate * 0.45);
    const double w = 2.0 * M_PI * hz / rate;
    const double cw = std::cos(w), alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    switch (kind) {
    case TKind::Low:
        b0 = b2 = (1.0 - cw) / 2.0 / a0;
        b1 = (1.0 - cw) / a0;
        break;
    case TKind::High:
        b0 = b2 = (1.0 + cw) / 2.0 / a0;
        b1 = -(1.0 + cw) / a0;
        break;
    case TKind::All:
        b0 = (1.0 - alpha) / a0;
        b1 = -2.0 * cw / a0;
        // The allpass b2 is (1 + alpha)/a0, which is exactly 1.
        b2 = 1.0;
        break;
    }
    a1 = -2.0 * cw / a0;
    a2 = (1.0 - alpha) / a0;
}

// Nearest 16-bit value, halves away from zero (as lround), held at the 16-bit range.
std::int16_t ToSample(double y)
{
    // Examples: 2.5 becomes 3, -2.5 becomes -3, 40000 becomes 32767.
    y = y > -32768.0 ? (y < 32767.0 ? y : 32767.0) : -32768.0;
    auto whole = static_cast<std::int32_t>(y); // towards zero
    const double rest = y - whole;              // exact
    whole += rest >= 0.5 ? 1 : rest <= -0.5 ? -1 : 0;
    return static_cast<std::int16_t>(whole);
}

} // namespace

float TBandIsolator::KnobGain(float value)
{
    // A non-finite value gives unity. Examples: -0.5 is silent, -0.25 gives 0.25, 0.5 gives
    // 10^0.3, about 2 (+6 dB).
    if (!std::isfinite(value)) return 1.0f;
    value = std::clamp(value, -0.5f, 0.5f);
    if (value <= -0.5f) return 0.0f;
    if (value < 0.0f) {
        const float g = 1.0f + 2.0f * value;
        return g * g;
    }
    return std::pow(10.0f, 12.0f * value / 20.0f);
}

void TBandIsolator::SetGain(TBand band, float gain)
{
    if (!std::isfinite(gain)) return;
    // Negative gains become 0; non-finite ones leave the gain unchanged.
    m_gains[band].store(std::max(gain, 0.0f));
}

void TBandIsolator::SetCrossovers(float lowHz, float highHz)
{
    // Invalid pairs are ignored and the previous crossovers are kept.
    if (!std::isfinite(lowHz) || !std::isfinite(highHz) || lowHz <= 0 || highHz <= lowHz) return;
    m_lowHz.store(lowHz);
    m_highHz.store(highHz);
}

void TBandIsolator::FormatChanged()
{
    const engine::WAVEFORMATEX* format = Format();
    m_rate = format ? format->nSamplesPerSec : 0;
    // Zeroing the designed crossovers makes the next Design recompute the filters at the new rate.
    m_designedLow = m_designedHigh = 0;
    // Per-frame step toward the target: at 44100 Hz it is 1 - exp(-1/220.5), about 0.0045.
    m_glide = m_rate ? 1.0 - std::exp(-1.0 / (kGlideSeconds * m_rate)) : 1.0;
}

void TBandIsolator::Reset()
{
    std::lock_guard lock(m_lock);
    m_channels = {};
}

bool TBandIsolator::IsActive()
{
    const engine::WAVEFORMATEX* format = Format();
    if (!format || format->wBitsPerSample != 16 || format->nChannels == 0 || format->nChannels > 2) return false;
    const bool flat = m_gains[0].load() == 1.0f && m_gains[1].load() == 1.0f && m_gains[2].load() == 1.0f;
    // Still active after the gains return to unity until the wet share has faded out, so the fade
    // back to dry runs.
    return !flat || m_wet > 0.0;
}

void TBandIsolator::Design()
{
    const float low = m_lowHz.load(), high = m_highHz.load();
    if (low == m_designedLow && high == m_designedHigh) return;
    m_designedLow = low;
    m_designedHigh = high;
    for (int i = 0; i < 4; ++i) {
        // Sections 0 and 2 take the first Q, sections 1 and 3 the second.
        const double q = kQ[i % 2];
        auto& l1 = m_lp1[i];
        Section(TKind::Low, m_rate, low, q, l1.b0, l1.b1, l1.b2, l1.a1, l1.a2);
        auto& h1 = m_hp1[i];
        Section(TKind::High, m_rate, low, q, h1.b0, h1.b1, h1.b2, h1.a1, h1.a2);
        auto& l2 = m_lp2[i];
        Section(TKind::Low, m_rate, high, q, l2.b0, l2.b1, l2.b2, l2.a1, l2.a2);
        auto& h2 = m_hp2[i];
        Section(TKind::High, m_rate, high, q, h2.b0, h2.b1, h2.b2, h2.a1, h2.a2);
    }
    for (int i = 0; i < 2; ++i) {
        auto& a = m_ap2[i];
        // The low band passes these allpass sections at the high crossover, the phase shift the
        // mid and high bands received from their split there.
        Section(TKind::All, m_rate, high, kQ[i], a.b0, a.b1, a.b2, a.a1, a.a2);
    }
}

void TBandIsolator::ProcessBlock(std::uint8_t* data, std::uint32_t bytes, engine::TSeekData&)
{
    const engine::WAVEFORMATEX* format = Format();
    if (!format || m_rate == 0) return;
    Design();
    const std::uint16_t channels = format->nChannels;
    // A trailing partial frame is left unprocessed.
    const std::uint32_t frames = bytes / format->nBlockAlign;
    const std::array<double, 3> target{m_gains[0].load(), m_gains[1].load(), m_gains[2].load()};
    const bool flat = target[0] == 1.0 && target[1] == 1.0 && target[2] == 1.0;
    // With every gain at unity the wet share fades to 0.
    const double wetTarget = flat ? 0.0 : 1.0;
    auto* samples = reinterpret_cast<std::int16_t*>(data);
    const bool stereo = channels == 2;
    // Locals for the block: the compiler keeps them apart from the samples it writes.
    TChannels ch = m_channels;
    const auto lp1 = m_lp1, hp1 = m_hp1, lp2 = m_lp2, hp2 = m_hp2;
    const auto ap2 = m_ap2;
    std::array<double, 3> gain = m_gain;
    double wet = m_wet;
    const double glide = m_glide;
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (int b = 0; b < 3; ++b) gain[b] += (target[b] - gain[b]) * glide;
        wet += (wetTarget - wet) * glide;
        // The remaining frames of the block stay dry and the filter state is dropped.
        if (flat && wet < 1e-4) {
            // Back to the song untouched: the bands start afresh next time.
            m_gain = gain;
            m_wet = 0.0;
            m_channels = {};
            return;
        }
        std::int16_t* frame = samples + std::size_t(f) * channels;
        // For mono the second lane is 0 and only frame[0] is written.
        const TPair x{double(frame[0]), stereo ? double(frame[1]) : 0.0};
        TPair low = x, rest = x;
        for (int i = 0; i < 4; ++i) low = ch.low1[i].Run(lp1[i], low);
        for (int i = 0; i < 4; ++i) rest = ch.high1[i].Run(hp1[i], rest);
        TPair mid = rest, high = rest;
        for (int i = 0; i < 4; ++i) mid = ch.low2[i].Run(lp2[i], mid);
        for (int i = 0; i < 4; ++i) high = ch.high2[i].Run(hp2[i], high);
        for (int i = 0; i < 2; ++i) low = ch.allpass2[i].Run(ap2[i], low);
        const TPair bands = gain[0] * low + gain[1] * mid + gain[2] * high;
        const TPair y = wet * bands + (1.0 - wet) * x;
        frame[0] = ToSample(y[0]);
        if (stereo) frame[1] = ToSample(y[1]);
    }
    // State is stored back only when the block finished without the dry exit.
    m_channels = ch;
    m_gain = gain;
    m_wet = wet;
}

} // namespace tornel::deck
