// The effect host in a read chain: pass-through without effects, order and names of entries,
// refusal on Add, flush and reconfiguration on format changes, and our effects through it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "engine/DMOEngine.h"
#include "effects/EffectDMO.h"

using namespace tornel::effects;
using tornel::com::HRESULT;
using tornel::com::TComPtr;
using tornel::engine::TSeekData;

namespace {

// An effect that records what the host asks of it and adds its tag to every 16-bit sample.
class TRecordingDMO final : public tornel::com::TComObject<IMediaObject, IMediaObjectInPlace>
{
public:
    // With refuse set, any non-clear type request is answered with DMO_E_TYPE_NOT_ACCEPTED.
    explicit TRecordingDMO(std::int16_t tag, bool refuse = false) : m_tag(tag), m_refuse(refuse) {}
    // Log of host requests in order, such as "flush" or "set in 44100 4", compared whole by the
    // tests.
    std::vector<std::string> calls;
    std::uint32_t lastRate = 0;

    HRESULT SetInputType(std::uint32_t, const DMO_MEDIA_TYPE* t, std::uint32_t flags) noexcept override
    {
        return SetType("in", t, flags);
    }
    HRESULT SetOutputType(std::uint32_t, const DMO_MEDIA_TYPE* t, std::uint32_t flags) noexcept override
    {
        return SetType("out", t, flags);
    }
    HRESULT Flush() noexcept override
    {
        calls.push_back("flush");
        return tornel::com::S_OK;
    }
    HRESULT Discontinuity(std::uint32_t) noexcept override { return tornel::com::S_OK; }
    HRESULT AllocateStreamingResources() noexcept override { return tornel::com::S_OK; }
    HRESULT FreeStreamingResources() noexcept override { return tornel::com::S_OK; }
    // Treats the buffer as 16-bit samples and maps each sample s to s × 10 + tag, so the result
    // shows which entries ran and in what order.
    HRESULT Process(std::uint32_t size, std::uint8_t* data, std::int64_t, std::uint32_t) noexcept override
    {
        auto* s = reinterpret_cast<std::int16_t*>(data);
        for (std::uint32_t i = 0; i < size / 2; ++i) s[i] = static_cast<std::int16_t>(s[i] * 10 + m_tag);
        return tornel::com::S_OK;
    }
    HRESULT Clone(IMediaObjectInPlace**) noexcept override { return tornel::com::E_NOTIMPL; }
    HRESULT GetLatency(std::int64_t* l) noexcept override
    {
        *l = 0;
        return tornel::com::S_OK;
    }

private:
    // Clear requests are always accepted and logged without reading t. A set request logs the rate
    // and lSampleSize, which the tests expect to be 4 for 16-bit stereo and 2 for 16-bit mono.
    HRESULT SetType(const char* side, const DMO_MEDIA_TYPE* t, std::uint32_t flags)
    {
        if (flags & DMO_SET_TYPEF_CLEAR) {
            calls.push_back(std::string("clear ") + side);
            return tornel::com::S_OK;
        }
        const auto* format = reinterpret_cast<const tornel::engine::WAVEFORMATEX*>(t->pbFormat);
        lastRate = format->nSamplesPerSec;
        calls.push_back(std::string("set ") + side + " " + std::to_string(lastRate) + " " + std::to_string(t->lSampleSize));
        return m_refuse ? DMO_E_TYPE_NOT_ACCEPTED : tornel::com::S_OK;
    }
    std::int16_t m_tag;
    bool m_refuse;
};

// A source that delivers a frame-numbered ramp of 16-bit samples, up to `available` bytes in all,
// with one seek entry per read; it counts its calls.
struct TRampSource
{
    // 1 GiB, more than any test here reads, unless a test lowers it to end the stream early.
    std::uint32_t available = 1u << 30;
    std::uint32_t delivered = 0;
    int calls = 0;
    // The overall sample number k = delivered / 2 + i is written as k % 1000, so byte offset 2 ×
    // 1234 holds 234. It delivers no more than available - delivered bytes and returns 0 once that
    // is used up. Each call replaces entries with one entry whose position is the byte count
    // delivered before this read.
    static std::uint32_t Read(void* object, void* destinationBytes, std::uint32_t bytes, TSeekData& entries)
    {
        auto* destination = static_cast<std::uint8_t*>(destinationBytes);
        auto* self = static_cast<TRampSource*>(object);
        ++self->calls;
        const std::uint32_t n = std::min(bytes, self->available - self->delivered);
        for (std::uint32_t i = 0; i < n / 2; ++i) {
            const auto v = static_cast<std::int16_t>((self->delivered / 2 + i) % 1000);
            std::memcpy(destination + i * 2, &v, 2);
        }
        entries.SeekClear();
        entries.SeekPut(0, 1, self->delivered);
        self->delivered += n;
        return n;
    }
};

// Converts through IMediaObject so that the host gets the IUnknown reached through that interface.
template <class T>
tornel::com::IUnknown* U(T* p)
{
    return static_cast<IMediaObject*>(p);
}

// A source of two steady tones (left 220 + 3,100 Hz, right 331 + 5,900 Hz) at about -9 dBFS.
struct TToneSource
{
    std::uint32_t frames = 0;
    // Writes bytes / 4 stereo frames at 44100 Hz, continuing from frames so that blocks join
    // without a phase jump. Peaks stay within 7000 + 4000 = 11000, well inside int16. It always
    // reports the full byte count and leaves no seek entries.
    static std::uint32_t Read(void* object, void* destination, std::uint32_t bytes, TSeekData& entries)
    {
        auto* self = static_cast<TToneSource*>(object);
        auto* out = static_cast<std::int16_t*>(destination);
        for (std::uint32_t i = 0; i < bytes / 4; ++i, ++self->frames) {
            const double t = self->frames / 44100.0;
            out[2 * i] = static_cast<std::int16_t>(7000 * std::sin(2 * M_PI * 220 * t) + 4000 * std::sin(2 * M_PI * 3100 * t));
            out[2 * i + 1] = static_cast<std::int16_t>(7000 * std::sin(2 * M_PI * 331 * t) + 4000 * std::sin(2 * M_PI * 5900 * t));
        }
        entries.SeekClear();
        return bytes;
    }
};

// A deck's chain of our effects with settings that make each one change the sound: three
// equaliser bands (one boosted, one cut), flanger, echo and reverb.
std::vector<TComPtr<tornel::com::IUnknown>> DeckChain()
{
    struct TStep
    {
        tornel::com::GUID clsid;
        std::vector<std::pair<std::uint32_t, float>> params;
    };
    const TStep steps[] = {
        {CLSID_TornelParamEq, {{parameq::Center, 100}, {parameq::Gain, 6}}},
        {CLSID_TornelParamEq, {{parameq::Center, 1000}, {parameq::Gain, 0}}},
        {CLSID_TornelParamEq, {{parameq::Center, 6000}, {parameq::Gain, -9}}},
        {CLSID_TornelFlanger, {}},
        {CLSID_TornelEcho, {}},
        {CLSID_TornelReverb, {{reverb::ReverbMix, -6}}},
    };
    std::vector<TComPtr<tornel::com::IUnknown>> chain;
    // Each call creates new objects, so two calls give two chains with equal settings but separate
    // state such as echo and reverb history.
    for (const TStep& step : steps) {
        TComPtr<tornel::com::IUnknown> dmo;
        EXPECT_EQ(CreateEffectDMO(step.clsid, tornel::com::IUnknown::IID, dmo.PutVoid()), tornel::com::S_OK);
        TComPtr<IEffectParams> params;
        dmo->QueryInterface(IEffectParams::IID, params.PutVoid());
        for (const auto& [index, value] : step.params) EXPECT_EQ(params->SetParam(index, value), tornel::com::S_OK);
        chain.push_back(dmo);
    }
    return chain;
}

// Gives a standalone effect the 44.1 kHz 16-bit stereo PCM type on both sides, as the host does
// for its entries. The format stays alive in format until both calls return, and a failed ASSERT
// returns only from this helper.
void SetPcm16(IMediaObject* dmo)
{
    const auto format = tornel::engine::NewPcmFormat(44100, 16, 2);
    DMO_MEDIA_TYPE type{};
    type.majortype = MEDIATYPE_Audio;
    type.subtype = MEDIASUBTYPE_PCM;
    type.formattype = FORMAT_WaveFormatEx;
    type.cbFormat = sizeof(tornel::engine::WAVEFORMATEX);
    type.pbFormat = reinterpret_cast<std::uint8_t*>(format.get());
    ASSERT_EQ(dmo->SetInputType(0, &type, 0), tornel::com::S_OK);
    ASSERT_EQ(dmo->SetOutputType(0, &type, 0), tornel::com::S_OK);
}

} // namespace

// With no entries, one 200000-byte request is served by a single source read, and sample 1234
// still holds 234 from the ramp.
TEST(DMOEngine, WithoutEntriesBlocksPassUntouchedInOneRead)
{
    TDMOEngine host;
    host.SetFormat(tornel::engine::NewPcmFormat(44100, 16, 2).get());
    TRampSource source;
    std::vector<std::uint8_t> out(200000);
    TSeekData entries;
    EXPECT_EQ(host.Process(out.data(), 200000, &TRampSource::Read, &source, entries), 200000u);
    EXPECT_EQ(source.calls, 1) << "no chunked copy";
    std::int16_t v;
    std::memcpy(&v, out.data() + 2 * 1234, 2);
    EXPECT_EQ(v, 234);
}

// With entries loaded the host reads in chunks whose boundaries fall at 65536 and 131072 bytes. So
// 150000 available bytes take three reads, and the result is 150000 rather than the 200000 asked
// for.
TEST(DMOEngine, ProcessesInChunksInListOrderAndShiftsSeekEntries)
{
    TDMOEngine host;
    host.SetFormat(tornel::engine::NewPcmFormat(44100, 16, 2).get());
    auto first = tornel::com::MakeComObject<TRecordingDMO>(1);
    auto second = tornel::com::MakeComObject<TRecordingDMO>(2);
    host.Add(U(first.Get()), "A");
    host.Add(U(second.Get()), "B");
    TRampSource source;
    source.available = 150000; // ends inside the third chunk
    std::vector<std::uint8_t> out(200000);
    TSeekData entries;
    EXPECT_EQ(host.Process(out.data(), 200000, &TRampSource::Read, &source, entries), 150000u);
    EXPECT_EQ(source.calls, 3);
    ASSERT_EQ(entries.Count(), 3u);
    // Each read's seek entry is moved by the bytes already written in the block: the second read
    // lands at 65536 for both offset and position.
    EXPECT_EQ(entries[1].offset, 65536);
    EXPECT_EQ(std::int64_t(entries[1].position), 65536);
    EXPECT_EQ(entries[2].offset, 131072);
    std::int16_t v;
    std::memcpy(&v, out.data() + 2 * 7, 2);
    // Sample 7 of the ramp goes through A (tag 1) and then B (tag 2): (7 × 10 + 1) × 10 + 2 = 712.
    EXPECT_EQ(v, (7 * 10 + 1) * 10 + 2) << "A before B";
}

// The same object added twice under "Echo" makes two entries. Remove("Echo") drops both and leaves
// the "echo" entry, since names match exactly and case counts.
TEST(DMOEngine, SameNameTwiceAndOneRemoveTakesBoth)
{
    TDMOEngine host;
    auto dmo = tornel::com::MakeComObject<TRecordingDMO>(1);
    host.Add(U(dmo.Get()), "Echo");
    host.Add(U(dmo.Get()), "Echo");
    host.Add(U(tornel::com::MakeComObject<TRecordingDMO>(2).Get()), "echo");
    EXPECT_EQ(host.Count(), 3u);
    host.Remove("Echo");
    EXPECT_EQ(host.Count(), 1u) << "exact, case-sensitive";
    host.Clear();
    EXPECT_EQ(host.Count(), 0u);
}

// Add throws EEffectHost when an entry refuses the type, when given null, and for our effects
// under 8-bit PCM; in that last case nothing is appended.
TEST(DMOEngine, RefusalRaisesAndAppendsNothing)
{
    TDMOEngine host;
    host.SetFormat(tornel::engine::NewPcmFormat(44100, 16, 2).get());
    auto refusing = tornel::com::MakeComObject<TRecordingDMO>(1, true);
    EXPECT_THROW(host.Add(U(refusing.Get()), "X"), EEffectHost);
    EXPECT_THROW(host.Add(nullptr, "X"), EEffectHost);
    // An object without in-place processing.
    auto stream = tornel::com::MakeComObject<TEffectDMO>(TEffectKind::Echo);
    TComPtr<IEffectParams> paramsOnly;
    stream->QueryInterface(IEffectParams::IID, paramsOnly.PutVoid());
    EXPECT_NO_THROW(host.Add(paramsOnly.Get(), "Echo")) << "the host asks the object, not the pointer's type";
    // Our effects refuse 8-bit and multichannel formats.
    TDMOEngine eightBit;
    eightBit.SetFormat(tornel::engine::NewPcmFormat(44100, 8, 2).get());
    EXPECT_THROW(eightBit.Add(U(stream.Get()), "Echo"), EEffectHost);
    EXPECT_EQ(eightBit.Count(), 0u);
}

// Add configures the new entry: flush, clear both types, then set input and output to the current
// format. A later SetFormat repeats that for each entry with the new rate and block size, then
// flushes once more. Reset only flushes.
TEST(DMOEngine, FormatChangeFlushesAndReconfiguresEveryEntry)
{
    TDMOEngine host;
    host.SetFormat(tornel::engine::NewPcmFormat(44100, 16, 2).get());
    auto dmo = tornel::com::MakeComObject<TRecordingDMO>(1);
    host.Add(U(dmo.Get()), "A");
    EXPECT_EQ(dmo->calls, (std::vector<std::string>{"flush", "clear in", "clear out", "set in 44100 4", "set out 44100 4"}));
    dmo->calls.clear();
    host.SetFormat(tornel::engine::NewPcmFormat(48000, 16, 1).get());
    EXPECT_EQ(dmo->calls, (std::vector<std::string>{"flush", "clear in", "clear out", "set in 48000 2", "set out 48000 2", "flush"}))
        << "configured, then reset";
    dmo->calls.clear();
    host.Reset();
    EXPECT_EQ(dmo->calls, (std::vector<std::string>{"flush"}));
}

// Loads every effect class plus the graphic equaliser under 16-bit stereo and processes 88200 × 2
// = 176400 bytes, one second, in full. An unregistered class id gives REGDB_E_CLASSNOTREG.
TEST(DMOEngine, OurEffectsByClassIdentifierInTheChain)
{
    const tornel::com::GUID classes[] = {CLSID_TornelGargle, CLSID_TornelFlanger,    CLSID_TornelReverb,
                                         CLSID_TornelEcho,   CLSID_TornelDistortion, CLSID_TornelCompressor,
                                         CLSID_TornelChorus, CLSID_TornelParamEq};
    TDMOEngine host;
    host.SetFormat(tornel::engine::NewPcmFormat(44100, 16, 2).get());
    for (const auto& clsid : classes) {
        TComPtr<tornel::com::IUnknown> dmo;
        ASSERT_EQ(CreateEffectDMO(clsid, tornel::com::IUnknown::IID, dmo.PutVoid()), tornel::com::S_OK);
        host.Add(U(dmo.Get()), "fx");
    }
    auto graphic = tornel::com::MakeComObject<TGraphicEqDMO>();
    host.Add(U(graphic.Get()), "GraphicEq");
    TComPtr<tornel::com::IUnknown> none;
    EXPECT_EQ(CreateEffectDMO(tornel::com::GUID{}, tornel::com::IUnknown::IID, none.PutVoid()), tornel::com::REGDB_E_CLASSNOTREG);

    TRampSource source;
    std::vector<std::uint8_t> out(88200 * 2);
    TSeekData entries;
    EXPECT_EQ(host.Process(out.data(), static_cast<std::uint32_t>(out.size()), &TRampSource::Read, &source, entries), out.size());
}

// The compressor exposes 6 parameters. Threshold refuses -61 and accepts -30, while Ratio keeps
// its default of 3.
TEST(EffectDMO, ParametersByNameAndPresetRoundTrip)
{
    TComPtr<IEffectParams> params;
    ASSERT_EQ(CreateEffectDMO(CLSID_TornelCompressor, IEffectParams::IID, params.PutVoid()), tornel::com::S_OK);
    std::uint32_t count = 0, index = 0;
    params->GetParamCount(&count);
    EXPECT_EQ(count, 6u);
    ASSERT_EQ(params->GetParamIndex("Threshold", &index), tornel::com::S_OK);
    EXPECT_EQ(params->SetParam(index, -61.0f), tornel::com::E_INVALIDARG);
    EXPECT_EQ(params->SetParam(index, -30.0f), tornel::com::S_OK);
    float all[6];
    ASSERT_EQ(params->GetAllParameters(all, 6), tornel::com::S_OK);
    EXPECT_EQ(all[compressor::Threshold], -30.0f);
    EXPECT_EQ(all[compressor::Ratio], 3.0f);
    all[compressor::Ratio] = 0.5f; // out of range: nothing is set
    all[compressor::Gain] = 5.0f;
    // SetAllParameters checks every value before setting any, so the out-of-range Ratio also keeps
    // Gain at 0 instead of 5.
    EXPECT_EQ(params->SetAllParameters(all, 6), tornel::com::E_INVALIDARG);
    float gain = 1;
    params->GetParam(compressor::Gain, &gain);
    EXPECT_EQ(gain, 0.0f);
}

// The chain converts to float once on the way in and once on the way out. Against the same
// effects each rounding to 16 bits on its own (the other way to run them), the sound is the same
// but for those roundings between effects: each adds at most half a step (0.29 of a step RMS),
// five of them between six effects about 0.65 RMS, which the echo and the reverb carry on.
TEST(DMOEngine, AChainOfOurEffectsSoundsAsEachEffectAfterTheOther)
{
    // The host runs one chain, while a second chain with the same settings runs effect by effect
    // on 16-bit data. Over 30 blocks of 100 ms each, the two outputs are compared sample by
    // sample.
    TDMOEngine host;
    host.SetFormat(tornel::engine::NewPcmFormat(44100, 16, 2).get());
    for (auto& dmo : DeckChain()) host.Add(dmo.Get(), "fx");
    auto separate = DeckChain();
    for (auto& dmo : separate) {
        TComPtr<IMediaObject> media;
        dmo->QueryInterface(IMediaObject::IID, media.PutVoid());
        SetPcm16(media.Get());
    }

    constexpr std::uint32_t kBlock = 4410 * 4; // 100 ms
    TToneSource chained, alone;
    std::vector<std::uint8_t> ours(kBlock), theirs(kBlock);
    TSeekData entries;
    double worst = 0, sumSquares = 0, signal = 0;
    std::size_t count = 0;
    for (int block = 0; block < 30; ++block) {
        ASSERT_EQ(host.Process(ours.data(), kBlock, &TToneSource::Read, &chained, entries), kBlock);
        // A separate tone source starting at frame 0 gives the standalone chain exactly the input
        // the host read.
        TToneSource::Read(&alone, theirs.data(), kBlock, entries);
        for (auto& dmo : separate) {
            TComPtr<IMediaObjectInPlace> inPlace;
            dmo->QueryInterface(IMediaObjectInPlace::IID, inPlace.PutVoid());
            // Each standalone effect rounds to 16 bits before the next one takes the data, which
            // is where the two paths differ.
            ASSERT_EQ(inPlace->Process(kBlock, theirs.data(), 0, 0), tornel::com::S_OK);
        }
        const auto* a = reinterpret_cast<const std::int16_t*>(ours.data());
        const auto* b = reinterpret_cast<const std::int16_t*>(theirs.data());
        for (std::uint32_t i = 0; i < kBlock / 2; ++i) {
            const double d = double(a[i]) - b[i];
            worst = std::max(worst, std::fabs(d));
            sumSquares += d * d;
            signal += double(b[i]) * b[i];
            ++count;
        }
    }
    // A reference RMS above 2000 shows that the comparison is not made on near silence.
    EXPECT_GT(std::sqrt(signal / count), 2000) << "the chain lets the song through";
    // Both error bounds are in 16-bit steps: the RMS limit of 0.8 sits just above the expected
    // 0.65.
    EXPECT_LE(worst, 2.0) << "16-bit steps";
    EXPECT_LT(std::sqrt(sumSquares / count), 0.8) << "RMS in 16-bit steps";
}

// A 16-bit-only effect in the middle of a chain of ours gets the 16-bit samples the effects
// before it made, and the ones after it take its output.
TEST(DMOEngine, AnEffectThatTakesOnly16BitSamplesSplitsTheChain)
{
    // Creates one of our effects and sets a single parameter on it, without checking that result.
    auto make = [](const tornel::com::GUID& clsid, std::uint32_t param, float value) {
        TComPtr<tornel::com::IUnknown> dmo;
        EXPECT_EQ(CreateEffectDMO(clsid, tornel::com::IUnknown::IID, dmo.PutVoid()), tornel::com::S_OK);
        TComPtr<IEffectParams> params;
        dmo->QueryInterface(IEffectParams::IID, params.PutVoid());
        params->SetParam(param, value);
        return dmo;
    };
    TDMOEngine host;
    host.SetFormat(tornel::engine::NewPcmFormat(44100, 16, 2).get());
    auto recording = tornel::com::MakeComObject<TRecordingDMO>(3);
    host.Add(make(CLSID_TornelParamEq, parameq::Gain, -12).Get(), "before");
    host.Add(U(recording.Get()), "16-bit");
    host.Add(make(CLSID_TornelEcho, echo::WetDry, 30).Get(), "after");

    // A standalone copy of the first and last entries with the same settings, giving a reference
    // for the same chain.
    auto before = make(CLSID_TornelParamEq, parameq::Gain, -12);
    auto after = make(CLSID_TornelEcho, echo::WetDry, 30);
    TComPtr<IMediaObject> media;
    before->QueryInterface(IMediaObject::IID, media.PutVoid());
    SetPcm16(media.Get());
    after->QueryInterface(IMediaObject::IID, media.PutVoid());
    SetPcm16(media.Get());

    constexpr std::uint32_t kBytes = 44100 * 4;
    TRampSource source;
    std::vector<std::uint8_t> ours(kBytes);
    TSeekData entries;
    ASSERT_EQ(host.Process(ours.data(), kBytes, &TRampSource::Read, &source, entries), kBytes);
    TRampSource again;
    std::vector<std::uint8_t> theirs(kBytes);
    // The reference is built in the host's own kWorkBytes chunks, so each source read and each
    // effect call matches what the host did.
    for (std::uint32_t at = 0; at < kBytes; at += TDMOEngine::kWorkBytes) {
        const std::uint32_t n = std::min(kBytes - at, TDMOEngine::kWorkBytes);
        TRampSource::Read(&again, theirs.data() + at, n, entries);
        for (auto* dmo : {before.Get(), U(recording.Get()), after.Get()}) {
            // The recording entry's arithmetic, s × 10 + 3, is applied inline on the 16-bit data
            // the equaliser produced.
            if (dmo == U(recording.Get())) {
                auto* s = reinterpret_cast<std::int16_t*>(theirs.data() + at);
                for (std::uint32_t i = 0; i < n / 2; ++i) s[i] = static_cast<std::int16_t>(s[i] * 10 + 3);
                continue;
            }
            TComPtr<IMediaObjectInPlace> inPlace;
            dmo->QueryInterface(IMediaObjectInPlace::IID, inPlace.PutVoid());
            inPlace->Process(n, theirs.data() + at, 0, 0);
        }
    }
    // Equal bytes show that the middle entry got the equaliser's 16-bit output and that the echo
    // took what it returned.
    EXPECT_EQ(ours, theirs);
    std::int16_t v;
    std::memcpy(&v, ours.data() + 2 * 5000, 2);
    // A nonzero sample at frame 2500 shows that the outputs being compared are not silent.
    EXPECT_NE(v, 0);
}
