// Fuzzes the RIFF WAVE chunk walk: any bytes must either be refused with a reason or give a
// data range inside the file and a format record that covers its own size; the samples of a
// convertible format must then convert to 16-bit stereo without reading past the data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "plugins/mappers/SampleConverter.h"
#include "plugins/riffle/RiffFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tornel;
    riffle::TMemorySource source(data, size);
    riffle::TWaveInfo info;
    try {
        info = riffle::ParseWave(source);
    } catch (const riffle::ERiffError&) {
        return 0;
    }
    const auto* format = info.Format();
    if (info.dataOffset + info.dataSize > size && info.dataSize != 0) std::abort();
    if (info.format.size() < engine::FormatSize(format) || format->nBlockAlign == 0 || info.frames < 0) std::abort();
    if (riffle::IsLinearFormat(format) && info.frames != static_cast<std::int64_t>(info.dataSize / format->nBlockAlign))
        std::abort();

    const engine::TFormat target = engine::NewPcmFormat(format->nSamplesPerSec, 16, 2);
    mappers::TSampleConverter converter;
    if (!converter.Configure(format, target.get())) return 0;
    const std::size_t frames = static_cast<std::size_t>(info.dataSize / converter.SourceBlock());
    std::vector<std::uint8_t> out(frames * converter.TargetBlock());
    converter.Convert(data + info.dataOffset, frames, out.data());
    return 0;
}
