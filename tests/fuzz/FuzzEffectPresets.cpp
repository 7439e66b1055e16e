// Fuzzes what an effect reads from a stored preset: the persisted parameter blob of every effect
// (IPersistStream::Load), SetAllParameters with any count of any floats, and the graphic
// equaliser's sixteen stored gains. Whatever was accepted, the effect then processes a block of
// sound and the result stays finite and within its output limit.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "effects/EffectDMO.h"
#include "platform/com/MemoryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tornel;
    using namespace tornel::effects;
    if (size < 2 || size > 4096) return 0;
    const auto kind = static_cast<TEffectKind>(data[0] % kEffectKindCount);
    const std::uint8_t mode = data[1];
    std::vector<std::uint8_t> blob(data + 2, data + size);

    auto run = [&](auto& object) {
        // The stored preset, as the settings store hands it back.
        auto stream = com::TMemoryStream::New(blob);
        object.Load(stream.Get());
        // Parameters by value: any count (also more than the effect has), any bits.
        std::vector<float> values((blob.size() + 3) / 4, 0.0f);
        if (!blob.empty()) std::memcpy(values.data(), blob.data(), blob.size());
        const std::uint32_t count = (mode & 0x80) ? static_cast<std::uint32_t>(values.size()) : (mode & 0x1F);
        std::vector<float> padded(std::max<std::size_t>(count, 1), 0.0f);
        if (!values.empty())
            std::memcpy(padded.data(), values.data(), std::min(values.size(), padded.size()) * sizeof(float));
        object.SetAllParameters(padded.data(), count);
        std::vector<float> back(64, 0.0f);
        object.GetAllParameters(back.data(), static_cast<std::uint32_t>(back.size()));

        TAudioEffect& effect = object.Effect();
        const std::uint32_t rates[] = {8000, 44100, 48000, 192000};
        if (!effect.Configure(rates[(mode >> 5) & 3], (mode & 0x40) ? 1 : 2)) return;
        const std::uint32_t channels = effect.Channels();
        std::vector<float> samples(512 * channels);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = (i / channels) % 64 < 32 ? 1.0f : -1.0f; // a full-scale square
        for (int block = 0; block < 4; ++block) {
            effect.ProcessFloat(samples.data(), 512);
            for (float x : samples)
                if (!std::isfinite(x) || std::fabs(x) > TAudioEffect::kOutputLimit) std::abort();
        }
        std::vector<std::int16_t> pcm(512 * channels, 32767);
        effect.Process(pcm.data(), 512);
    };
    if (kind == TEffectKind::GraphicEq) {
        auto eq = com::MakeComObject<TGraphicEqDMO>();
        if (blob.size() >= 16 * sizeof(float)) {
            float gains[16];
            std::memcpy(gains, blob.data(), sizeof gains);
            eq->SetGains(gains);
            float back[16];
            eq->GetGains(back);
            for (float g : back)
                if (!(g >= -15.0f && g <= 15.0f)) std::abort();
        }
        run(*eq);
    } else {
        auto dmo = com::MakeComObject<TEffectDMO>(kind);
        run(*dmo);
    }
    return 0;
}
