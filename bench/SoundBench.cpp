// The device mix and the timer: the cost of mixing buffers (per buffer per second of audio, at
// 48 kHz, straight and resampled) and the periodic timer's wake-up jitter.
//
//   build-*/bin/bench_sound
// "ms_per_buffer_per_s" is the CPU time one buffer costs for one second of audio;
// "core_percent" the share of one core that the whole mix takes in real time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include <thread>

#include "engine/MMTimer.h"
#include "platform/com/ComPtr.h"
#include "platform/formats/WaveFormats.h"
#include "platform/sound/SoundSystem.h"

namespace {

using namespace tornel;
using namespace tornel::platform::sound;

// Rate of the device, its buffers and the test clock.
constexpr std::uint32_t kRate = 48000;

// range(0) is the number of playing buffers, range(1) their playback rate in percent of kRate.
void DeviceMix(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    // 106 percent gives lround(48000 * 1.06) = 50880 Hz, so the mix must resample; 100 leaves
    // 48000.
    const double ratio = state.range(1) / 100.0;
    TClockedOptions options;
    options.rate = kRate;
    // The test clock lets the benchmark advance audio time by hand rather than wait in real time.
    options.testClock = true;
    TSoundSystem system(MakeNullBackend(options));
    com::TComPtr<IDirectSound8> device;
    system.Create(nullptr, device.Put());
    WAVEFORMATEX format{};
    engine::FillPcmFormat(kRate, 16, 2, format);
    DSBUFFERDESC desc;
    desc.dwBufferBytes = kRate * 4 * 20; // 20 s: every frame fresh for the whole run
    desc.lpwfxFormat = &format;
    std::vector<com::TComPtr<IDirectSoundBuffer>> buffers(count);
    for (auto& buffer : buffers) {
        device->CreateSoundBuffer(&desc, buffer.Put(), nullptr);
        void *p1 = nullptr, *p2 = nullptr;
        std::uint32_t n1 = 0, n2 = 0;
        // The whole buffer is locked and filled through the first region, n1 bytes taken as n1 / 2
        // 16-bit samples.
        buffer->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER);
        auto* s = static_cast<std::int16_t*>(p1);
        for (std::uint32_t i = 0; i < n1 / 2; ++i) s[i] = static_cast<std::int16_t>(8000 * std::sin(i * 0.01));
        buffer->Unlock(p1, n1, p2, n2);
        buffer->SetFrequency(static_cast<std::uint32_t>(std::lround(kRate * ratio)));
        buffer->Play(0, 0, DSBPLAY_LOOPING);
    }
    TTestClock& clock = *system.TestClock();
    // The mix runs in blocks of 480 frames, 10 ms at 48 kHz, so one Advance of kRate frames covers
    // 100 blocks.
    clock.SetBlockFrames(480);
    double cpuSeconds = 0.0;
    for (auto _ : state) {
        timespec a{}, b{};
        // CPU time of this thread around Advance, so waiting elsewhere does not count.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        clock.Advance(kRate); // one second of audio
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        cpuSeconds += double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9;
    }
    // Mean CPU seconds per second of audio: 0.02 s with 8 buffers gives ms_per_buffer_per_s 2.5
    // and core_percent 2.
    const double perSecond = cpuSeconds / static_cast<double>(state.iterations());
    state.counters["ms_per_buffer_per_s"] = perSecond * 1000.0 / count;
    state.counters["core_percent"] = perSecond * 100.0;
}
BENCHMARK(DeviceMix)
    ->ArgsProduct({{2, 8, 32}, {100, 106}})
    ->ArgNames({"buffers", "ratio%"})
    ->Unit(benchmark::kMillisecond);

// Measures how far each interval of a 20 ms timer strays from 20 ms.
void TimerJitter(benchmark::State& state)
{
    for (auto _ : state) {
        engine::TMMTimer timer(20, engine::TThreadPriority::AboveNormal);
        std::vector<double> wakes;
        wakes.reserve(200);
        auto last = std::chrono::steady_clock::now();
        timer.SetOnTimer([&] {
            const auto now = std::chrono::steady_clock::now();
            wakes.push_back(std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        });
        // last is reset just before enabling, so the first interval counts from the start of the
        // timer, not from setup.
        last = std::chrono::steady_clock::now();
        timer.SetEnabled(true);
        // 2020 ms leaves room for about 101 ticks.
        std::this_thread::sleep_for(std::chrono::milliseconds(2020));
        timer.SetEnabled(false);
        std::vector<double> jitter;
        // Jitter is the absolute distance from 20 ms: a wake after 21.5 ms counts 1.5.
        for (double w : wakes) jitter.push_back(std::abs(w - 20.0));
        std::sort(jitter.begin(), jitter.end());
        if (!jitter.empty()) {
            state.counters["median_ms"] = jitter[jitter.size() / 2];
            // With 101 values the index is 101 * 99 / 100 = 99.
            state.counters["p99_ms"] = jitter[std::min(jitter.size() - 1, jitter.size() * 99 / 100)];
            state.counters["ticks"] = static_cast<double>(jitter.size());
        }
    }
}
// One iteration in real time: the sleep dominates, and the counters come from that single pass.
BENCHMARK(TimerJitter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
