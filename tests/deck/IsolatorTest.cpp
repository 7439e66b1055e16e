// The equaliser's kill mode at the engine: the isolator's bands, measured with steady tones.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "deck/BandIsolator.h"
#include "platform/formats/WaveFormats.h"

namespace tornel::deck {
namespace {

constexpr std::uint32_t kRate = 44100;

// What the isolator makes of pcm, read through its source callback at once.
std::vector<std::int16_t> Through(TBandIsolator& isolator, const std::vector<std::int16_t>& pcm)
{
    struct TSource
    {
        const std::vector<std::int16_t>* pcm;
        std::size_t at = 0; // bytes delivered
    } from{&pcm};
    auto source = [](void* self, void* destination, std::uint32_t bytes, engine::TSeekData&) -> std::uint32_t {
        auto* s = static_cast<TSource*>(self);
        std::memcpy(destination, reinterpret_cast<const std::uint8_t*>(s->pcm->data()) + s->at, bytes);
        s->at += bytes;
        return bytes;
    };
    engine::TSeekData entries;
    std::vector<std::int16_t> out(pcm.size());
    isolator.Process(reinterpret_cast<std::uint8_t*>(out.data()), static_cast<std::uint32_t>(out.size() * 2), source, &from,
                     entries);
    return out;
}

// The isolator's level at hz (dB): a tone through it, measured once it has settled.
double LevelDb(TBandIsolator& isolator, double hz)
{
    isolator.Reset();
    const std::uint32_t frames = kRate / 2;
    std::vector<std::int16_t> pcm(frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i)
        pcm[2 * i] = pcm[2 * i + 1] = static_cast<std::int16_t>(std::lround(16000 * std::sin(2 * M_PI * hz * i / kRate)));
    const std::vector<std::int16_t> out = Through(isolator, pcm);
    // The last 0.2 s, a whole number of periods at the tone.
    double a = 0, b = 0;
    for (std::uint32_t i = frames - kRate / 5; i < frames; ++i) {
        a += double(out[2 * i]) * out[2 * i];
        b += double(pcm[2 * i]) * pcm[2 * i];
    }
    return 10 * std::log10(std::max(a, 1e-12) / b);
}

TEST(BandIsolator, EachKillTakesItsCentreOutAndTheBandsAddUpFlat)
{
    TBandIsolator isolator;
    const auto format = engine::NewPcmFormat(kRate, 16, 2);
    isolator.SetFormat(format.get());
    // The deck's defaults: bands at 170, 770 and 7500 Hz, crossovers between them.
    isolator.SetCrossovers(float(std::sqrt(170.0 * 770)), float(std::sqrt(770.0 * 7500)));
    const double centres[] = {170, 770, 7500};
    for (int band = 0; band < 3; ++band) {
        for (int b = 0; b < 3; ++b) isolator.SetGain(TBandIsolator::TBand(b), b == band ? 0.0f : 1.0f);
        EXPECT_LE(LevelDb(isolator, centres[band]), -40.0) << "band " << band;
    }
    // All three a hair below unity (so the bands are summed, not bypassed): flat.
    for (int b = 0; b < 3; ++b) isolator.SetGain(TBandIsolator::TBand(b), 0.9999f);
    for (double hz = 30; hz <= 16000; hz *= 1.25) EXPECT_NEAR(LevelDb(isolator, hz), 0.0, 0.5) << hz << " Hz";
    // At unity the song passes untouched.
    for (int b = 0; b < 3; ++b) isolator.SetGain(TBandIsolator::TBand(b), 1.0f);
    EXPECT_NEAR(LevelDb(isolator, 1000), 0.0, 1e-9);
    // The knob: nothing at the bottom, unity in the middle, +6 dB at the top.
    EXPECT_EQ(TBandIsolator::KnobGain(-0.5f), 0.0f);
    EXPECT_EQ(TBandIsolator::KnobGain(0.0f), 1.0f);
    EXPECT_NEAR(20 * std::log10(TBandIsolator::KnobGain(0.5f)), 6.0, 0.01);
}

// Whatever one channel carries, the other comes out as it would through a mono song's isolator:
// the two are filtered side by side, never into each other.
TEST(BandIsolator, EachChannelOfAStereoSongAsAMonoSongAlone)
{
    constexpr std::uint32_t kFrames = kRate / 4;
    std::vector<std::int16_t> stereo(kFrames * 2), left(kFrames), right(kFrames);
    std::uint32_t noise = 12345;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        left[i] = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 97 * i / kRate) + 9000 * std::sin(2 * M_PI * 4100 * i / kRate));
        right[i] = static_cast<std::int16_t>(int(noise >> 16) - 32768);
        stereo[2 * i] = left[i];
        stereo[2 * i + 1] = right[i];
    }
    auto run = [](std::uint16_t channels, std::vector<std::int16_t> pcm) {
        TBandIsolator isolator;
        isolator.SetFormat(engine::NewPcmFormat(kRate, 16, channels).get());
        isolator.SetGain(TBandIsolator::Bass, 1.8f);
        isolator.SetGain(TBandIsolator::Treble, 0.2f);
        return Through(isolator, pcm);
    };
    const auto both = run(2, stereo);
    const auto alone = run(1, left);
    const auto other = run(1, right);
    std::size_t sameLeft = 0, sameRight = 0, changed = 0;
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        sameLeft += both[2 * i] == alone[i];
        sameRight += both[2 * i + 1] == other[i];
        changed += alone[i] != left[i];
    }
    EXPECT_EQ(sameLeft, kFrames);
    EXPECT_EQ(sameRight, kFrames);
    EXPECT_GT(changed, kFrames / 2) << "the gains are heard";
}

} // namespace
} // namespace tornel::deck
