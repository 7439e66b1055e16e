#include "engine/OnsetEnvelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tornel::engine {

namespace {

// Magnitudes are scaled to the amplitude of a sine in [-1, 1] before the log, so that the
// compression log(1 + kCompression x) spans about 60 dB below full scale.
constexpr float kCompression = 1000.0f;
constexpr double kLowBandHz[2] = {30.0, 200.0};
constexpr double kTopHz = 5000.0;

// log(1 + x) for x >= 0 to about 1e-4: the exponent from the float's bits and a polynomial for
// the mantissa. The library's log1p costs more than the whole FFT here.
inline float FastLog1p(float x)
{
    const float y = 1.0f + x;
    std::uint32_t bits;
    std::memcpy(&bits, &y, 4);
    const int exponent = int((bits >> 23) & 0xFF) - 127;
    bits = (bits & 0x007FFFFFu) | 0x3F800000u; // mantissa in [1, 2)
    float m;
    std::memcpy(&m, &bits, 4);
    // ln(m) on [1, 2) by a minimax-style fit in t = m - 1.
    const float t = m - 1.0f;
    const float ln = t * (0.99949556f + t * (-0.49190896f + t * (0.28947478f + t * (-0.13606275f + t * 0.03215845f))));
    return float(exponent) * 0.69314718f + ln;
}

} // namespace

TOnsetEnvelope::TOnsetEnvelope(std::uint32_t rate)
    : m_rate(std::max<std::uint32_t>(rate, 1)),
      m_factor(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(m_rate / kTargetRate)))),
      m_decimatedRate(double(m_rate) / m_factor),
      // The window starts full of silence, so an attack at the very start shows as a rise.
      m_window(kFrameSamples, 0.0f), m_hann(kFrameSamples), m_windowed(kFrameSamples), m_magnitudes(kFrameSamples / 2 + 1),
      m_fft(kFrameSamples), m_lastLog(kFrameSamples / 2 + 1, 0.0f), m_lastMagnitude(kFrameSamples / 2 + 1, 0.0f)
{
    constexpr double pi = std::numbers::pi;
    for (std::size_t i = 0; i < kFrameSamples; ++i) m_hann[i] = float(0.5 - 0.5 * std::cos(2 * pi * i / kFrameSamples));
    const double binHz = m_decimatedRate / kFrameSamples;
    m_lowFirst = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(kLowBandHz[0] / binHz)));
    m_lowLast = std::max(m_lowFirst, static_cast<std::size_t>(std::floor(kLowBandHz[1] / binHz)));
    m_fullLast = std::min<std::size_t>(kFrameSamples / 2 - 1, static_cast<std::size_t>(kTopHz / binHz));
    // Bins weigh as the mel scale spaces them (its slope, 700 / (700 + f)): the hundred bins of a
    // hi-hat's noise would otherwise outvote the few a kick drum fills.
    m_weight.resize(kFrameSamples / 2 + 1);
    for (std::size_t k = 0; k < m_weight.size(); ++k) m_weight[k] = float(700.0 / (700.0 + k * binHz));
}

double TOnsetEnvelope::FrameTime(double i) const
{
    return (i + 0.5) * double(kHopSamples) * m_factor / m_rate;
}

void TOnsetEnvelope::Push(const float* samples, std::size_t frames, std::uint32_t channels)
{
    if (!samples || channels == 0) return;
    const float scale = 1.0f / float(channels);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
        AddDecimated(sum * scale);
    }
    m_framesIn += frames;
}

void TOnsetEnvelope::PushPcm16(const std::int16_t* samples, std::size_t frames, std::uint32_t channels)
{
    if (!samples || channels == 0) return;
    const float scale = 1.0f / (32768.0f * float(channels));
    for (std::size_t f = 0; f < frames; ++f) {
        std::int32_t sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
        AddDecimated(float(sum) * scale);
    }
    m_framesIn += frames;
}

void TOnsetEnvelope::AddDecimated(float sample)
{
    // A box average over each group: its nulls fall on the multiples of the decimated rate, so
    // little of the hats folds down into the kick's band.
    m_groupSum += sample;
    if (++m_groupCount < m_factor) return;
    const float value = m_groupSum / float(m_factor);
    m_groupSum = 0;
    m_groupCount = 0;
    // Slide the window by one sample only once per hop: the new samples are gathered at the end.
    m_window[kFrameSamples - kHopSamples + m_newSamples] = value;
    m_hopEnergy += double(value) * value;
    if (++m_newSamples < kHopSamples) return;
    AnalyseFrame();
    std::copy(m_window.begin() + kHopSamples, m_window.end(), m_window.begin());
    m_newSamples = 0;
    m_hopEnergy = 0;
}

void TOnsetEnvelope::AnalyseFrame()
{
    constexpr std::size_t n = kFrameSamples;
    for (std::size_t i = 0; i < n; ++i) m_windowed[i] = m_window[i] * m_hann[i];
    m_fft.Magnitudes(m_windowed.data(), m_magnitudes.data());
    // A Hann window's sum is n / 2; a sine of amplitude a shows as a / 2 of it in its bin.
    const float toAmplitude = 4.0f / float(n);
    float full = 0, low = 0;
    for (std::size_t k = 1; k <= m_fullLast; ++k) {
        const float magnitude = m_magnitudes[k] * toAmplitude;
        const float logMagnitude = FastLog1p(kCompression * magnitude);
        const float rise = std::max(0.0f, logMagnitude - m_lastLog[k]);
        m_lastLog[k] = logMagnitude;
        full += m_weight[k] * rise;
        if (k >= m_lowFirst && k <= m_lowLast) low += std::max(0.0f, magnitude - m_lastMagnitude[k]);
        m_lastMagnitude[k] = magnitude;
    }
    m_full.push_back(full);
    m_low.push_back(low);
    m_level.push_back(static_cast<float>(m_hopEnergy / kHopSamples));
}

} // namespace tornel::engine
