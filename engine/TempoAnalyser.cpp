#include "engine/TempoAnalyser.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tornel::engine {

namespace {

using TSignal = std::vector<double>;

constexpr double kBpmStep = 0.05;
// The comb reads the autocorrelation at one to four beats.
constexpr int kCombTeeth = 4;
// The tempo prior: a log-normal bump centred where most dance music sits, one octave wide. It is
// broad on purpose: it only breaks near-ties, the octave itself is chosen by ChooseOctave.
constexpr double kPriorCentreBpm = 120.0;
constexpr double kPriorOctaves = 1.0;
// Dynamic programming: how hard a beat interval that differs from the period is penalised
// (the weight of the squared log ratio of interval to period).
constexpr double kTightness = 100.0;
// Octave choice: the faster of two tempos an octave apart is the beat unless every other one of
// its beats is this much stronger than the ones between (then those are off-beats).
constexpr double kOffBeatRatio = 2.6;
// The spectral-flux peak of an attack lies this long after the attack itself (measured on
// drum attacks; the log compression makes an attack count as soon as it enters the window).
constexpr double kOnsetLagSeconds = -0.0045;
// Shortest song worth analysing.
constexpr double kMinSeconds = 4.0;

double Median(std::vector<double> v)
{
    if (v.empty()) return 0;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + mid, v.end());
    return v[mid];
}

// x minus its mean over a centred window of radius values each side.
TSignal WithoutLocalMean(const std::vector<float>& x, std::size_t radius)
{
    const std::size_t n = x.size();
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + x[i];
    TSignal out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i > radius ? i - radius : 0, hi = std::min(n, i + radius + 1);
        out[i] = x[i] - (prefix[hi] - prefix[lo]) / double(hi - lo);
    }
    return out;
}

double StandardDeviation(const TSignal& x)
{
    if (x.size() < 2) return 0;
    const double mean = std::accumulate(x.begin(), x.end(), 0.0) / double(x.size());
    double sum = 0;
    for (double v : x) sum += (v - mean) * (v - mean);
    return std::sqrt(sum / double(x.size() - 1));
}

// Autocorrelation for lags 0..maxLag, each lag's sum divided by its number of products.
TSignal Autocorrelation(const TSignal& x, std::size_t maxLag)
{
    const std::size_t n = x.size();
    TSignal r(maxLag + 1, 0.0);
    for (std::size_t lag = 0; lag <= maxLag && lag < n; ++lag) {
        double sum = 0;
        const double* a = x.data();
        const double* b = x.data() + lag;
        const std::size_t count = n - lag;
        for (std::size_t i = 0; i < count; ++i) sum += a[i] * b[i];
        r[lag] = sum / double(count);
    }
    return r;
}

// Linear interpolation of x at a fractional index (0 outside).
double At(const TSignal& x, double index)
{
    if (index < 0 || index > double(x.size() - 1)) return 0;
    const auto i = static_cast<std::size_t>(index);
    if (i + 1 >= x.size()) return x[i];
    const double f = index - double(i);
    return x[i] * (1 - f) + x[i + 1] * f;
}

// The comb's teeth weigh less the further they reach: a tempo must show at its own period
// first, or 2/3 of a tempo (whose second and fourth teeth land on beats too) would pass.
double CombScore(const TSignal& acf, double period)
{
    static constexpr double kWeights[kCombTeeth] = {0.4, 0.3, 0.2, 0.1};
    double sum = 0;
    for (int k = 1; k <= kCombTeeth; ++k) sum += kWeights[k - 1] * At(acf, k * period);
    return sum;
}

double Prior(double bpm)
{
    const double octaves = std::log2(bpm / kPriorCentreBpm) / kPriorOctaves;
    return std::exp(-0.5 * octaves * octaves);
}

// Beat positions (fractional frames) by dynamic programming: every frame's best score is its own
// onset strength plus the best score of a predecessor half a period to two periods back, less
// the penalty for the distance's departure from the period. The best chain is followed back from
// the last strong frame. Weak beats at the ends (silence, fade) are trimmed.
std::vector<double> TrackBeats(const TSignal& local, double period)
{
    const std::size_t n = local.size();
    std::vector<double> beats;
    if (n == 0 || period < 2) return beats;
    const auto nearest = static_cast<std::size_t>(std::lround(period / 2));
    const auto farthest = static_cast<std::size_t>(std::lround(period * 2));
    std::vector<double> penalty(farthest + 1, 0.0);
    for (std::size_t d = nearest; d <= farthest; ++d) {
        const double l = std::log(double(d) / period);
        penalty[d] = -kTightness * l * l;
    }
    const double maxScore = *std::max_element(local.begin(), local.end());
    const double startThreshold = 0.01 * maxScore;
    TSignal total(n, 0.0);
    std::vector<std::int64_t> back(n, -1);
    bool started = false;
    for (std::size_t t = 0; t < n; ++t) {
        double best = -1e300;
        std::int64_t from = -1;
        for (std::size_t d = nearest; d <= farthest && d <= t; ++d) {
            const double v = total[t - d] + penalty[d];
            if (v > best) {
                best = v;
                from = static_cast<std::int64_t>(t - d);
            }
        }
        total[t] = local[t] + (from >= 0 ? best : 0.0);
        // No chain starts before the first real onset.
        if (!started && local[t] < startThreshold) {
            back[t] = -1;
        } else {
            back[t] = from;
            started = true;
        }
    }
    // The chain ends at the last local maximum of the total that is at least half the median
    // of them (a weak maximum in the silence after the song ends is not a beat).
    std::vector<double> maxima;
    for (std::size_t t = 1; t + 1 < n; ++t)
        if (total[t] > total[t - 1] && total[t] >= total[t + 1]) maxima.push_back(total[t]);
    const double medianMax = Median(maxima);
    std::int64_t end = -1;
    for (std::size_t t = n - 1; t > 0; --t)
        if (t + 1 < n && total[t] > total[t - 1] && total[t] >= total[t + 1] && 2 * total[t] > medianMax) {
            end = static_cast<std::int64_t>(t);
            break;
        }
    std::vector<std::size_t> chain;
    for (std::int64_t t = end; t >= 0; t = back[static_cast<std::size_t>(t)]) chain.push_back(static_cast<std::size_t>(t));
    std::reverse(chain.begin(), chain.end());
    if (chain.empty()) return beats;

    // Trim the weak ends: beats whose smoothed onset strength is under half its RMS.
    std::vector<double> strength(chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) strength[i] = local[chain[i]];
    std::vector<double> smooth(chain.size(), 0.0);
    static const double kHann[5] = {0.25, 0.75, 1.0, 0.75, 0.25};
    for (std::size_t i = 0; i < chain.size(); ++i)
        for (int k = -2; k <= 2; ++k) {
            const std::int64_t j = std::int64_t(i) + k;
            if (j >= 0 && j < std::int64_t(chain.size())) smooth[i] += kHann[k + 2] * strength[std::size_t(j)];
        }
    double rms = 0;
    for (double s : smooth) rms += s * s;
    rms = std::sqrt(rms / double(smooth.size()));
    std::size_t first = 0, last = chain.size();
    while (first < last && smooth[first] <= 0.5 * rms) ++first;
    while (last > first && smooth[last - 1] <= 0.5 * rms) --last;
    for (std::size_t i = first; i < last; ++i) beats.push_back(double(chain[i]));
    return beats;
}

// Moves each beat to the peak of the raw onset strength within two frames, to a fraction of a
// frame (a parabola through the peak and its neighbours).
void RefineBeats(std::vector<double>& beats, const std::vector<float>& onset)
{
    const std::int64_t n = static_cast<std::int64_t>(onset.size());
    for (double& b : beats) {
        const std::int64_t centre = std::llround(b);
        std::int64_t best = centre;
        for (std::int64_t t = centre - 2; t <= centre + 2; ++t)
            if (t >= 0 && t < n && onset[std::size_t(t)] > onset[std::size_t(std::clamp(best, std::int64_t(0), n - 1))]) best = t;
        if (best <= 0 || best >= n - 1) {
            b = double(std::clamp(best, std::int64_t(0), n - 1));
            continue;
        }
        const double y0 = onset[std::size_t(best - 1)], y1 = onset[std::size_t(best)], y2 = onset[std::size_t(best + 1)];
        const double curve = y0 - 2 * y1 + y2;
        const double shift = curve < 0 ? std::clamp(0.5 * (y0 - y2) / curve, -0.5, 0.5) : 0.0;
        b = double(best) + shift;
    }
}

// The strongest value of x within radius frames of a fractional position.
double PeakNear(const std::vector<float>& x, double position, int radius)
{
    const std::int64_t centre = std::llround(position);
    double best = 0;
    for (std::int64_t t = centre - radius; t <= centre + radius; ++t)
        if (t >= 0 && t < std::int64_t(x.size())) best = std::max(best, double(x[std::size_t(t)]));
    return best;
}

// How much stronger one parity of beats is than the other: the median over blocks of eight
// beats (a block keeps its own parity, so a skipped beat does not mix the two).
double OffBeatRatio(const std::vector<double>& beats, const std::vector<float>& strength)
{
    std::vector<double> ratios;
    for (std::size_t start = 0; start + 8 <= beats.size(); start += 8) {
        double even = 0, odd = 0;
        for (std::size_t i = 0; i < 8; ++i) (i % 2 ? odd : even) += PeakNear(strength, beats[start + i], 1);
        const double lo = std::min(even, odd), hi = std::max(even, odd);
        if (hi <= 0) continue;
        ratios.push_back(lo > 0 ? hi / lo : 100.0);
    }
    return ratios.empty() ? 1.0 : Median(ratios);
}

struct TGrid
{
    double origin = 0; // frame of beat number 0
    double period = 0; // frames
    std::vector<std::int64_t> number;
    std::vector<bool> inlier;
};

// The constant grid that most beats sit on: its period from the intervals that are whole numbers
// of the tempo's period (a tracker that slips to the off-beats through a break and back makes
// two odd intervals, not a wrong period), its phase where most beats agree, then a straight-line
// fit of beat frame against beat number over the beats on it.
TGrid FitGrid(const std::vector<double>& beats, double period)
{
    TGrid g;
    const std::size_t n = beats.size();
    g.period = period;
    g.number.assign(n, 0);
    g.inlier.assign(n, false);
    if (n < 2) return g;
    const double tolerance = std::max(2.5, 0.03 * period);
    double spanned = 0, counted = 0;
    for (std::size_t i = 1; i < n; ++i) {
        const double interval = beats[i] - beats[i - 1];
        const double whole = std::max(1.0, std::round(interval / period));
        if (std::fabs(interval - whole * period) > tolerance) continue;
        spanned += interval;
        counted += whole;
    }
    if (counted > 0) g.period = spanned / counted;
    // The phase most beats share, within twice the tolerance (the period is not exact yet).
    auto phaseOf = [&](double b) { return b - std::floor(b / g.period) * g.period; };
    std::size_t bestCount = 0;
    double phase = 0;
    // At most 500 candidates, so an hours-long file costs no more than 500 passes over its beats.
    const std::size_t stride = std::max<std::size_t>(1, n / 500);
    for (std::size_t i = 0; i < n; i += stride) {
        const double candidate = phaseOf(beats[i]);
        std::size_t count = 0;
        for (std::size_t j = 0; j < n; ++j) {
            double d = std::fabs(phaseOf(beats[j]) - candidate);
            d = std::min(d, g.period - d);
            count += d <= 2 * tolerance ? 1 : 0;
        }
        if (count > bestCount) {
            bestCount = count;
            phase = candidate;
        }
    }
    g.origin = phase;
    for (double limit : {2 * tolerance, tolerance, tolerance}) {
        double sk = 0, sb = 0, skk = 0, skb = 0, count = 0;
        for (std::size_t i = 0; i < n; ++i) {
            g.number[i] = std::llround((beats[i] - g.origin) / g.period);
            const double k = double(g.number[i]);
            g.inlier[i] = std::fabs(beats[i] - (g.origin + k * g.period)) <= limit;
            if (!g.inlier[i]) continue;
            sk += k;
            sb += beats[i];
            skk += k * k;
            skb += k * beats[i];
            ++count;
        }
        const double denominator = count * skk - sk * sk;
        if (count < 2 || denominator <= 0) break;
        g.period = (count * skb - sk * sb) / denominator;
        g.origin = (sb - g.period * sk) / count;
    }
    for (std::size_t i = 0; i < n; ++i) {
        g.number[i] = std::llround((beats[i] - g.origin) / g.period);
        g.inlier[i] = std::fabs(beats[i] - (g.origin + double(g.number[i]) * g.period)) <= tolerance;
    }
    return g;
}

} // namespace

TTempoAnalysis TTempoAnalyser::Finish() const
{
    TTempoAnalysis result;
    const TOnsetEnvelope& env = m_envelope;
    const std::size_t n = env.Count();
    const double rate = env.FrameRate();
    if (env.Seconds() < kMinSeconds || n < 16) return result;
    const std::vector<float>& full = env.Full();

    // Step 2: the tempo. The autocorrelation of the envelope without its slow changes.
    TSignal centred = WithoutLocalMean(full, static_cast<std::size_t>(rate / 2));
    const double spread = StandardDeviation(centred);
    if (!(spread > 1e-6)) return result; // no onsets at all: silence or a steady tone
    for (double& v : centred) v /= spread;
    const auto maxLag = static_cast<std::size_t>(std::ceil(kCombTeeth * rate * 60.0 / kMinBpm)) + 2;
    const TSignal acf = Autocorrelation(centred, std::min(maxLag, n - 1));

    auto periodOf = [&](double bpm) { return 60.0 * rate / bpm; };
    auto score = [&](double bpm) { return CombScore(acf, periodOf(bpm)); };
    double bestBpm = 0, bestValue = 0;
    for (double bpm = kMinBpm; bpm <= kMaxBpm + 1e-9; bpm += kBpmStep) {
        const double value = std::max(0.0, score(bpm)) * Prior(bpm);
        if (value > bestValue) {
            bestValue = value;
            bestBpm = bpm;
        }
    }
    if (bestBpm <= 0) return result;
    // The strongest comb within 3 % of a tempo (the octave partner is not exactly twice).
    auto refine = [&](double around) {
        double best = around, value = -1e300;
        for (double bpm = around * 0.97; bpm <= around * 1.03; bpm += kBpmStep / 2)
            if (bpm >= kMinBpm && bpm <= kMaxBpm && score(bpm) > value) {
                value = score(bpm);
                best = bpm;
            }
        return best;
    };

    // The envelope the beat tracker walks: onset strength over its spread, smoothed a little.
    const double fullSpread = StandardDeviation(TSignal(full.begin(), full.end()));
    auto localScore = [&](double period) {
        const auto radius = static_cast<std::int64_t>(std::ceil(period / 8));
        const double sigma = period / 32;
        TSignal out(n, 0.0);
        std::vector<double> kernel(std::size_t(2 * radius + 1));
        for (std::int64_t k = -radius; k <= radius; ++k) kernel[std::size_t(k + radius)] = std::exp(-0.5 * (k / sigma) * (k / sigma));
        for (std::size_t t = 0; t < n; ++t) {
            double sum = 0;
            for (std::int64_t k = -radius; k <= radius; ++k) {
                const std::int64_t j = std::int64_t(t) + k;
                if (j >= 0 && j < std::int64_t(n)) sum += kernel[std::size_t(k + radius)] * full[std::size_t(j)];
            }
            out[t] = sum / fullSpread;
        }
        return out;
    };

    const std::vector<float>& low = env.Low();
    const double lowSum = std::accumulate(low.begin(), low.end(), 0.0);
    const double fullSum = std::accumulate(full.begin(), full.end(), 0.0);
    const std::vector<float>& kickBand = lowSum > 1e-3 * fullSum ? low : full;

    // Three against two. A tempo two thirds of the beat has comb teeth on every third beat and
    // can outscore the beat itself under the prior (174 read as 116). Its beats fall on the
    // beat only every other time: the kick-drum band's autocorrelation at one and two of its
    // periods is clearly weaker than at the beat's. The octave is settled after.
    {
        TSignal kickCentred = WithoutLocalMean(kickBand, static_cast<std::size_t>(rate / 2));
        const TSignal kickAcf = Autocorrelation(kickCentred, std::min(static_cast<std::size_t>(std::ceil(2 * periodOf(kMinBpm))) + 2, n - 1));
        auto landing = [&](double candidate) {
            if (kickAcf[0] <= 0) return 0.0;
            return (At(kickAcf, periodOf(candidate)) + At(kickAcf, 2 * periodOf(candidate))) / kickAcf[0];
        };
        double chosen = bestBpm, chosenLanding = landing(bestBpm);
        for (double ratio : {1.5, 1.0 / 1.5}) {
            const double candidate = bestBpm * ratio;
            if (candidate < kMinBpm || candidate > kMaxBpm) continue;
            const double refined = refine(candidate);
            const double value = landing(refined);
            if (value > chosenLanding + 0.1) {
                chosen = refined;
                chosenLanding = value;
            }
        }
        bestBpm = chosen;
    }

    // Octave choice. Two tempos an octave apart both explain a beat's autocorrelation; the
    // prior alone would turn 70 into 140 or 174 into 87. So the faster candidate's beats are
    // tracked and every other one is compared with the ones between, in the kick-drum band
    // (the full band when the song has no low end): when the two halves are alike, the faster
    // tempo is the beat (kick on every beat: 174 drum and bass, four-on-the-floor); when one
    // half is much stronger, the others are off-beats and the slower tempo is the beat (70 BPM
    // with eighth-note hats and bass).
    double fast = 0, slow = 0;
    if (bestBpm * 2 <= kMaxBpm) {
        slow = refine(bestBpm);
        fast = refine(bestBpm * 2);
    } else if (bestBpm / 2 >= kMinBpm) {
        fast = refine(bestBpm);
        slow = refine(bestBpm / 2);
    }
    double bpm = refine(bestBpm);
    TSignal local;
    std::vector<double> beats;
    if (fast > 0) {
        local = localScore(periodOf(fast));
        beats = TrackBeats(local, periodOf(fast));
        RefineBeats(beats, full);
        if (OffBeatRatio(beats, kickBand) > kOffBeatRatio) {
            bpm = slow;
            beats.clear();
        } else {
            bpm = fast;
        }
    }
    if (beats.empty()) {
        local = localScore(periodOf(bpm));
        beats = TrackBeats(local, periodOf(bpm));
        RefineBeats(beats, full);
    }
    if (beats.size() < 8) return result;

    // Step 4: a constant grid where the beat is steady.
    const double period = periodOf(bpm);
    const TGrid grid = FitGrid(beats, period);
    // The steady part starts at the first beat followed by a run of beats on the grid.
    constexpr std::size_t kRun = 8;
    std::size_t start = beats.size();
    for (std::size_t i = 0; i + kRun <= beats.size(); ++i) {
        if (!grid.inlier[i]) continue;
        const auto on = std::count(grid.inlier.begin() + std::int64_t(i), grid.inlier.begin() + std::int64_t(i + kRun), true);
        if (on >= std::int64_t(kRun) - 1) {
            start = i;
            break;
        }
    }
    // Steady: from there on, beat intervals are whole numbers of the grid's period. The beats
    // themselves may leave the grid for a while (the tracker follows accented off-beat hats
    // through a break without drums) and come back: that is the same tempo, and the grid, fitted
    // on the beats of the majority, keeps the beat where it was.
    std::size_t onGrid = 0, steadyIntervals = 0;
    const double intervalTolerance = std::max(2.5, 0.03 * period);
    for (std::size_t i = start; i < beats.size(); ++i) {
        onGrid += grid.inlier[i] ? 1 : 0;
        if (i == start) continue;
        const double interval = beats[i] - beats[i - 1];
        const double whole = std::max(1.0, std::round(interval / grid.period)) * grid.period;
        steadyIntervals += std::fabs(interval - whole) <= intervalTolerance ? 1 : 0;
    }
    const std::size_t counted = start < beats.size() ? beats.size() - start : 0;
    const double steadyShare = counted > 1 ? double(steadyIntervals) / double(counted - 1) : 0.0;
    const double onGridShare = counted > 0 ? double(onGrid) / double(counted) : 0.0;
    const double songEnd = double(n);

    const double meanStrength = fullSum / double(n);

    std::vector<double> frames;
    if (steadyShare >= 0.85 && onGridShare >= 0.5 && std::fabs(grid.period / period - 1) < 0.03) {
        result.steady = true;
        const double p = grid.period;
        double first = grid.origin + double(grid.number[start]) * p;
        // The tracker may have followed accented off-beats for most of the song; the beat is the
        // phase where the kick drum is.
        {
            double on = 0, off = 0;
            for (double t = first; t < songEnd; t += p) {
                on += PeakNear(kickBand, t, 1);
                off += PeakNear(kickBand, t + p / 2, 1);
            }
            if (off > 1.5 * on) first += first - p / 2 >= 0 ? -p / 2 : p / 2;
        }
        // A grid position is a beat when its onset stands out from the sound around it (three
        // times its mean over a period) and is not negligible beside the eight beats after it,
        // in the whole band and in the kick-drum band (a chord or a melody note of an intro that
        // falls on the grid by chance has no kick under it).
        auto supported = [&](double t) {
            std::vector<double> next, nextKick;
            for (int k = 1; k <= 8; ++k) {
                next.push_back(PeakNear(full, t + k * p, 1));
                nextKick.push_back(PeakNear(kickBand, t + k * p, 1));
            }
            const double peak = PeakNear(full, t, 1);
            double around = 0;
            std::size_t count = 0;
            for (double f = std::max(0.0, t - p / 2); f < t + p / 2 && f < songEnd; f += 1) {
                around += full[std::size_t(f)];
                ++count;
            }
            return count > 0 && peak >= 3 * around / double(count) && peak >= 0.15 * Median(next) &&
                   PeakNear(kickBand, t, 1) >= 0.1 * Median(nextKick);
        };
        // The steady part starts at its first supported beat (an intro's stray onset can sit on
        // the grid by chance; it rarely has the strength of the beats after it).
        for (int k = 0; k < 8 && !supported(first); ++k) first += p;
        // Back towards the start of the song while the grid positions are supported. One more
        // beat is allowed when it is the song's first and lies in quiet, ten times below the
        // beat after it (a fade-in, where the first kick is all but silent).
        const double tolerance = 0.02 * rate; // 20 ms
        const std::vector<float>& level = env.Level();
        auto meanLevel = [&](double from, double to) {
            double sum = 0;
            std::size_t count = 0;
            for (double f = std::max(0.0, from); f < to && f < songEnd; f += 1) {
                sum += level[std::size_t(f)];
                ++count;
            }
            return count ? sum / double(count) : 0.0;
        };
        for (;;) {
            const double t = first - p;
            if (t < -tolerance) break;
            if (supported(t)) {
                first = t;
                continue;
            }
            if (t - p < -tolerance && meanLevel(t - p / 2, t + p / 2) < 0.1 * meanLevel(first, first + p)) first = t;
            break;
        }
        for (double t = first; t < songEnd; t += p) frames.push_back(t);
        const double perMinute = 60.0 * rate / p;
        result.bpm = perMinute;
    } else {
        frames.assign(beats.begin(), beats.end());
        std::vector<double> intervals;
        for (std::size_t i = 1; i < frames.size(); ++i) intervals.push_back(frames[i] - frames[i - 1]);
        result.bpm = 60.0 * rate / Median(intervals);
    }

    // Confidence: how much of the song keeps the beat, times how clearly the beats stand out
    // from the onsets between them (4 times the mean counts as clear).
    double onBeats = 0;
    for (double f : frames) onBeats += PeakNear(full, f, 1);
    const double salience = frames.empty() || meanStrength <= 0 ? 0 : onBeats / double(frames.size()) / meanStrength;
    const double clarity = std::clamp((salience - 1.2) / (4.0 - 1.2), 0.0, 1.0);
    result.confidence = std::clamp((result.steady ? steadyShare : 0.6) * clarity, 0.0, 1.0);
    if (result.confidence < 0.05) return TTempoAnalysis{};

    result.beats.reserve(frames.size());
    for (double f : frames) result.beats.push_back(env.FrameTime(f) + kOnsetLagSeconds);
    if (result.steady && result.beats.size() >= 2) {
        // Exactly first + i x period, as the storage form keeps it.
        const double first = result.beats.front();
        const double step = (result.beats.back() - first) / double(result.beats.size() - 1);
        for (std::size_t i = 0; i < result.beats.size(); ++i) result.beats[i] = first + double(i) * step;
    }
    return result;
}

TTempoAnalysis AnalyseTempo(const std::int16_t* samples, std::size_t frames, std::uint32_t channels, std::uint32_t rate)
{
    TTempoAnalyser analyser(rate);
    analyser.PushPcm16(samples, frames, channels);
    return analyser.Finish();
}

} // namespace tornel::engine
