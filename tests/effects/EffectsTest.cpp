// Every effect, table-driven: bounded output at the ends of every parameter, silence after
// the tail, the same output whatever the block size, no allocation while processing, and
// random parameter changes that never produce NaN, infinity or more than +6 dBFS.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "effects/EffectDMO.h"
#include "tests/effects/AllocationGuard.h"

using namespace tornel::effects;

namespace {

// Sample rate for every effect, so kRate / 2 frames is half a second (22050 frames) and kRate / 20
// frames is 50 ms.
constexpr std::uint32_t kRate = 44100;

// Nine kinds; INSTANTIATE_TEST_SUITE_P at the end runs every EveryEffect test once for each of
// them.
const TEffectKind kKinds[] = {TEffectKind::Gargle,     TEffectKind::Flanger,    TEffectKind::Chorus,
                              TEffectKind::Echo,       TEffectKind::Distortion, TEffectKind::Compressor,
                              TEffectKind::Reverb,     TEffectKind::ParamEq,    TEffectKind::GraphicEq};

// Fills frames * channels interleaved samples uniformly in [-amplitude, amplitude); the fixed seed
// gives the same noise on every run.
std::vector<float> Noise(std::uint32_t frames, std::uint16_t channels, float amplitude, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    // The cast to std::size_t comes before the multiply, so frames * channels is not computed in
    // 32 bits.
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);
    for (float& x : out) x = value(random);
    return out;
}

std::vector<std::int16_t> ToPcm(const std::vector<float>& in)
{
    std::vector<std::int16_t> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = static_cast<std::int16_t>(std::clamp(std::lround(in[i] * 32767.0f), -32768L, 32767L));
    return out;
}

// Seconds of silence after which the default setting has rung out below half a 16-bit step.
double TailSeconds(TEffectKind kind)
{
    switch (kind) {
    case TEffectKind::Echo: return 10.0;   // 50 % feedback every 500 ms
    case TEffectKind::Reverb: return 3.0;  // 1000 ms to -60 dB
    // Any kind not listed gets half a second.
    default: return 0.5;
    }
}

std::unique_ptr<TAudioEffect> Configured(TEffectKind kind, std::uint16_t channels = 2)
{
    auto effect = NewAudioEffect(kind);
    // EXPECT_TRUE only records a failure, so the effect is still returned and the test goes on
    // with it.
    EXPECT_TRUE(effect->Configure(kRate, channels));
    return effect;
}

class EveryEffect : public ::testing::TestWithParam<TEffectKind>
{
};

// Names each instantiated test after its kind, so a failure shows which effect broke.
std::string KindName(const ::testing::TestParamInfo<TEffectKind>& info)
{
    return std::string(EffectKindName(info.param));
}

} // namespace

TEST_P(EveryEffect, BoundedForFullScaleNoiseAtEveryExtreme)
{
    auto effect = Configured(GetParam());
    // Each entry carries min, max and defaultValue, and a parameter's index in this list is the
    // index SetParam takes.
    const auto params = effect->Params();
    // Each parameter at each end with the others at their defaults, then all at min, all at max.
    std::vector<std::vector<float>> settings;
    // With n parameters this builds 2n + 2 settings; for 3 parameters that is 6 single-end
    // settings plus all-min and all-max, 8 in all.
    for (std::size_t i = 0; i < params.size(); ++i)
        for (float end : {params[i].min, params[i].max}) {
            std::vector<float> s;
            for (const auto& p : params) s.push_back(p.defaultValue);
            s[i] = end;
            settings.push_back(s);
        }
    for (bool top : {false, true}) {
        std::vector<float> s;
        for (const auto& p : params) s.push_back(top ? p.max : p.min);
        settings.push_back(s);
    }
    // The same half second of full-scale stereo noise (seed 7) goes through every setting.
    const auto noise = Noise(kRate / 2, 2, 1.0f, 7);
    for (const auto& s : settings) {
        // Every parameter is set, not just the changed one, so nothing is left over from the
        // previous setting.
        for (std::size_t i = 0; i < s.size(); ++i) ASSERT_TRUE(effect->SetParam(static_cast<std::uint32_t>(i), s[i]));
        // Flush comes after the parameters and before the noise, between one setting's measurement
        // and the next.
        effect->Flush();
        // A fresh copy for each setting, since ProcessFloat works in place.
        auto buffer = noise;
        effect->ProcessFloat(buffer.data(), kRate / 2);
        for (float x : buffer) {
            ASSERT_TRUE(std::isfinite(x));
            ASSERT_LE(std::fabs(x), TAudioEffect::kOutputLimit);
        }
        // A stable effect fed silence afterwards never grows: the last 50 ms hold no more
        // energy than the first 50 ms of silence (an unstable filter would blow up).
        std::vector<float> silence(static_cast<std::size_t>(kRate) * 2, 0.0f);
        // The vector holds kRate * 2 samples, which is one second of stereo, so kRate frames fills
        // it exactly.
        effect->ProcessFloat(silence.data(), kRate);
        double first = 0, last = 0;
        // 2205 frames times 2 channels is 4410 samples, 50 ms of stereo.
        const std::size_t window = kRate / 20 * 2;
        for (std::size_t i = 0; i < window; ++i) {
            first += silence[i] * silence[i];
            last += silence[silence.size() - window + i] * silence[silence.size() - window + i];
        }
        // The 1 % slack and 1e-9 floor let a tail that is already silent (first == last == 0)
        // pass; the message gives the setting's position from the pointer difference.
        EXPECT_LE(last, first * 1.01 + 1e-9) << "setting " << &s - settings.data();
    }
}

TEST_P(EveryEffect, SilenceAfterTheTail)
{
    // The check runs once with a mono and once with a stereo configuration.
    for (std::uint16_t channels : {1, 2}) {
        auto effect = Configured(GetParam(), channels);
        // 0.2 s (8820 frames) of full-scale noise as 16-bit PCM feeds the tail.
        auto pcm = ToPcm(Noise(kRate / 5, channels, 1.0f, 3));
        effect->Process(pcm.data(), kRate / 5);
        // For Reverb this is 3.0 * 44100 = 132300 frames of silence before the checked half
        // second.
        const auto tailFrames = static_cast<std::uint32_t>(TailSeconds(GetParam()) * kRate);
        std::vector<std::int16_t> silence(static_cast<std::size_t>(tailFrames + kRate / 2) * channels, 0);
        effect->Process(silence.data(), tailFrames + kRate / 2);
        // The last kRate / 2 frames times channels samples, the half second after the tail.
        const auto lastHalfSecond = silence.end() - static_cast<std::ptrdiff_t>(kRate / 2 * channels);
        // Every sample must be exactly zero, not merely small.
        EXPECT_TRUE(std::all_of(lastHalfSecond, silence.end(), [](std::int16_t s) { return s == 0; }))
            << channels << " channel(s)";
    }
}

TEST_P(EveryEffect, SameOutputWhateverTheBlockSizeAndNoAllocation)
{
    // A setting away from the defaults, so every part of the effect is at work.
    const std::uint32_t frames = kRate / 2;
    // 0.3 noise plus a 0.5 sine at 441 Hz (100 samples a cycle) peaks at 0.8, so ToPcm never has
    // to clamp it.
    std::vector<float> signal = Noise(frames, 2, 0.3f, 11);
    for (std::uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            signal[f * 2 + c] += 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 441.0 * f / kRate));
    const auto input = ToPcm(signal);

    // Each call makes and sets up a new effect, so all three renderings start from the same state
    // and only the block split differs.
    auto render = [&](const std::vector<std::uint32_t>& pattern) {
        auto effect = Configured(GetParam());
        // Alternating +6 and -4 dB bands for GraphicEq and a 9 dB gain for ParamEq; every other
        // kind keeps its defaults.
        if (GetParam() == TEffectKind::GraphicEq)
            for (std::uint32_t k = 0; k < kGraphicEqBands; ++k) effect->SetParam(k, k % 2 ? 6.0f : -4.0f);
        if (GetParam() == TEffectKind::ParamEq) effect->SetParam(parameq::Gain, 9.0f);
        auto pcm = input;
        std::uint32_t done = 0;
        std::size_t next = 0;
        // The guard is created after the effect is made and set, so only allocations inside the
        // Process loop are counted.
        tornel::test::TNoAllocation guard;
        while (done < frames) {
            // Block sizes cycle through the pattern, and the min cuts the last block to what is
            // left; frames - done never wraps because the loop stops at frames.
            const std::uint32_t n = std::min(pattern[next++ % pattern.size()], frames - done);
            // done counts frames, so the offset into interleaved stereo is done * 2 samples.
            effect->Process(pcm.data() + static_cast<std::size_t>(done) * 2, n);
            done += n;
        }
        EXPECT_EQ(guard.Count(), 0u) << "allocation inside Process";
        return pcm;
    };
    const auto whole = render({frames});
    // Exact equality of the int16 vectors: one-frame blocks must match a single whole block sample
    // for sample.
    EXPECT_EQ(render({1}), whole) << "sample by sample";
    EXPECT_EQ(render({7, 1000, 31, 1, 4096, 33, 32, 2999}), whole) << "uneven splits";
    // Guards against an effect that passes the comparisons by leaving the input as it was.
    EXPECT_NE(whole, input) << "the effect did something";
}

TEST_P(EveryEffect, RandomParameterChangesNeverProduceNanInfinityOrOverload)
{
    auto effect = Configured(GetParam());
    const auto params = effect->Params();
    // A fixed seed, so a failing round can be replayed.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> block;
    for (int round = 0; round < 200; ++round) {
        // Change a few parameters to random values, sometimes to their ends.
        for (int k = 0; k < 3; ++k) {
            const auto i = static_cast<std::uint32_t>(random() % params.size());
            const float u = unit(random);
            // Roughly 10 % of draws go to min, 10 % to max, and the rest are linear; with min 0,
            // max 100 and u = 0.5 the value is 50.
            const float v = u < 0.1f ? params[i].min : u > 0.9f ? params[i].max : params[i].min + u * (params[i].max - params[i].min);
            ASSERT_TRUE(effect->SetParam(i, v));
        }
        // Block lengths run from 64 to 2111 frames.
        const auto frames = 64 + random() % 2048;
        // The round number seeds the noise, so each round has different noise.
        block = Noise(static_cast<std::uint32_t>(frames), 2, 1.0f, static_cast<std::uint32_t>(round));
        // Every fifth round is full-scale DC instead: +1 on rounds 0, 10, 20, ... and -1 on rounds
        // 5, 15, ....
        if (round % 5 == 0) std::fill(block.begin(), block.end(), round % 10 == 0 ? 1.0f : -1.0f); // full-scale DC
        effect->ProcessFloat(block.data(), static_cast<std::uint32_t>(frames));
        for (float x : block) {
            ASSERT_TRUE(std::isfinite(x)) << "round " << round;
            ASSERT_LE(std::fabs(x), TAudioEffect::kOutputLimit) << "round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Effects, EveryEffect, ::testing::ValuesIn(kKinds), KindName);

TEST(EffectParameters, RefusesValuesOutOfRangeAndKeepsTheOldOne)
{
    // Left unconfigured; the parameter checks do not depend on a sample rate.
    auto effect = NewAudioEffect(TEffectKind::Echo);
    // 0.5 and 2001 are outside the delay's range, NaN is refused, and index 99 is past the
    // parameter list.
    EXPECT_FALSE(effect->SetParam(echo::LeftDelay, 0.5f));
    EXPECT_FALSE(effect->SetParam(echo::LeftDelay, 2001.0f));
    EXPECT_FALSE(effect->SetParam(echo::LeftDelay, std::nanf("")));
    EXPECT_FALSE(effect->SetParam(99, 1.0f));
    // After all those refusals the default 500 is still in place.
    EXPECT_EQ(effect->Param(echo::LeftDelay), 500.0f);
    EXPECT_TRUE(effect->SetParam(echo::PanDelay, 0.7f));
    // 0.7 is accepted but rounded to the whole choice 1.
    EXPECT_EQ(effect->Param(echo::PanDelay), 1.0f) << "choices are whole numbers";
    EXPECT_EQ(effect->IndexOf("RightDelay"), echo::RightDelay);
    // IndexOf matches names case-sensitively and returns -1 for an unknown name.
    EXPECT_EQ(effect->IndexOf("rightdelay"), -1);
    // A zero rate and six channels are both refused.
    EXPECT_FALSE(effect->Configure(0, 2));
    EXPECT_FALSE(effect->Configure(44100, 6));
}

TEST(EffectParameters, ChangesGlideWithoutAStep)
{
    // A parameter jump on a steady sine must not make a step in the output: the largest change
    // between neighbouring samples stays near that of the sine itself.
    auto effect = Configured(TEffectKind::ParamEq);
    // The band starts at 1000 Hz, away from the 100 Hz sine, so the later jump to 100 Hz with 15
    // dB is large.
    effect->SetParam(parameq::Center, 1000.0f);
    // kRate floats are half a second of stereo.
    std::vector<float> sine(kRate);
    const double w = 2 * std::numbers::pi * 100.0 / kRate;
    auto fill = [&](std::uint32_t from) {
        // `from` carries the sine's phase on, so the second block joins the first without a jump
        // in the input itself.
        for (std::uint32_t i = 0; i < kRate / 2; ++i) sine[i * 2] = sine[i * 2 + 1] = 0.5f * static_cast<float>(std::sin(w * (from + i)));
    };
    fill(0);
    effect->ProcessFloat(sine.data(), kRate / 2);
    effect->SetParam(parameq::Gain, 15.0f);
    effect->SetParam(parameq::Center, 100.0f);
    fill(kRate / 2);
    effect->ProcessFloat(sine.data(), kRate / 2);
    float largest = 0;
    // Only the left channel of the block after the jump is compared, neighbour to neighbour.
    for (std::uint32_t i = 1; i < kRate / 2; ++i) largest = std::max(largest, std::fabs(sine[i * 2] - sine[i * 2 - 2]));
    // A sine of amplitude A moves at most about A * w per sample: 0.5 * 0.01425 * 5.62 (15 dB) ≈
    // 0.040, with 20 % slack.
    const float sineStep = static_cast<float>(0.5 * w) * std::pow(10.0f, 15.0f / 20.0f);
    EXPECT_LT(largest, sineStep * 1.2f);
}

TEST(AllocationGuard, SeesAnAllocation)
{
    tornel::test::TNoAllocation guard;
    // Shows the guard counts an ordinary heap allocation, so a zero count above means something.
    auto p = std::make_unique<int>(1);
    EXPECT_EQ(guard.Count(), 1u);
}
