// Two decks playing in real time (key lock, three effects each, the equaliser) while a third
// thread loads, seeks, loops and changes speed at random: nothing deadlocks and the sound layer
// never plays a frame the decks failed to write in time.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <atomic>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include <unistd.h>

#include "deck/PlayerUIObject.h"
#include "effects/EffectDMO.h"
#include "engine/MainThreadPoster.h"
#include "platform/sound/DeviceMixer.h"
#include "tests/deck/DeckRig.h"
#include "tests/support/StallWatch.h"

namespace tornel::test {
namespace {

using deck::TPlayerUIObject;

constexpr int kOperations = 10000;
// A stall of the machine's own of this length or more (a real-time thread above ours held off
// the processor) can empty the decks' 25 ms lead; what starves until this long after it ended
// is the machine's, not the decks'.
constexpr double kStallMs = 10;
constexpr double kStallWindowMs = 150;

void AddEffects(TPlayerUIObject& deck)
{
    for (const auto& clsid : {effects::CLSID_TornelFlanger, effects::CLSID_TornelEcho, effects::CLSID_TornelReverb}) {
        com::TComPtr<com::IUnknown> dmo;
        ASSERT_GE(effects::CreateEffectDMO(clsid, com::IUnknown::IID, dmo.PutVoid()), 0);
        deck.Player().Effects().Add(dmo.Get(), "stress");
    }
}

TEST(DeckStress, RandomCommandsAgainstTwoPlayingDecks)
{
    // The wav device on its real-time clock.
    platform::sound::TClockedOptions options;
    options.path = (MakeTempFolder("stress") / "out.wav").string();
    options.rate = kRate;
    auto system = std::make_shared<platform::sound::TSoundSystem>(platform::sound::MakeWavBackend(options));
    platform::sound::TSoundSystem::SetDefault(system);
    engine::SetAppSoundDevices(nullptr);

    const std::vector<std::string> songs{WriteSong("a.wav", Sine(440, 8.0)), WriteSong("b.wav", ClickTrack(8.0)),
                                         WriteSong("c.wav", Ramp(3 * kRate))};
    engine::TQueuedPoster poster;
    engine::SetMainThreadPoster(&poster);

    // The third thread stands in for the user-interface thread: it makes the decks, drives them
    // and runs what their timer threads post to it.
    struct TResult
    {
        std::array<std::uint32_t, 2> stormGaps{};
        std::array<std::uint32_t, 2> steadyGaps{};
        std::array<engine::TPlayerState, 2> states{};
    };
    std::atomic<int> progress{0};
    // The disk catches up with what earlier programs wrote before the clock starts: a virtual
    // machine's host writing it out stalls the guest's processors.
    ::sync();
    const std::uint64_t starvedBefore = platform::sound::StarvedFramesTotal();
    TStallWatch watch([] { return platform::sound::StarvedFramesTotal(); });
    auto work = std::async(std::launch::async, [&] {
        TResult result;
        std::array<std::unique_ptr<TPlayerUIObject>, 2> decks;
        for (std::size_t i = 0; i < decks.size(); ++i) {
            decks[i] = std::make_unique<TPlayerUIObject>(static_cast<std::int32_t>(i));
            EXPECT_TRUE(decks[i]->KeyLock());
            AddEffects(*decks[i]);
            EXPECT_TRUE(decks[i]->OpenFile(songs[i]));
            decks[i]->SetPitchSlider(0.5f);
            decks[i]->PressPlay();
            decks[i]->Player().ResetFillGap();
        }
        std::mt19937 random(20261216);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int op = 0; op < kOperations; ++op) {
            progress.store(op);
            TPlayerUIObject& deck = *decks[random() % 2];
            auto& player = deck.Player();
            const std::int64_t size = std::max<std::int64_t>(player.Size(), 4);
            const auto opStart = std::chrono::steady_clock::now();
            timespec cpu0{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
            const unsigned kind = random() % 12;
            const std::uint64_t starved0 = platform::sound::StarvedFramesTotal();
            const int deckIndex = &deck == decks[0].get() ? 0 : 1;
            switch (kind) {
            case 0: player.SetPosition(std::int64_t(random() % std::uint32_t(size))); break;
            case 1: deck.SetPitchSlider(unit(random)); break;
            case 2: {
                const auto start = std::int64_t(random() % std::uint32_t(size));
                player.CueSetAt(0, start);
                player.LoopTo(start + 4 * (1 + std::int64_t(random() % 20000)), 0);
                break;
            }
            case 3: player.SetLooping(false); break;
            case 4: deck.SetJogSpeed(unit(random)); break;
            case 5: deck.SetJogSpeed(0); break;
            case 6: player.SetSpeed(2 * unit(random)); break;
            case 7: deck.Tick(50); break;
            case 8: deck.SetTreble(unit(random) / 2); break;
            case 9:
                if (random() % 25 == 0) deck.OpenFile(songs[random() % songs.size()]);
                break;
            case 10: deck.SetSearchSpeed(random() % 3 == 0 ? unit(random) / 4 : 0); break;
            default:
                if (player.State() != engine::psPlaying) deck.PressPlay();
                break;
            }
            const auto opMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - opStart).count();
            timespec cpu1{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
            const double cpuMs = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
            if (getenv("DECK_STRESS_TRACE") && platform::sound::StarvedFramesTotal() != starved0)
                std::printf("op %d deck %d kind %u: starved %llu during it (%.1f ms)\n", op, deckIndex, kind,
                            (unsigned long long)(platform::sound::StarvedFramesTotal() - starved0), opMs);
            if (getenv("DECK_STRESS_TRACE") && opMs > 20)
                std::printf("op %d kind %u took %.1f ms, cpu %.1f ms; speed %.2f tempo %.2f loop %d %lld-%lld state %d\n", op, kind, opMs, cpuMs,
                            player.Speed(), player.TempoAdjust(), int(player.Looping()), (long long)player.CuePosition(0),
                            (long long)player.LoopEnd(), int(player.State()));
            poster.Drain();
            // A breath now and then, as a hand on the controls leaves.
            if (op % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        for (std::size_t i = 0; i < decks.size(); ++i) {
            result.stormGaps[i] = decks[i]->Player().LongestFillGapMs();
            decks[i]->SetJogSpeed(0);
            decks[i]->SetSearchSpeed(0);
            decks[i]->Player().SetLooping(false);
            decks[i]->Player().SetSpeed(1);
            decks[i]->Player().SetPosition(0);
            if (decks[i]->Player().State() != engine::psPlaying) decks[i]->PressPlay();
            decks[i]->Player().ResetFillGap();
        }
        // Steady play after the storm: the fill passes keep their 20 ms rhythm.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        poster.Drain();
        for (std::size_t i = 0; i < decks.size(); ++i) {
            result.steadyGaps[i] = decks[i]->Player().LongestFillGapMs();
            result.states[i] = decks[i]->Player().State();
        }
        decks = {};
        poster.Drain();
        return result;
    });
    // Sanitizer builds run several times slower: TORNEL_STRESS_SECONDS widens the watchdog. A
    // deadlock shows as an operation count that stops moving.
    const char* limitText = std::getenv("TORNEL_STRESS_SECONDS");
    const int limit = limitText ? std::max(10, std::atoi(limitText)) : 60;
    int lastProgress = -1;
    // One operation standing for 20 s is a deadlock, whatever the build.
    for (int waited = 0; work.wait_for(std::chrono::seconds(20)) != std::future_status::ready; waited += 20) {
        const int now = progress.load();
        if (now == lastProgress || waited + 20 >= limit) {
            ADD_FAILURE() << "deadlock: the command thread stands at operation " << now;
            std::fflush(nullptr);
            std::quick_exit(1);
        }
        lastProgress = now;
    }
    const TResult result = work.get();
    watch.Stop();
    engine::SetMainThreadPoster(nullptr);
    const std::uint64_t starved = platform::sound::StarvedFramesTotal() - starvedBefore;
    // Without real-time priority the watch cannot tell the machine from the decks: all counts.
    const std::uint64_t ours = watch.RealTime() ? watch.UnexcusedRise(kStallMs, kStallWindowMs) : starved;
    const std::string machine = watch.Summary(kStallMs, kStallWindowMs);
    std::printf("%s\n", machine.c_str());
    RecordProperty("starved_frames", static_cast<int>(starved));
    RecordProperty("starved_frames_away_from_stalls", static_cast<int>(ours));
    RecordProperty("machine_worst_stall_ms", static_cast<int>(watch.WorstStallMs()));
    RecordProperty("storm_gap_ms_deck1", static_cast<int>(result.stormGaps[0]));
    RecordProperty("storm_gap_ms_deck2", static_cast<int>(result.stormGaps[1]));
    // An underrun: the output reached frames no fill pass had written. A sanitizer build runs
    // many times slower than the real-time clock it plays against, so there it is only shown.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::printf("underrun under the sanitizer: %llu frames\n", static_cast<unsigned long long>(starved));
#else
    EXPECT_EQ(ours, 0u) << "starved " << starved << " frames in all; longest gaps between fill passes: " << result.stormGaps[0]
                        << " and " << result.stormGaps[1] << " ms; " << machine;
#endif
    for (std::size_t i = 0; i < 2; ++i) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        // The same: there a fill pass can wait behind the instrumented threads for long.
        std::printf("steady gap of deck %zu under the sanitizer: %u ms\n", i + 1, result.steadyGaps[i]);
#else
        EXPECT_LT(result.steadyGaps[i], 150u);
#endif
        EXPECT_EQ(result.states[i], engine::psPlaying);
    }
    engine::SetAppSoundDevices(nullptr);
    platform::sound::TSoundSystem::SetDefault(nullptr);
}

} // namespace
} // namespace tornel::test
