// Reading a ten-minute song through the reverse reader, forward and backward, in player-sized
// reads. Backward reading should come close to forward reading: the ratio of the two rates is
// what to watch.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/com/ComCreate.h"
#include "streams/StreamerInterfaces.h"
#include "tests/plugins/backspin/FrameSource.h"

namespace {

using namespace tornel;

// 26,460,000 frames, or 105,840,000 bytes at 4 bytes per frame.
constexpr std::int64_t kFrames = 10LL * 60 * 44100; // ten minutes, 16-bit stereo
// 4096 frames of 4 bytes each.
constexpr std::int64_t kReadBytes = 4096 * 4;       // about 93 ms of audio per read

// The song in memory, so the benchmark measures the reader rather than a decoder.
class TMemorySource final : public com::TComObject<streams::IInStreamer, streams::IStreamerFormat>
{
public:
    TMemorySource() : m_bytes(static_cast<std::size_t>(kFrames) * 4)
    {
        // The generator fills the whole buffer in one read. Its format interface is kept so that
        // GetFormat and GetLength forward to it.
        auto generator = com::MakeComObject<test::TFrameSource>(kFrames);
        std::int64_t got = 0;
        generator->Read(m_bytes.data(), static_cast<std::int64_t>(m_bytes.size()), &got);
        generator->QueryInterface(streams::IStreamerFormat::IID, m_format.PutVoid());
    }
    com::HRESULT Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept override
    {
        // Clamped to the bytes left: at the end the read succeeds with 0 bytes, and a past-the-end
        // position also gives 0.
        const std::int64_t n = std::max<std::int64_t>(0, std::min<std::int64_t>(count, Size() - m_position));
        std::memcpy(buffer, m_bytes.data() + m_position, static_cast<std::size_t>(n));
        m_position += n;
        *bytesRead = n;
        return com::S_OK;
    }
    com::HRESULT Seek(std::int64_t position, std::int64_t* newPosition) noexcept override
    {
        // Clamps to [0, size], then rounds down to a 4-byte frame: 10 becomes 8.
        m_position = std::clamp<std::int64_t>(position, 0, Size()) & ~std::int64_t{3};
        *newPosition = m_position;
        return com::S_OK;
    }
    com::HRESULT GetSize(std::int64_t* size) noexcept override
    {
        *size = Size();
        return com::S_OK;
    }
    com::HRESULT GetPosition(std::int64_t* position) noexcept override
    {
        *position = m_position;
        return com::S_OK;
    }
    com::HRESULT GetFormat(streams::WAVEFORMATEX* format, std::int32_t* size) noexcept override
    {
        return m_format->GetFormat(format, size);
    }
    com::HRESULT GetLength(std::int64_t* frames) noexcept override { return m_format->GetLength(frames); }
    // The length cannot be changed; the reserved calls return fixed codes.
    com::HRESULT SetLength(std::int64_t) noexcept override { return com::E_FAIL; }
    com::HRESULT Reserved1(std::int32_t) noexcept override { return com::S_FALSE; }
    com::HRESULT Reserved2() noexcept override { return com::S_OK; }

private:
    std::int64_t Size() const { return static_cast<std::int64_t>(m_bytes.size()); }
    std::vector<std::uint8_t> m_bytes;
    com::TComPtr<streams::IStreamerFormat> m_format;
    std::int64_t m_position = 0;
};

com::TComPtr<streams::IReverseStreamer> MakeReader(std::int32_t blendMs = 100)
{
    // Static: the song is generated once and shared by every reader made in any benchmark run.
    static auto source = com::MakeComObject<TMemorySource>();
    auto reader = com::CreateInstance<streams::IReverseStreamer>(streams::CLSID_ReverseStreamer);
    com::Check(reader->SetSource(source.Get()));
    streams::TReverseCacheParams params;
    // 0 turns off the blended seam reads, so ReadBackward's two arguments can be compared.
    params.blendTimeMs = blendMs;
    com::Check(reader->SetCacheParams(&params));
    return reader;
}

void ReadForward(benchmark::State& state)
{
    auto reader = MakeReader();
    std::vector<std::uint8_t> buffer(kReadBytes);
    for (auto _ : state) {
        // One iteration reads the whole song from the start. 105,840,000 / 16,384 gives 6459 full
        // reads, then a short read of 15,744 bytes, which ends the loop.
        std::int64_t position = 0;
        reader->Seek(0, &position);
        std::int64_t got = 0;
        do {
            reader->Read(buffer.data(), kReadBytes, &got);
            benchmark::DoNotOptimize(buffer.data());
        } while (got == kReadBytes);
    }
    // Each iteration counts the whole song, so the reported rate compares directly with
    // ReadBackward's.
    state.SetBytesProcessed(state.iterations() * kFrames * 4);
}

// Argument: blend time in milliseconds (0 leaves out the seam reads).
void ReadBackward(benchmark::State& state)
{
    auto reader = MakeReader(static_cast<std::int32_t>(state.range(0)));
    std::vector<std::uint8_t> buffer(kReadBytes);
    for (auto _ : state) {
        std::int64_t position = 0;
        // Starts at the end of the song and reads backward until a read comes up short.
        reader->Seek(kFrames * 4, &position);
        std::int64_t got = 0;
        do {
            reader->ReadBackward(buffer.data(), kReadBytes, &got);
            benchmark::DoNotOptimize(buffer.data());
        } while (got == kReadBytes);
    }
    state.SetBytesProcessed(state.iterations() * kFrames * 4);
}

BENCHMARK(ReadForward)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// The same reader is measured with a 100 ms blend and with none; each case runs at least 2 s.
BENCHMARK(ReadBackward)->Arg(100)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
