// The effect host in a read chain: pass-through without effects, order and names of entries,
// refusal on Add, flush and reconfiguration on format changes, and our effects through it.

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "effects/DMOEngine.h"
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
    explicit TRecordingDMO(std::int16_t tag, bool refuse = false) : m_tag(tag), m_refuse(refuse) {}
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
    std::uint32_t available = 1u << 30;
    std::uint32_t delivered = 0;
    int calls = 0;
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

template <class T>
tornel::com::IUnknown* U(T* p)
{
    return static_cast<IMediaObject*>(p);
}

} // namespace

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
    EXPECT_EQ(entries[1].offset, 65536);
    EXPECT_EQ(entries[1].position, 65536);
    EXPECT_EQ(entries[2].offset, 131072);
    std::int16_t v;
    std::memcpy(&v, out.data() + 2 * 7, 2);
    EXPECT_EQ(v, (7 * 10 + 1) * 10 + 2) << "A before B";
}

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
    EXPECT_EQ(params->SetAllParameters(all, 6), tornel::com::E_INVALIDARG);
    float gain = 1;
    params->GetParam(compressor::Gain, &gain);
    EXPECT_EQ(gain, 0.0f);
}
