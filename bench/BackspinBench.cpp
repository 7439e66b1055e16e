// Reading a ten-minute song through the reverse reader, forward and backward, in player-sized
// reads. Backward reading should come close to forward reading: the ratio of the two rates is
// what to watch.

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/com/ComCreate.h"
#include "streams/StreamerInterfaces.h"
#include "tests/plugins/backspin/FrameSource.h"

namespace {

using namespace tornel;

constexpr std::int64_t kFrames = 10LL * 60 * 44100; // ten minutes, 16-bit stereo
constexpr std::int64_t kReadBytes = 4096 * 4;       // about 93 ms of audio per read

com::TComPtr<streams::IReverseStreamer> MakeReader()
{
    auto source = com::MakeComObject<test::TFrameSource>(kFrames);
    auto reader = com::CreateInstance<streams::IReverseStreamer>(streams::CLSID_ReverseStreamer);
    com::Check(reader->SetSource(source.Get()));
    return reader;
}

void ReadForward(benchmark::State& state)
{
    auto reader = MakeReader();
    std::vector<std::uint8_t> buffer(kReadBytes);
    for (auto _ : state) {
        std::int64_t position = 0;
        reader->Seek(0, &position);
        std::int64_t got = 0;
        do {
            reader->Read(buffer.data(), kReadBytes, &got);
            benchmark::DoNotOptimize(buffer.data());
        } while (got == kReadBytes);
    }
    state.SetBytesProcessed(state.iterations() * kFrames * 4);
}

void ReadBackward(benchmark::State& state)
{
    auto reader = MakeReader();
    std::vector<std::uint8_t> buffer(kReadBytes);
    for (auto _ : state) {
        std::int64_t position = 0;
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
BENCHMARK(ReadBackward)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
