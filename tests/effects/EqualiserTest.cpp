// The parametric and graphic equalisers measured with sines, and the graphic equaliser's
// gains interface and 64-byte preset.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "effects/EffectDMO.h"
#include "effects/ParamEq.h"
#include "tests/effects/MemoryStream.h"

using namespace tornel::effects;
using tornel::com::TComPtr;

namespace {

// Gain in dB of a steady sine of hz through process (mono float), measured after the filter
// has settled (the first half second is skipped).
template <class Process>
double MeasureGainDb(double hz, std::uint32_t rate, Process&& process)
{
    // One second of mono at the given rate.
    const std::uint32_t frames = rate; // 1 s
    std::vector<float> signal(frames);
    for (std::uint32_t i = 0; i < frames; ++i) signal[i] = 0.25f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate));
    // A copy, since process works in place and the untouched signal is needed as the reference.
    std::vector<float> out = signal;
    process(out.data(), frames);
    double in = 0, res = 0;
    // Only the second half is summed, so the filter's start-up is left out.
    for (std::uint32_t i = frames / 2; i < frames; ++i) {
        in += double(signal[i]) * signal[i];
        res += double(out[i]) * out[i];
    }
    // Energies are squares, so 10 log10 gives dB of amplitude; twice the amplitude is an energy
    // ratio of 4, about 6.02 dB.
    return 10.0 * std::log10(res / in);
}

} // namespace

TEST(ParamEq, SetGainAtTheCentreAndUnityTwoOctavesAway)
{
    // The skirt of a one-octave peaking band two octaves away is about 4 % of its gain in dB
    // (0.76 dB at 15 dB); up to 9 dB it stays within half a decibel of unity.
    const struct
    {
        double centre;
        float gainDb;
    } cases[] = {{250, 9}, {1000, -9}, {1000, 6}, {4000, 9}, {4000, -6}, {400, 3}};
    for (const auto& c : cases) {
        // A new equaliser for each measured frequency, so no state passes from one measurement to
        // the next.
        auto measure = [&](double hz) {
            auto eq = NewAudioEffect(TEffectKind::ParamEq);
            EXPECT_TRUE(eq->Configure(44100, 1));
            eq->SetParam(parameq::Center, static_cast<float>(c.centre));
            // Bandwidth 12 is the one-octave band the comment above describes.
            eq->SetParam(parameq::Bandwidth, 12.0f);
            eq->SetParam(parameq::Gain, c.gainDb);
            return MeasureGainDb(hz, 44100, [&](float* p, std::uint32_t n) { eq->ProcessFloat(p, n); });
        };
        EXPECT_NEAR(measure(c.centre), c.gainDb, 0.1) << c.centre << " Hz " << c.gainDb << " dB";
        // Times four is two octaves; for the 4000 Hz case that measures 16000 Hz.
        EXPECT_NEAR(measure(c.centre * 4), 0.0, 0.5) << c.centre << " Hz " << c.gainDb << " dB, two octaves up";
        EXPECT_NEAR(measure(c.centre / 4), 0.0, 0.5) << c.centre << " Hz " << c.gainDb << " dB, two octaves down";
    }
}

TEST(ParamEq, CentresAtOrAboveNyquistStayStable)
{
    // At an 8000 Hz rate every centre lies above Nyquist (4000 Hz); at 22050 Hz, 11025 sits
    // exactly on it.
    for (std::uint32_t rate : {22050u, 44100u, 8000u}) {
        for (float centre : {15960.0f, 20000.0f, 11025.0f}) {
            auto eq = NewAudioEffect(TEffectKind::ParamEq);
            ASSERT_TRUE(eq->Configure(rate, 2));
            eq->SetParam(parameq::Center, centre);
            eq->SetParam(parameq::Bandwidth, 1.0f);
            eq->SetParam(parameq::Gain, 15.0f);
            // One second of stereo with a unit impulse on both channels at frame 0.
            std::vector<float> impulse(static_cast<std::size_t>(rate) * 2, 0.0f);
            impulse[0] = impulse[1] = 1.0f;
            eq->ProcessFloat(impulse.data(), rate);
            // The impulse response dies away: nothing left after a second.
            for (std::size_t i = impulse.size() - 200; i < impulse.size(); ++i)
                ASSERT_LT(std::fabs(impulse[i]), 1e-6f) << rate << " Hz rate, centre " << centre;
        }
    }
}

TEST(GraphicEq, BandCentres)
{
    const float expected[] = {54,     78.9f,  115.3f, 168.5f, 246.2f,  359.7f,  525.6f,  768.0f,
                              1122.2f, 1639.8f, 2396.0f, 3501.1f, 5115.8f, 7475.1f, 10922.7f, 15960.2f};
    for (std::uint32_t k = 0; k < kGraphicEqBands; ++k)
        EXPECT_NEAR(TGraphicEqualiser::BandCentre(k), expected[k], 0.06) << "band " << k + 1;
}

TEST(GraphicEq, FlatIsTransparentFrom20HzTo18kHz)
{
    // The gains are left as the DMO was made.
    auto dmo = tornel::com::MakeComObject<TGraphicEqDMO>();
    ASSERT_TRUE(dmo->Effect().Configure(44100, 1));
    // Each step multiplies by 1.26 (20, 25.2, 31.75, ... Hz) up to 18 kHz, with 0.01 dB allowed.
    for (double hz = 20; hz <= 18000; hz *= 1.26) {
        const double db = MeasureGainDb(hz, 44100, [&](float* p, std::uint32_t n) { dmo->Effect().ProcessFloat(p, n); });
        EXPECT_NEAR(db, 0.0, 0.01) << hz << " Hz";
    }
}

TEST(GraphicEq, BoostedBandsOnA22kHzSongStayStable)
{
    auto dmo = tornel::com::MakeComObject<TGraphicEqDMO>();
    ASSERT_TRUE(dmo->Effect().Configure(22050, 2));
    float gains[kGraphicEqBands];
    for (float& g : gains) g = 15.0f;
    ASSERT_EQ(dmo->SetGains(gains), tornel::com::S_OK);
    // Two seconds of stereo at 22050 Hz: 22050 * 2 frames times 2 channels.
    std::vector<float> impulse(22050 * 2 * 2, 0.0f);
    impulse[0] = impulse[1] = 0.01f;
    dmo->Effect().ProcessFloat(impulse.data(), 22050 * 2);
    // The last 100 samples, 50 stereo frames.
    for (std::size_t i = impulse.size() - 100; i < impulse.size(); ++i) ASSERT_LT(std::fabs(impulse[i]), 1e-6f);
    // The band at 1122 Hz alone: +15 dB there, flat far below.
    for (float& g : gains) g = 0.0f;
    // Index 8 is band 9, whose centre is 1122.2 Hz in the BandCentre table.
    gains[8] = 15.0f;
    auto single = tornel::com::MakeComObject<TGraphicEqDMO>();
    // The gains go in before Configure; the +15 dB check below needs them to survive configuring.
    single->SetGains(gains);
    ASSERT_TRUE(single->Effect().Configure(44100, 1));
    EXPECT_NEAR(MeasureGainDb(1122.2, 44100, [&](float* p, std::uint32_t n) { single->Effect().ProcessFloat(p, n); }), 15.0, 0.1);
    EXPECT_NEAR(MeasureGainDb(60, 44100, [&](float* p, std::uint32_t n) { single->Effect().ProcessFloat(p, n); }), 0.0, 0.1);
}

TEST(GraphicEq, GainsAndSixtyFourBytePreset)
{
    auto dmo = tornel::com::MakeComObject<TGraphicEqDMO>();
    std::uint64_t size = 0;
    // 64 bytes is 16 bands of 4-byte floats.
    ASSERT_EQ(dmo->GetSizeMax(&size), tornel::com::S_OK);
    EXPECT_EQ(size, 64u);
    float gains[kGraphicEqBands];
    // Gains run -14.875, -12.875, ... in steps of 2; the .125 is exact in binary, so EXPECT_EQ can
    // compare exactly.
    for (std::uint32_t k = 0; k < kGraphicEqBands; ++k) gains[k] = -15.0f + 2.0f * k + 0.125f;
    gains[15] = 40.0f; // held at the top of the range
    dmo->SetGains(gains);
    auto stream = tornel::test::TMemoryStream::New();
    // The second argument is IPersistStream's clear-dirty flag.
    ASSERT_EQ(dmo->Save(stream.Get(), true), tornel::com::S_OK);
    ASSERT_EQ(stream->Bytes().size(), 64u);
    float first;
    std::memcpy(&first, stream->Bytes().data(), 4);
    // The first four bytes read back as band 1's gain.
    EXPECT_EQ(first, -14.875f) << "little-endian float, band 1 first";

    auto other = tornel::com::MakeComObject<TGraphicEqDMO>();
    // Rewind, so Load reads the preset from its start.
    stream->Rewind();
    ASSERT_EQ(other->Load(stream.Get()), tornel::com::S_OK);
    float loaded[kGraphicEqBands];
    other->GetGains(loaded);
    for (std::uint32_t k = 0; k < 15; ++k) EXPECT_EQ(loaded[k], gains[k]);
    // The out-of-range 40 was stored as the 15 dB top of the range.
    EXPECT_EQ(loaded[15], 15.0f);

    EXPECT_EQ(other->Load(nullptr), tornel::com::E_POINTER);
    EXPECT_EQ(other->Save(nullptr, true), tornel::com::E_POINTER);
    // Ten bytes, short of the 64 a preset needs.
    auto shortStream = tornel::test::TMemoryStream::New(std::vector<std::uint8_t>(10, 0));
    EXPECT_TRUE(tornel::com::Failed(other->Load(shortStream.Get())));
    other->GetGains(loaded);
    // The failed load leaves the gains from the earlier good load in place.
    EXPECT_EQ(loaded[0], gains[0]) << "a short preset changes nothing";
}
