#include "engine/KeyAnalyser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tornel::engine {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kLowestHz = 62.0;
constexpr double kHighestHz = 2000.0;
// Peaks weaker than this share of the frame's strongest are left out (about -40 dB).
constexpr float kPeakFloor = 0.01f;
// A peak counts by how far it stands above the mean of the bins around it (the noise of drums
// and hats), and only when it stands at least kAboveNoise times that high.
constexpr std::size_t kNoiseBins = 16;
constexpr double kCompression = 100.0;
constexpr double kAboveNoise = 2.0;
// Local keys: windows of this many frames (about 24 s), every half window.
constexpr std::size_t kLocalFrames = 64;
// A local key that holds this many windows in a row is a key change.
constexpr std::size_t kChangeWindows = 3;

// Key profiles: how much each scale degree (tonic first) sounds in a key, from D. Temperley,
// "What's Key for Key? The Krumhansl-Schmuckler Key-Finding Algorithm Reconsidered", Music
// Perception 17(1), 1999. Against the earlier probe-tone profiles they raise the leading note
// and the fourth and lower the notes outside the scale, which suits popular and electronic
// music: its harmony stays within the scale and its loops turn on the fourth and fifth. On the
// generated songs they beat the Krumhansl-Kessler and the Kostka-Payne (Temperley 2007) profiles.
constexpr double kMajorProfile[12] = {5.0, 2.0, 3.5, 2.0, 4.5, 4.0, 2.0, 4.5, 2.0, 3.5, 1.5, 4.0};
constexpr double kMinorProfile[12] = {5.0, 2.0, 3.5, 4.5, 2.0, 4.0, 2.0, 4.5, 3.5, 2.0, 1.5, 4.0};

// Pearson correlation of the chroma with `profile` rotated to start on `root`.
double Correlation(const double* chroma, const double* profile, int root)
{
    double meanC = 0, meanP = 0;
    for (int i = 0; i < 12; ++i) {
        meanC += chroma[i];
        meanP += profile[i];
    }
    meanC /= 12;
    meanP /= 12;
    double cp = 0, cc = 0, pp = 0;
    for (int i = 0; i < 12; ++i) {
        const double c = chroma[(i + root) % 12] - meanC, p = profile[i] - meanP;
        cp += c * p;
        cc += c * c;
        pp += p * p;
    }
    return cc > 0 && pp > 0 ? cp / std::sqrt(cc * pp) : 0.0;
}

// The best of the 24 keys for a chroma and its correlation.
std::pair<int, double> BestKey(const double* chroma)
{
    int best = kNoKey;
    double bestScore = -2;
    for (int root = 0; root < 12; ++root)
        for (int minor = 0; minor < 2; ++minor) {
            const double score = Correlation(chroma, minor ? kMinorProfile : kMajorProfile, root);
            if (score > bestScore) {
                bestScore = score;
                best = MakeKey(root, minor != 0);
            }
        }
    return {best, bestScore};
}

} // namespace

TKeyAnalyser::TKeyAnalyser(std::uint32_t rate)
    : m_rate(std::max<std::uint32_t>(rate, 1)),
      m_factor(std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(m_rate / kTargetRate)))),
      m_decimatedRate(double(m_rate) / m_factor), m_window(kFrameSamples, 0.0f), m_filled(kFrameSamples - kHopSamples),
      m_hann(kFrameSamples), m_windowed(kFrameSamples), m_magnitudes(kFrameSamples / 2 + 1), m_prefix(kFrameSamples / 2 + 2), m_fft(kFrameSamples)
{
    for (std::size_t i = 0; i < kFrameSamples; ++i) m_hann[i] = float(0.5 - 0.5 * std::cos(2 * kPi * double(i) / kFrameSamples));
    const double binHz = m_decimatedRate / kFrameSamples;
    m_firstBin = std::max<std::size_t>(2, static_cast<std::size_t>(std::ceil(kLowestHz / binHz)));
    m_lastBin = std::min<std::size_t>(kFrameSamples / 2 - 2, static_cast<std::size_t>(std::min(kHighestHz, 0.45 * m_decimatedRate) / binHz));
}

void TKeyAnalyser::Push(const float* samples, std::size_t frames, std::uint32_t channels)
{
    if (!samples || channels == 0) return;
    const float scale = 1.0f / float(channels);
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
        AddMono(sum * scale);
    }
}

void TKeyAnalyser::PushPcm16(const std::int16_t* samples, std::size_t frames, std::uint32_t channels)
{
    if (!samples || channels == 0) return;
    const float scale = 1.0f / (32768.0f * float(channels));
    if (channels != 2) {
        for (std::size_t f = 0; f < frames; ++f) {
            std::int32_t sum = 0;
            for (std::uint32_t c = 0; c < channels; ++c) sum += samples[f * channels + c];
            AddMono(float(sum) * scale);
        }
        return;
    }
    // Stereo, the common case: whole groups summed in integers, in registers.
    std::size_t f = 0;
    while (f < frames && m_groupCount != 0) {
        AddMono(float(std::int32_t(samples[2 * f]) + samples[2 * f + 1]) * scale);
        ++f;
    }
    const std::size_t group = m_factor;
    for (; f + group <= frames; f += group) {
        std::int32_t sum = 0, ramp = 0;
        for (std::size_t p = 0; p < group; ++p) {
            const std::int32_t v = std::int32_t(samples[2 * (f + p)]) + samples[2 * (f + p) + 1];
            sum += v;
            ramp += v * std::int32_t(p);
        }
        AddGroup(float(sum) * scale, float(ramp) * scale);
    }
    for (; f < frames; ++f) AddMono(float(std::int32_t(samples[2 * f]) + samples[2 * f + 1]) * scale);
}

void TKeyAnalyser::AddMono(float sample)
{
    m_groupRamp += sample * float(m_groupCount);
    m_groupSum += sample;
    if (++m_groupCount < m_factor) return;
    const float sum = m_groupSum, ramp = m_groupRamp;
    m_groupSum = m_groupRamp = 0;
    m_groupCount = 0;
    AddGroup(sum, ramp);
}

void TKeyAnalyser::AddGroup(float sum, float ramp)
{
    // Triangular weights 1, 2 .. F .. 2, 1 over two groups of F samples: in the current group the
    // sample at place p weighs p + 1, in the previous one F - 1 - p.
    const float f = float(m_factor);
    const float value = (ramp + sum + (f - 1.0f) * m_lastSum - m_lastRamp) / (f * f);
    m_lastSum = sum;
    m_lastRamp = ramp;
    m_window[m_filled] = value;
    if (++m_filled < kFrameSamples) return;
    AnalyseFrame();
    std::copy(m_window.begin() + kHopSamples, m_window.end(), m_window.begin());
    m_filled = kFrameSamples - kHopSamples;
}

void TKeyAnalyser::AnalyseFrame()
{
    for (std::size_t i = 0; i < kFrameSamples; ++i) m_windowed[i] = m_window[i] * m_hann[i];
    m_fft.Magnitudes(m_windowed.data(), m_magnitudes.data());
    const float* m = m_magnitudes.data();
    float strongest = 0;
    for (std::size_t k = m_firstBin; k <= m_lastBin; ++k) strongest = std::max(strongest, m[k]);
    m_histogram.resize(m_histogram.size() + kBinsPerOctave, 0.0f);
    ++m_frames;
    if (strongest <= 1e-4f) return; // silence: about -80 dB
    float* histogram = m_histogram.data() + (m_frames - 1) * kBinsPerOctave;
    const float floor = strongest * kPeakFloor;
    // Running sums of the magnitudes for the local means.
    m_prefix[0] = 0;
    for (std::size_t k = 0; k < m_magnitudes.size(); ++k) m_prefix[k + 1] = m_prefix[k] + m[k];
    const double binHz = m_decimatedRate / kFrameSamples;
    for (std::size_t k = m_firstBin; k <= m_lastBin; ++k) {
        if (m[k] <= floor || m[k] <= m[k - 1] || m[k] < m[k + 1]) continue;
        // The peak between bins: a parabola through the three log magnitudes.
        const double a = std::log(double(m[k - 1]) + 1e-12), b = std::log(double(m[k])), c = std::log(double(m[k + 1]) + 1e-12);
        const double denominator = a - 2 * b + c;
        const double offset = denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
        const std::size_t lo = k - std::min(k, kNoiseBins), hi = std::min(m_magnitudes.size(), k + kNoiseBins + 1);
        const double noise = (m_prefix[hi] - m_prefix[lo]) / double(hi - lo);
        if (m[k] < kAboveNoise * noise) continue;
        const double peak = std::exp(b - 0.25 * (a - c) * offset) - noise;
        const double cents = 1200.0 * std::log2((double(k) + offset) * binHz / 440.0);
        const double angle = 2 * kPi * cents / 100.0;
        m_tuneSin += peak * std::sin(angle);
        m_tuneCos += peak * std::cos(angle);
        int bin = static_cast<int>(std::lround(cents / (1200.0 / kBinsPerOctave))) % kBinsPerOctave;
        if (bin < 0) bin += kBinsPerOctave;
        // Log-compressed, so a pad's quiet third counts beside the loud bass root.
        histogram[bin] += float(std::log1p(kCompression * peak / strongest));
    }
}

double TKeyAnalyser::TuningCents() const
{
    if (m_tuneSin == 0 && m_tuneCos == 0) return 0;
    return std::atan2(m_tuneSin, m_tuneCos) * 100.0 / (2 * kPi);
}

void TKeyAnalyser::FoldChroma(std::size_t first, std::size_t last, double tuning, double* chroma) const
{
    std::fill(chroma, chroma + 12, 0.0);
    // Which pitch class (A = 0) each ten-cent step belongs to once the tuning is taken off.
    int pitchClass[kBinsPerOctave];
    for (int b = 0; b < kBinsPerOctave; ++b) {
        const double cents = b * (1200.0 / kBinsPerOctave) - tuning;
        pitchClass[b] = ((static_cast<int>(std::lround(cents / 100.0)) % 12) + 12) % 12;
    }
    for (std::size_t f = first; f < last; ++f) {
        const float* histogram = m_histogram.data() + f * kBinsPerOctave;
        for (int b = 0; b < kBinsPerOctave; ++b) chroma[(pitchClass[b] + 9) % 12] += histogram[b]; // A is 9 above C
    }
}

std::vector<double> TKeyAnalyser::Chroma() const
{
    std::vector<double> chroma(12);
    FoldChroma(0, m_frames, TuningCents(), chroma.data());
    return chroma;
}

TKeyAnalysis TKeyAnalyser::Finish() const
{
    TKeyAnalysis result;
    result.tuningCents = TuningCents();
    double chroma[12];
    FoldChroma(0, m_frames, result.tuningCents, chroma);
    double total = 0;
    for (double v : chroma) total += v;
    if (!(total > 0)) return result;
    const auto [key, score] = BestKey(chroma);
    // A flat chroma (noise, drums alone) correlates with no profile.
    if (score < 0.1) return result;
    result.key = key;
    result.strength = std::clamp(score, 0.0, 1.0);

    // Local keys over windows of kLocalFrames, every half window; a change is a local key other
    // than the current one that holds kChangeWindows windows in a row.
    const double hopSeconds = double(kHopSamples) / m_decimatedRate;
    std::vector<std::pair<std::size_t, int>> local; // first frame, key
    for (std::size_t first = 0; first + kLocalFrames / 2 < m_frames || first == 0; first += kLocalFrames / 2) {
        const std::size_t last = std::min(m_frames, first + kLocalFrames);
        FoldChroma(first, last, result.tuningCents, chroma);
        double sum = 0;
        for (double v : chroma) sum += v;
        const auto best = sum > 0 ? BestKey(chroma) : std::pair<int, double>{kNoKey, 0.0};
        local.emplace_back(first, best.second >= 0.1 ? best.first : kNoKey);
        if (last == m_frames) break;
    }
    int current = kNoKey;
    for (std::size_t i = 0; i < local.size(); ++i) {
        const int candidate = local[i].second;
        if (candidate == kNoKey || candidate == current) continue;
        std::size_t run = 1;
        while (i + run < local.size() && local[i + run].second == candidate) ++run;
        // A key that lasts to the end of the song needs no full run.
        if (run < kChangeWindows && i + run < local.size()) continue;
        const double seconds = result.changes.empty() ? 0.0 : double(local[i].first) * hopSeconds;
        result.changes.push_back({seconds, candidate});
        current = candidate;
    }
    // A song whose windows disagree with the whole keeps at least its overall key.
    if (result.changes.empty()) result.changes.push_back({0.0, result.key});
    return result;
}

} // namespace tornel::engine
