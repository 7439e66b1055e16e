// One fill pass of a deck (20 ms of song through reading, tempo analysis, time stretch and the
// effect chain into the ring), plain and with key lock plus three effects and the equaliser.
// The counter "two_decks_core_share" is the share of one core that two such decks need at real
// time (the fill's CPU time per 20 ms, twice); the device mix is outside the measured time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "deck/PlayerUIObject.h"
#include "effects/EffectDMO.h"
#include "engine/AppSoundDevices.h"
#include "platform/sound/SoundSystem.h"

namespace {

using namespace tornel;
constexpr std::uint32_t kRate = 44100;

// A minute of two detuned tones, written once.
std::string Song()
{
    static std::string path;
    if (!path.empty()) return path;
    char folder[] = "/tmp/tornel-deckbench-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    path = std::string(folder) + "/song.wav";
    static std::string madeFolder = folder;
    std::atexit([] {
        std::remove(path.c_str());
        std::remove(madeFolder.c_str());
    });
    const std::uint32_t frames = 60 * kRate;
    std::vector<std::int16_t> samples(std::size_t(frames) * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        samples[2 * i] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 220 * t) + 6000 * std::sin(2 * M_PI * 331 * t));
        samples[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 221 * t) + 6000 * std::sin(2 * M_PI * 440 * t));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    auto u32 = [&](std::uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [&](std::uint16_t v) { std::fwrite(&v, 2, 1, f); };
    const std::uint32_t data = frames * 4;
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + data);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(data);
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
    return path;
}

void FillPass(benchmark::State& state, bool loaded, bool seek = false)
{
    platform::sound::TClockedOptions options;
    options.rate = kRate;
    options.testClock = true;
    auto system = std::make_shared<platform::sound::TSoundSystem>(platform::sound::MakeNullBackend(options));
    platform::sound::TSoundSystem::SetDefault(system);
    engine::SetAppSoundDevices(nullptr);
    {
        deck::TPlayerUIObject deck(0);
        deck.Player().SetExternalTick(true);
        if (!deck.OpenFile(Song())) {
            state.SkipWithError("the song did not open (are the plug-ins built and registered?)");
            return;
        }
        if (loaded) {
            for (const auto& clsid : {effects::CLSID_TornelFlanger, effects::CLSID_TornelEcho, effects::CLSID_TornelReverb}) {
                com::TComPtr<com::IUnknown> dmo;
                effects::CreateEffectDMO(clsid, com::IUnknown::IID, dmo.PutVoid());
                deck.Player().Effects().Add(dmo.Get(), "bench");
            }
            deck.SetBass(0.2f);
            deck.SetTreble(-0.2f);
            deck.SetPitchSlider(0.5f); // +6 % through the time stretch
        } else {
            deck.ToggleKeyLock();
        }
        deck.PressPlay();
        auto* clock = system->TestClock();
        double seconds = 0;
        std::int64_t passes = 0;
        if (seek) {
            std::int64_t position = 0;
            for (auto _ : state) {
                position = (position + 777777 * 4) % (50LL * kRate * 4);
                deck.Player().SetPosition(position);
            }
            return;
        }
        for (auto _ : state) {
            state.PauseTiming();
            clock->Advance(kRate / 50);
            if (deck.Player().Position() > 50LL * kRate * 4) deck.Player().SetPosition(0);
            state.ResumeTiming();
            // CPU time of this thread: what the pass costs, not how long a loaded machine let it wait.
            timespec start{}, end{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
            deck.Player().TimerTick();
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
            seconds += double(end.tv_sec - start.tv_sec) + (end.tv_nsec - start.tv_nsec) / 1e9;
            ++passes;
        }
        if (passes > 0) state.counters["two_decks_core_share"] = 2 * (seconds / passes) / 0.020;
    }
    engine::SetAppSoundDevices(nullptr);
    platform::sound::TSoundSystem::SetDefault(nullptr);
}

void BM_DeckFillPassPlain(benchmark::State& state) { FillPass(state, false); }
void BM_DeckFillPassKeyLockThreeEffects(benchmark::State& state) { FillPass(state, true); }

// A seek: a fresh ring of 200 ms filled through the whole chain.
void BM_DeckSeekKeyLockThreeEffects(benchmark::State& state) { FillPass(state, true, true); }

BENCHMARK(BM_DeckSeekKeyLockThreeEffects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeckFillPassPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeckFillPassKeyLockThreeEffects)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
