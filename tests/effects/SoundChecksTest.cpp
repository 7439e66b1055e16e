// Every effect proved by its sound: a table of cases, each a setting, a generated signal and a
// measurement with the answer the setting asks for. Every case runs twice: on the effect,
// where it must pass, and on a copy of the input in the effect's place, where it must fail, so
// no check can be passed by an effect that does nothing.
//
// Signals are chosen so the answer is exact where the algorithm allows it: an impulse for the
// delays, a square wave (whose magnitude is constant) for the level effects, steady sines for
// the filters and combs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "effects/EffectDMO.h"
#include "effects/ParamEq.h"

using namespace tornel::effects;

namespace {

constexpr std::uint32_t kRate = 44100;
constexpr double kPi = std::numbers::pi;

using TSettings = std::vector<std::pair<std::uint32_t, float>>;
// Processes interleaved stereo in place.
using TProcess = std::function<void(std::vector<float>& stereo)>;
// Makes the subject of a case with those parameters (the others at their defaults).
using TMaker = std::function<TProcess(const TSettings&)>;

TMaker RealEffect(TEffectKind kind)
{
    return [kind](const TSettings& settings) -> TProcess {
        std::shared_ptr<TAudioEffect> effect = NewAudioEffect(kind);
        effect->Configure(kRate, 2);
        for (const auto& [index, value] : settings)
            if (!effect->SetParam(index, value)) ADD_FAILURE() << "refused parameter " << index << " = " << value;
        effect->Flush();
        return [effect](std::vector<float>& stereo) {
            // In blocks of a player's size, so the checks see the effect as the decks run it.
            const auto frames = static_cast<std::uint32_t>(stereo.size() / 2);
            for (std::uint32_t done = 0; done < frames;) {
                const std::uint32_t n = std::min<std::uint32_t>(882, frames - done);
                effect->ProcessFloat(stereo.data() + std::size_t(done) * 2, n);
                done += n;
            }
        };
    };
}

// What a pass-through in the effect's place would do.
TMaker CopyOfTheInput()
{
    return [](const TSettings&) -> TProcess { return [](std::vector<float>&) {}; };
}

// Collects what did not come out as asked; empty means the case passed.
class TVerdict
{
public:
    void Near(const std::string& what, double got, double want, double tolerance)
    {
        Log(what, got);
        if (!(std::fabs(got - want) <= tolerance)) Fail(what, got, "within " + Text(tolerance) + " of " + Text(want));
    }
    void Below(const std::string& what, double got, double limit)
    {
        Log(what, got);
        if (!(got < limit)) Fail(what, got, "below " + Text(limit));
    }
    void Above(const std::string& what, double got, double limit)
    {
        Log(what, got);
        if (!(got > limit)) Fail(what, got, "above " + Text(limit));
    }
    const std::string& Text() const { return m_text; }

private:
    static std::string Text(double v)
    {
        std::ostringstream s;
        s << v;
        return s.str();
    }
    // TORNEL_SHOW_CHECKS=1 prints every measurement.
    static void Log(const std::string& what, double got)
    {
        if (std::getenv("TORNEL_SHOW_CHECKS")) std::printf("  %s: %g\n", what.c_str(), got);
    }
    void Fail(const std::string& what, double got, const std::string& want)
    {
        m_text += what + ": " + Text(got) + ", expected " + want + "\n";
    }
    std::string m_text;
};

// ---- signals and measurements --------------------------------------------------------------

std::vector<float> Stereo(std::uint32_t frames, const std::function<float(std::uint32_t)>& left,
                          const std::function<float(std::uint32_t)>& right)
{
    std::vector<float> s(std::size_t(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        s[i * 2] = left(i);
        s[i * 2 + 1] = right(i);
    }
    return s;
}

std::vector<float> Sine(double seconds, double hz, float amplitude)
{
    const auto f = [=](std::uint32_t i) { return amplitude * static_cast<float>(std::sin(2 * kPi * hz * i / kRate)); };
    return Stereo(static_cast<std::uint32_t>(seconds * kRate), f, f);
}

// A square wave of period `period` frames: its magnitude is `amplitude` at every sample.
std::vector<float> Square(double seconds, std::uint32_t period, float amplitude)
{
    const auto f = [=](std::uint32_t i) { return (i % period) < period / 2 ? amplitude : -amplitude; };
    return Stereo(static_cast<std::uint32_t>(seconds * kRate), f, f);
}

std::vector<float> Channel(const std::vector<float>& stereo, int channel)
{
    std::vector<float> out(stereo.size() / 2);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = stereo[i * 2 + channel];
    return out;
}

double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-12)); }

double Rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0;
    to = std::min(to, x.size());
    for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * x[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

// Amplitude of the component at hz (a whole number of cycles is not needed: the window is long).
double AmplitudeAt(const std::vector<float>& x, std::size_t from, std::size_t to, double hz)
{
    double re = 0, im = 0;
    to = std::min(to, x.size());
    for (std::size_t i = from; i < to; ++i) {
        const double w = 2 * kPi * hz * double(i) / kRate;
        // Hann window against leakage from the other components.
        const double hann = 0.5 - 0.5 * std::cos(2 * kPi * double(i - from) / double(to - from));
        re += x[i] * std::cos(w) * hann;
        im += x[i] * std::sin(w) * hann;
    }
    return 2.0 * std::hypot(re, im) / (0.5 * double(to - from));
}

// RMS in consecutive windows of `window` frames.
std::vector<double> Envelope(const std::vector<float>& x, std::size_t window)
{
    std::vector<double> env;
    for (std::size_t from = 0; from + window <= x.size(); from += window) env.push_back(Rms(x, from, from + window));
    return env;
}

// The lag (in windows) within [low, high] at which env best matches itself (or other).
std::size_t BestLag(const std::vector<double>& env, const std::vector<double>& other, std::size_t low, std::size_t high)
{
    double mean = 0, meanOther = 0;
    for (double v : env) mean += v;
    for (double v : other) meanOther += v;
    mean /= double(env.size());
    meanOther /= double(other.size());
    std::size_t best = low;
    double bestScore = -1e300;
    for (std::size_t lag = low; lag <= high && lag < env.size(); ++lag) {
        double score = 0;
        for (std::size_t i = 0; i + lag < env.size() && i < other.size(); ++i)
            score += (env[i + lag] - mean) * (other[i] - meanOther);
        score /= double(env.size() - lag);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// Reverberation time from an impulse response: Schroeder's backward integral of the energy,
// a straight line fitted between -5 and -25 dB and carried on to -60 dB. Seconds.
double DecayTime(const std::vector<float>& response)
{
    std::vector<double> energy(response.size() + 1, 0.0);
    for (std::size_t i = response.size(); i-- > 0;) energy[i] = energy[i + 1] + double(response[i]) * response[i];
    if (energy[0] <= 0) return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < response.size(); ++i) {
        const double db = 10.0 * std::log10(std::max(energy[i] / energy[0], 1e-30));
        if (db > -5.0 || db < -25.0) continue;
        const double t = double(i) / kRate;
        sx += t;
        sy += db;
        sxx += t * t;
        sxy += t * db;
        ++n;
    }
    if (n < 10) return 0;
    const double slope = (double(n) * sxy - sx * sy) / (double(n) * sxx - sx * sx); // dB per second
    return slope < 0 ? -60.0 / slope : 0.0;
}

// ---- the checks, one kind of measurement each ------------------------------------------------

// Echo: an impulse comes back after each delay, scaled by wet/dry and then by the feedback at
// every further repeat, and nothing comes back in between.
std::string EchoRepeats(const TMaker& make, float wetDry, float feedback, float leftMs, float rightMs, bool pan)
{
    TVerdict v;
    const double seconds = 3.5 * std::max(leftMs, rightMs) / 1000.0;
    auto x = Stereo(static_cast<std::uint32_t>(seconds * kRate), [](std::uint32_t i) { return i == 0 ? 0.8f : 0.0f; },
                    [pan](std::uint32_t i) { return i == 0 && !pan ? 0.8f : 0.0f; });
    make({{echo::WetDry, wetDry}, {echo::Feedback, feedback}, {echo::LeftDelay, leftMs}, {echo::RightDelay, rightMs},
          {echo::PanDelay, pan ? 1.0f : 0.0f}})(x);
    const double wet = wetDry / 100.0, fb = feedback / 100.0;
    // Where each repeat lands within the rendered time: (time in ms, channel, amplitude).
    std::vector<std::tuple<double, int, double>> taps;
    const double endMs = seconds * 1000.0 - 1.0;
    if (pan) {
        // The left impulse crosses sides at every repeat: left, right, left, ...
        double at = leftMs, amplitude = 0.8 * wet;
        for (int n = 0; at < endMs; ++n) {
            taps.emplace_back(at, n % 2, amplitude);
            at += n % 2 == 0 ? rightMs : leftMs;
            amplitude *= fb;
        }
    } else {
        for (int c = 0; c < 2; ++c) {
            const double delay = c == 0 ? leftMs : rightMs;
            for (int n = 1; n * delay < endMs; ++n) taps.emplace_back(n * delay, c, 0.8 * wet * std::pow(fb, n - 1));
        }
    }
    v.Near("dry impulse", x[0], 0.8 * (1 - wet), 0.01);
    std::vector<bool> used(x.size(), false);
    used[0] = used[1] = true;
    for (const auto& [ms, c, amplitude] : taps) {
        const auto at = static_cast<std::size_t>(std::lround(ms * kRate / 1000.0));
        // A delay of a fraction of a frame spreads over two frames.
        const double got = std::fabs(x[at * 2 + c]) + std::fabs(x[(at + 1) * 2 + c]) + std::fabs(x[(at - 1) * 2 + c]);
        used[at * 2 + c] = used[(at + 1) * 2 + c] = used[(at - 1) * 2 + c] = true;
        v.Near("repeat at " + std::to_string(ms) + " ms, channel " + std::to_string(c), got, amplitude, 0.01);
    }
    double stray = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!used[i]) stray = std::max(stray, double(std::fabs(x[i])));
    v.Below("largest sample between the repeats", stray, 0.005);
    return v.Text();
}

// Flanger and chorus with the sweep stopped: a comb whose notches lie at odd multiples of
// 1/(2 x delay) and whose peaks at multiples of 1/delay carry the feedback's resonance.
std::string StaticComb(const TMaker& make, float delayMs, float feedback)
{
    TVerdict v;
    const double notchHz = 1000.0 / (2 * delayMs), peakHz = 1000.0 / delayMs;
    auto level = [&](double hz) {
        auto x = Sine(1.0, hz, 0.25f);
        make({{modulation::WetDry, 50}, {modulation::Depth, 0}, {modulation::Feedback, feedback},
              {modulation::Delay, delayMs}, {modulation::Frequency, 0}})(x);
        const auto left = Channel(x, 0);
        return Db(Rms(left, kRate / 2, kRate) / (0.25 / std::sqrt(2.0)));
    };
    const double fb = feedback / 100.0;
    if (fb == 0) v.Below("level at the first notch (" + std::to_string(notchHz) + " Hz), dB", level(notchHz), -30);
    else v.Near("level at the first notch, dB", level(notchHz), Db(std::fabs(0.5 - 0.5 / (1 + fb))), 0.5);
    v.Near("level at the first peak (" + std::to_string(peakHz) + " Hz), dB", level(peakHz), Db(0.5 + 0.5 / (1 - fb)), 0.5);
    return v.Text();
}

// Flanger and chorus sweeping: a steady sine's level rises and falls as the notches pass over
// it, once per period of the set rate; the right side runs ahead by the set phase.
std::string MovingComb(const TMaker& make, float delayMs, float depth, float rateHz, float phase)
{
    TVerdict v;
    const double seconds = 3.0 / rateHz + 0.5;
    // A tone of exactly 40 frames a period, measured one period at a time.
    const std::size_t window = 40;
    auto x = Sine(seconds, double(kRate) / window, 0.25f);
    make({{modulation::WetDry, 50}, {modulation::Depth, depth}, {modulation::Feedback, 0}, {modulation::Delay, delayMs},
          {modulation::Frequency, rateHz}, {modulation::Waveform, 1}, {modulation::Phase, phase}})(x);
    const auto left = Envelope(Channel(x, 0), window);
    const auto right = Envelope(Channel(x, 1), window);
    const double top = *std::max_element(left.begin() + 50, left.end());
    const double bottom = *std::min_element(left.begin() + 50, left.end());
    v.Above("swing of the level as the notches pass, dB", Db(top / std::max(bottom, 1e-9)), 15);
    const double periodWindows = kRate / rateHz / double(window);
    const auto lag = BestLag(left, left, static_cast<std::size_t>(periodWindows * 0.6),
                             static_cast<std::size_t>(periodWindows * 1.4));
    v.Near("period of the sweep, s", double(lag) * window / kRate, 1.0 / rateHz, 0.02 / rateHz);
    // Right runs ahead of left by (phase - 2) quarter periods: right(t) = left(t + ahead).
    double ahead = (phase - 2) / 4.0;
    ahead -= std::floor(ahead);
    const auto shift = BestLag(left, right, 0, static_cast<std::size_t>(periodWindows * 0.95));
    double got = double(shift) / periodWindows;
    if (got > 0.97) got -= 1.0;
    if (ahead > 0.97) ahead -= 1.0;
    v.Near("right side ahead by, periods", got, ahead, 0.03);
    return v.Text();
}

// Gargle: a square wave's constant magnitude shows the modulation directly: the level goes to
// silence once per period of the set rate, along a triangle or a square.
std::string GargleModulates(const TMaker& make, float rateHz, bool square)
{
    TVerdict v;
    auto x = Square(1.0, 4, 0.5f);
    make({{gargle::Rate, rateHz}, {gargle::Shape, square ? 1.0f : 0.0f}})(x);
    const auto left = Channel(x, 0);
    std::vector<double> gain(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) gain[i] = std::fabs(left[i]) / 0.5;
    // Silences begun within the second: one per period.
    int silences = 0;
    for (std::size_t i = 1; i < gain.size(); ++i)
        if (gain[i] < 0.05 && gain[i - 1] >= 0.05) ++silences;
    if (gain[0] < 0.05) ++silences;
    v.Near("silences in one second", silences, rateHz, 1.0);
    double mean = 0;
    for (double g : gain) mean += g;
    mean /= double(gain.size());
    v.Near("mean gain", mean, 0.5, 0.03);
    if (!square && rateHz <= 100) {
        // A triangle: half way at a quarter period.
        const auto quarter = static_cast<std::size_t>(std::lround(kRate / rateHz / 4));
        v.Near("gain a quarter period in", gain[quarter], 0.5, 0.05);
    }
    if (square) {
        std::size_t edges = 0;
        for (double g : gain)
            if (g > 0.02 && g < 0.98) ++edges;
        v.Below("samples neither on nor off", double(edges), 1.0);
    }
    return v.Text();
}

// Distortion: harmonics of a clean sine rise with the edge, and the gain sets the output level.
std::string DistortionHarmonics(const TMaker& make, float edge, double leastHarmonicsDb, double mostHarmonicsDb)
{
    TVerdict v;
    const double hz = 441.0;
    auto measure = [&](float gainDb) {
        auto x = Sine(0.6, hz, 0.5f);
        make({{distortion::Edge, edge}, {distortion::Gain, gainDb}, {distortion::LowPass, 8000}})(x);
        return Channel(x, 0);
    };
    const auto out = measure(-6);
    const std::size_t from = kRate / 10, to = from + kRate / 2;
    const double fundamental = AmplitudeAt(out, from, to, hz);
    double harmonics = 0;
    for (int k = 2; k <= 9; ++k) harmonics += std::pow(AmplitudeAt(out, from, to, hz * k), 2);
    const double ratioDb = Db(std::sqrt(harmonics) / fundamental);
    v.Above("harmonics against the fundamental, dB", ratioDb, leastHarmonicsDb);
    v.Below("harmonics against the fundamental, dB", ratioDb, mostHarmonicsDb);
    const auto quieter = measure(-18);
    v.Near("output level 12 dB lower for 12 dB less gain, dB", Db(Rms(out, from, to) / Rms(quieter, from, to)), 12.0, 0.05);
    return v.Text();
}

// Compressor on a square wave, whose magnitude is constant: the gain can be read at every
// sample. Above the threshold the level rises 1/ratio dB per dB; the envelope reaches 63 % of a
// step after the attack time and falls to 37 % of a drop after the release time.
std::string CompressorReduces(const TMaker& make, float thresholdDb, float ratio, float inputDb, float makeupDb,
                              float attackMs)
{
    TVerdict v;
    const float loud = static_cast<float>(std::pow(10.0, inputDb / 20.0));
    const float quiet = static_cast<float>(std::pow(10.0, (inputDb - 6) / 20.0));
    const std::uint32_t stepAt = kRate / 2, frames = kRate * 3 / 2;
    auto x = Stereo(
        frames,
        [&](std::uint32_t i) {
            const float a = i < kRate / 10 ? 0.0f : i < stepAt + kRate / 10 ? loud : quiet;
            return (i % 100) < 50 ? a : -a;
        },
        [](std::uint32_t) { return 0.0f; });
    const float releaseMs = 100;
    make({{compressor::Threshold, thresholdDb}, {compressor::Ratio, ratio}, {compressor::Gain, makeupDb},
          {compressor::Attack, attackMs}, {compressor::Release, releaseMs}, {compressor::PreDelay, 0}})(x);
    const auto left = Channel(x, 0);
    const auto gainDbAt = [&](std::size_t i) { return Db(std::fabs(left[i]) / (i < stepAt + kRate / 10 ? loud : quiet)); };
    const double over = std::max(0.0, double(inputDb - thresholdDb));
    const double steady = makeupDb - over * (1 - 1 / ratio);
    v.Near("gain of the settled loud tone, dB", gainDbAt(stepAt + kRate / 10 - 10), steady, 0.1);
    if (over <= 0) return v.Text();
    // The envelope behind the gain: level = threshold + (makeup - gain) / slope.
    const double slope = 1 - 1 / ratio;
    const auto envelopeAt = [&](std::size_t i) {
        return std::pow(10.0, (thresholdDb + (makeupDb - gainDbAt(i)) / slope) / 20.0);
    };
    std::size_t reached = kRate / 10;
    while (reached < stepAt && envelopeAt(reached) < loud * (1 - std::exp(-1.0))) ++reached;
    v.Near("attack: 63 % of the step after, ms", double(reached - kRate / 10) * 1000.0 / kRate, attackMs,
           attackMs * 0.05 + 0.1);
    // After the drop the envelope falls towards the quieter level with the release time.
    const double target = quiet, start = envelopeAt(stepAt + kRate / 10 - 1);
    std::size_t fell = stepAt + kRate / 10;
    while (fell < frames && envelopeAt(fell) - target > (start - target) * std::exp(-1.0)) ++fell;
    v.Near("release: 63 % of the drop after, ms", double(fell - stepAt - kRate / 10) * 1000.0 / kRate, releaseMs,
           releaseMs * 0.05);
    return v.Text();
}

// Compressor's pre-delay: the sound leaves later by the set time, its gain already lowered.
std::string CompressorPreDelay(const TMaker& make, float preDelayMs)
{
    TVerdict v;
    auto x = Stereo(kRate / 10, [](std::uint32_t i) { return i >= 100 ? ((i % 100) < 50 ? 0.9f : -0.9f) : 0.0f; },
                    [](std::uint32_t) { return 0.0f; });
    make({{compressor::PreDelay, preDelayMs}, {compressor::Threshold, -20}, {compressor::Ratio, 4},
          {compressor::Attack, 0.01f}})(x);
    const auto left = Channel(x, 0);
    std::size_t first = 0;
    while (first < left.size() && std::fabs(left[first]) < 1e-4f) ++first;
    v.Near("first sound, ms after the input's", double(first - 100) * 1000.0 / kRate, preDelayMs, 1000.0 / kRate + 1e-9);
    return v.Text();
}

// Reverb: an impulse's tail decays by 60 dB in the set reverb time. The tolerance of 10 %
// covers the fit over a single response (the tail of eight delay lines is not yet a smooth
// exponential at -5 dB) and the small high-frequency damping left at the ratio 0.999.
std::string ReverbDecay(const TMaker& make, float reverbMs)
{
    TVerdict v;
    const double seconds = reverbMs / 1000.0 * 0.8 + 0.2;
    auto x = Stereo(static_cast<std::uint32_t>(seconds * kRate), [](std::uint32_t i) { return i == 0 ? 0.5f : 0.0f; },
                    [](std::uint32_t i) { return i == 0 ? 0.5f : 0.0f; });
    make({{reverb::ReverbTime, reverbMs}, {reverb::HFRatio, 0.999f}, {reverb::ReverbMix, 0}, {reverb::InGain, 0}})(x);
    auto left = Channel(x, 0);
    left[0] = 0; // the dry impulse is not the tail
    v.Near("reverb time, ms", DecayTime(left) * 1000.0, reverbMs, reverbMs * 0.10);
    return v.Text();
}

// Reverb: a small high-frequency ratio makes the highs of the tail die much sooner.
std::string ReverbHighsDieSooner(const TMaker& make, float hfRatio)
{
    TVerdict v;
    auto x = Stereo(kRate * 2, [](std::uint32_t i) { return i == 0 ? 0.5f : 0.0f; }, [](std::uint32_t) { return 0.0f; });
    make({{reverb::ReverbTime, 1500}, {reverb::HFRatio, hfRatio}})(x);
    auto left = Channel(x, 0);
    left[0] = 0;
    // The tail's 8 kHz and 200 Hz parts between 0.3 and 0.6 s, against their first 0.1 s.
    const auto band = [&](double hz, std::size_t from, std::size_t to) { return AmplitudeAt(left, from, to, hz); };
    const double highFall = Db(band(8000, kRate * 3 / 10, kRate * 6 / 10) / band(8000, 1000, kRate / 10));
    const double lowFall = Db(band(200, kRate * 3 / 10, kRate * 6 / 10) / band(200, 1000, kRate / 10));
    v.Below("8 kHz fall minus 200 Hz fall, dB", highFall - lowFall, -10);
    return v.Text();
}

// Gain of a steady sine at hz through the subject, in dB (left channel, after settling).
double SineGainDb(const TMaker& make, const TSettings& settings, double hz)
{
    auto x = Sine(0.5, hz, 0.25f);
    const auto in = Channel(x, 0);
    make(settings)(x);
    return Db(Rms(Channel(x, 0), kRate / 4, kRate / 2) / Rms(in, kRate / 4, kRate / 2));
}

// Parametric equaliser: the set gain at the centre, half of it (in dB) at the band's edges.
std::string ParamEqBand(const TMaker& make, float centreHz, float semitones, float gainDb)
{
    TVerdict v;
    const TSettings s = {{parameq::Center, centreHz}, {parameq::Bandwidth, semitones}, {parameq::Gain, gainDb}};
    v.Near("gain at the centre, dB", SineGainDb(make, s, centreHz), gainDb, 0.1);
    const double edge = std::pow(2.0, semitones / 24.0);
    v.Near("gain at the upper edge, dB", SineGainDb(make, s, centreHz * edge), gainDb / 2, 0.3);
    v.Near("gain at the lower edge, dB", SineGainDb(make, s, centreHz / edge), gainDb / 2, 0.3);
    return v.Text();
}

// Graphic equaliser: band k alone at gainDb gives that gain at its centre.
std::string GraphicEqBand(const TMaker& make, std::uint32_t band, float gainDb)
{
    TVerdict v;
    v.Near("gain at the centre of band " + std::to_string(band + 1) + ", dB",
           SineGainDb(make, {{band, gainDb}}, TGraphicEqualiser::BandCentre(band)), gainDb, 0.15);
    return v.Text();
}

// ---- the table ---------------------------------------------------------------------------------

struct TSoundCase
{
    std::string name;
    TEffectKind kind;
    std::function<std::string(const TMaker&)> check;
};

std::vector<TSoundCase> SoundCases()
{
    using K = TEffectKind;
    std::vector<TSoundCase> cases = {
        {"EchoDefault", K::Echo, [](const TMaker& m) { return EchoRepeats(m, 50, 50, 500, 500, false); }},
        {"EchoShortStrong", K::Echo, [](const TMaker& m) { return EchoRepeats(m, 70, 80, 40, 40, false); }},
        {"EchoUnequalSides", K::Echo, [](const TMaker& m) { return EchoRepeats(m, 100, 30, 100, 250, false); }},
        {"EchoPanDelay", K::Echo, [](const TMaker& m) { return EchoRepeats(m, 50, 50, 100, 200, true); }},
        {"FlangerComb", K::Flanger, [](const TMaker& m) { return StaticComb(m, 2, 0); }},
        {"FlangerCombFeedback", K::Flanger, [](const TMaker& m) { return StaticComb(m, 1, 60); }},
        {"FlangerCombNegativeFeedback", K::Flanger, [](const TMaker& m) { return StaticComb(m, 4, -50); }},
        {"FlangerSweep1Hz", K::Flanger, [](const TMaker& m) { return MovingComb(m, 2, 100, 1, 2); }},
        {"FlangerSweep4HzPhase90", K::Flanger, [](const TMaker& m) { return MovingComb(m, 3, 60, 4, 3); }},
        {"ChorusComb", K::Chorus, [](const TMaker& m) { return StaticComb(m, 16, 0); }},
        {"ChorusCombFeedback", K::Chorus, [](const TMaker& m) { return StaticComb(m, 10, 40); }},
        {"ChorusSweep2Hz", K::Chorus, [](const TMaker& m) { return MovingComb(m, 10, 20, 2, 2); }},
        {"ChorusSweep0_5HzPhase180", K::Chorus, [](const TMaker& m) { return MovingComb(m, 16, 10, 0.5f, 4); }},
        {"GargleTriangle20Hz", K::Gargle, [](const TMaker& m) { return GargleModulates(m, 20, false); }},
        {"GargleTriangle100Hz", K::Gargle, [](const TMaker& m) { return GargleModulates(m, 100, false); }},
        {"GargleSquare50Hz", K::Gargle, [](const TMaker& m) { return GargleModulates(m, 50, true); }},
        {"GargleTriangle1000Hz", K::Gargle, [](const TMaker& m) { return GargleModulates(m, 1000, false); }},
        {"DistortionEdge0", K::Distortion, [](const TMaker& m) { return DistortionHarmonics(m, 0, -60, -25); }},
        {"DistortionEdge30", K::Distortion, [](const TMaker& m) { return DistortionHarmonics(m, 30, -25, -8); }},
        {"DistortionEdge100", K::Distortion, [](const TMaker& m) { return DistortionHarmonics(m, 100, -15, 0); }},
        {"CompressorRatio4", K::Compressor, [](const TMaker& m) { return CompressorReduces(m, -20, 4, -6, 0, 10); }},
        {"CompressorRatio2Makeup", K::Compressor, [](const TMaker& m) { return CompressorReduces(m, -30, 2, -6, 6, 50); }},
        {"CompressorRatio10FastAttack", K::Compressor, [](const TMaker& m) { return CompressorReduces(m, -10, 10, -1, 0, 1); }},
        {"CompressorBelowThresholdOnlyMakeup", K::Compressor, [](const TMaker& m) { return CompressorReduces(m, -3, 4, -10, -6, 10); }},
        {"CompressorPreDelay", K::Compressor, [](const TMaker& m) { return CompressorPreDelay(m, 4); }},
        {"Reverb500ms", K::Reverb, [](const TMaker& m) { return ReverbDecay(m, 500); }},
        {"Reverb1000ms", K::Reverb, [](const TMaker& m) { return ReverbDecay(m, 1000); }},
        {"Reverb2500ms", K::Reverb, [](const TMaker& m) { return ReverbDecay(m, 2500); }},
        {"ReverbHighFrequencyRatio", K::Reverb, [](const TMaker& m) { return ReverbHighsDieSooner(m, 0.1f); }},
        {"ParamEqBoost", K::ParamEq, [](const TMaker& m) { return ParamEqBand(m, 1000, 12, 9); }},
        {"ParamEqCutWide", K::ParamEq, [](const TMaker& m) { return ParamEqBand(m, 250, 24, -12); }},
        {"ParamEqNarrowHigh", K::ParamEq, [](const TMaker& m) { return ParamEqBand(m, 8000, 6, 6); }},
    };
    for (std::uint32_t band = 0; band < kGraphicEqBands; ++band)
        for (float gain : {12.0f, -12.0f})
            cases.push_back({"GraphicEqBand" + std::to_string(band + 1) + (gain > 0 ? "Boost" : "Cut"), K::GraphicEq,
                             [band, gain](const TMaker& m) { return GraphicEqBand(m, band, gain); }});
    return cases;
}

class SoundCheck : public ::testing::TestWithParam<TSoundCase>
{
};

} // namespace

TEST_P(SoundCheck, TheEffectSoundsAsSetAndACopyOfTheInputDoesNot)
{
    const TSoundCase& c = GetParam();
    if (std::getenv("TORNEL_SHOW_CHECKS")) std::printf("%s, the effect:\n", c.name.c_str());
    const std::string effect = c.check(RealEffect(c.kind));
    EXPECT_EQ(effect, "") << "the effect:\n" << effect;
    if (std::getenv("TORNEL_SHOW_CHECKS")) std::printf("%s, a copy of the input:\n", c.name.c_str());
    const std::string copy = c.check(CopyOfTheInput());
    EXPECT_NE(copy, "") << "a copy of the input passes the check, so it proves nothing";
    if (std::getenv("TORNEL_SHOW_CHECKS")) std::printf("%s, a copy of the input fails:\n%s", c.name.c_str(), copy.c_str());
}

INSTANTIATE_TEST_SUITE_P(Effects, SoundCheck, ::testing::ValuesIn(SoundCases()),
                         [](const ::testing::TestParamInfo<TSoundCase>& info) { return info.param.name; });
