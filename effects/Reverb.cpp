#include "effects/Reverb.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace tornel::effects {

namespace {
// Mutually prime-ish line lengths in ms; their spread gives a dense, even echo pattern.
constexpr std::array<float, TReverb::kLines> kLengthsMs = {29.7f, 37.1f, 41.1f, 43.7f, 53.1f, 59.3f, 67.9f, 73.3f};

// In-place fast Walsh-Hadamard transform, scaled to stay orthogonal.
[[maybe_unused]] void Hadamard(std::array<float, TReverb::kLines>& v)
{
    for (std::uint32_t h = 1; h < TReverb::kLines; h <<= 1)
        for (std::uint32_t i = 0; i < TReverb::kLines; i += h << 1)
            for (std::uint32_t j = i; j < i + h; ++j) {
                const float a = v[j];
                const float b = v[j + h];
                v[j] = a + b;
                v[j + h] = a - b;
            }
    const float scale = 1.0f / std::sqrt(static_cast<float>(TReverb::kLines));
    for (float& x : v) x *= scale;
}
} // namespace

void TReverb::OnConfigure()
{
    for (std::uint32_t i = 0; i < kLines; ++i) {
        m_lengths[i] = static_cast<std::uint32_t>(std::max(2.0f, std::round(kLengthsMs[i] * static_cast<float>(m_rate) / 1000.0f)));
        m_lines[i].Resize(m_lengths[i] + 2);
    }
    m_run = std::min(kControlFrames, *std::min_element(m_lengths.begin(), m_lengths.end()));
}

void TReverb::OnFlush()
{
    for (auto& line : m_lines) line.Clear();
    m_lowState = {};
}

void TReverb::OnControl()
{
    m_inGain = std::pow(10.0f, Value(reverb::InGain) / 20.0f);
    m_mix = Value(reverb::ReverbMix) <= -96.0f ? 0.0f : std::pow(10.0f, Value(reverb::ReverbMix) / 20.0f);
    const double rt60 = std::max(0.001, static_cast<double>(Value(reverb::ReverbTime))) / 1000.0; // s
    const double ratio = std::clamp(static_cast<double>(Value(reverb::HFRatio)), 0.001, 0.999);
    double meanSquare = 0;
    for (std::uint32_t i = 0; i < kLines; ++i) {
        const double seconds = static_cast<float>(m_lengths[i]) / static_cast<float>(m_rate);
        // -60 dB after rt60 seconds: 10^(-3 * length / rt60) per pass.
        const double low = std::pow(10.0, -3.0 * seconds / rt60);
        const double high = std::pow(10.0, -3.0 * seconds / (rt60 * ratio));
        const double r = low > 0 ? high / low : 0.0;
        // One-pole (1 - a) / (1 - a z^-1): gain 1 at DC, (1 - a) / (1 + a) = r at Nyquist.
        m_damp[i] = static_cast<float>(std::min(0.995, (1.0 - r) / (1.0 + r)));
        m_gain[i] = static_cast<float>(low);
        meanSquare += low * low;
    }
    meanSquare /= kLines;
    // Keep the tail's steady level near the input's, whatever the reverb time.
    m_inject = static_cast<float>(std::sqrt(std::max(1e-6, 1.0 - meanSquare)));
}

void TReverb::Render(float* samples, std::uint32_t frames)
{
    // A run of frames at a time: what the lines hand on is read for the whole run first and what
    // goes into them written after it, which is the same as frame by frame as long as the run is
    // no longer than the shortest line. Each frame's eight lines sit side by side.
    alignas(16) float delayed[kControlFrames][kLines];
    alignas(16) float fed[kControlFrames][kLines];
    while (frames > 0) {
        const std::uint32_t run = std::min(frames, m_run);
        for (std::uint32_t i = 0; i < kLines; ++i) m_lines[i].ReadAhead(m_lengths[i], &delayed[0][i], run, kLines);
        RenderRun(samples, delayed, fed, run);
        for (std::uint32_t i = 0; i < kLines; ++i) m_lines[i].WriteBlock(&fed[0][i], run, kLines);
        samples += std::size_t(run) * m_channels;
        frames -= run;
    }
}

#if defined(__SSE__)

// Four lines at a time, with the same operations in the same order as one at a time below, so
// both give the same sound to the bit.
void TReverb::RenderRun(float* samples, const float (*delayed)[kLines], float (*fed)[kLines], std::uint32_t run)
{
    static_assert(kLines == 8);
    const __m128 dampA = _mm_loadu_ps(&m_damp[0]), dampB = _mm_loadu_ps(&m_damp[4]);
    const __m128 gainA = _mm_loadu_ps(&m_gain[0]), gainB = _mm_loadu_ps(&m_gain[4]);
    const __m128 alternate = _mm_setr_ps(1, -1, 1, -1), halves = _mm_setr_ps(1, 1, -1, -1);
    const __m128 scale = _mm_set1_ps(1.0f / std::sqrt(static_cast<float>(kLines)));
    __m128 lowA = _mm_loadu_ps(&m_lowState[0]), lowB = _mm_loadu_ps(&m_lowState[4]);
    const bool stereo = m_channels == 2;
    for (std::uint32_t f = 0; f < run; ++f) {
        const float left = samples[0] * m_inGain;
        const float right = stereo ? samples[1] * m_inGain : left;
        const __m128 outA = _mm_load_ps(&delayed[f][0]), outB = _mm_load_ps(&delayed[f][4]);
        lowA = _mm_add_ps(outA, _mm_mul_ps(dampA, _mm_sub_ps(lowA, outA)));
        lowB = _mm_add_ps(outB, _mm_mul_ps(dampB, _mm_sub_ps(lowB, outB)));
        // Even lines to the left, odd ones to the right, summed in line order.
        __m128 sum = _mm_add_ps(outA, _mm_movehl_ps(outA, outA));
        sum = _mm_add_ps(_mm_add_ps(sum, outB), _mm_movehl_ps(outB, outB));
        float outs[4];
        _mm_storeu_ps(outs, sum);
        // Hadamard: pairs one apart, two apart, then the two halves.
        __m128 a = _mm_mul_ps(lowA, gainA), b = _mm_mul_ps(lowB, gainB);
        a = _mm_add_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(2, 3, 0, 1)), _mm_mul_ps(a, alternate));
        b = _mm_add_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1)), _mm_mul_ps(b, alternate));
        a = _mm_add_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 0, 3, 2)), _mm_mul_ps(a, halves));
        b = _mm_add_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(1, 0, 3, 2)), _mm_mul_ps(b, halves));
        const __m128 input = _mm_mul_ps(_mm_set1_ps(m_inject), _mm_setr_ps(left, right, left, right));
        _mm_store_ps(&fed[f][0], _mm_add_ps(_mm_mul_ps(_mm_add_ps(a, b), scale), input));
        _mm_store_ps(&fed[f][4], _mm_add_ps(_mm_mul_ps(_mm_sub_ps(a, b), scale), input));
        const float outLeft = outs[0] * 0.5f, outRight = outs[1] * 0.5f;
        if (stereo) {
            samples[0] = left + m_mix * outLeft;
            samples[1] = right + m_mix * outRight;
        } else {
            samples[0] = left + m_mix * 0.5f * (outLeft + outRight);
        }
        samples += m_channels;
    }
    _mm_storeu_ps(&m_lowState[0], lowA);
    _mm_storeu_ps(&m_lowState[4], lowB);
}

#else

void TReverb::RenderRun(float* samples, const float (*delayed)[kLines], float (*fed)[kLines], std::uint32_t run)
{
    for (std::uint32_t f = 0; f < run; ++f) {
        const float left = samples[0] * m_inGain;
        const float right = m_channels == 2 ? samples[1] * m_inGain : left;
        float outLeft = 0, outRight = 0;
        std::array<float, kLines> v;
        for (std::uint32_t i = 0; i < kLines; ++i) {
            const float out = delayed[f][i];
            m_lowState[i] = out + m_damp[i] * (m_lowState[i] - out);
            v[i] = m_lowState[i] * m_gain[i];
            (i % 2 == 0 ? outLeft : outRight) += out;
        }
        Hadamard(v);
        for (std::uint32_t i = 0; i < kLines; ++i) fed[f][i] = v[i] + m_inject * (i % 2 == 0 ? left : right);
        outLeft *= 0.5f;
        outRight *= 0.5f;
        if (m_channels == 2) {
            samples[0] = left + m_mix * outLeft;
            samples[1] = right + m_mix * outRight;
        } else {
            samples[0] = left + m_mix * 0.5f * (outLeft + outRight);
        }
        samples += m_channels;
    }
}

#endif

} // namespace tornel::effects
