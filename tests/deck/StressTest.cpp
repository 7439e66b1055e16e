// Two decks playing in real time (key lock, three effects each, the equaliser) while a third
// thread loads, seeks, loops and changes speed at random: nothing deadlocks and no fill pass
// comes late enough for the ring to run dry.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <thread>

#include "deck/PlayerUIObject.h"
#include "effects/EffectDMO.h"
#include "tests/deck/DeckRig.h"

namespace tornel::test {
namespace {

using deck::TPlayerUIObject;

constexpr int kOperations = 10000;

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
    std::array<std::unique_ptr<TPlayerUIObject>, 2> decks;
    for (std::size_t i = 0; i < decks.size(); ++i) {
        decks[i] = std::make_unique<TPlayerUIObject>(static_cast<std::int32_t>(i));
        ASSERT_TRUE(decks[i]->KeyLock());
        AddEffects(*decks[i]);
        ASSERT_TRUE(decks[i]->OpenFile(songs[i]));
        decks[i]->SetPitchSlider(0.5f);
        decks[i]->PressPlay();
        decks[i]->Player().ResetFillGap();
    }

    // The third thread stands in for the user-interface thread.
    auto work = std::async(std::launch::async, [&] {
        std::mt19937 random(20261216);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (int op = 0; op < kOperations; ++op) {
            TPlayerUIObject& deck = *decks[random() % 2];
            auto& player = deck.Player();
            const std::int64_t size = std::max<std::int64_t>(player.Size(), 4);
            switch (random() % 12) {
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
            // A breath now and then, as a hand on the controls leaves.
            if (op % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        std::array<std::uint32_t, 2> gaps{};
        for (std::size_t i = 0; i < decks.size(); ++i) gaps[i] = decks[i]->Player().LongestFillGapMs();
        for (auto& deck : decks) {
            deck->SetJogSpeed(0);
            deck->SetSearchSpeed(0);
            if (deck->Player().State() != engine::psPlaying) deck->PressPlay();
            deck->Player().ResetFillGap();
        }
        return gaps;
    });
    if (work.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "deadlock: the command thread did not finish";
        std::quick_exit(1);
    }
    const auto stormGaps = work.get();
    RecordProperty("storm_gap_ms_deck1", static_cast<int>(stormGaps[0]));
    RecordProperty("storm_gap_ms_deck2", static_cast<int>(stormGaps[1]));
    for (std::uint32_t gap : stormGaps) EXPECT_LT(gap, 150u) << "a fill pass came too late during the commands";

    // Steady play after the storm: the fill passes keep their 20 ms rhythm.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    for (auto& deck : decks) {
        EXPECT_EQ(deck->Player().State(), engine::psPlaying);
        // The ring holds 200 ms: a pass later than that lets it run dry.
        EXPECT_LT(deck->Player().LongestFillGapMs(), 150u);
    }
    decks = {};
    engine::SetAppSoundDevices(nullptr);
    platform::sound::TSoundSystem::SetDefault(nullptr);
}

} // namespace
} // namespace tornel::test
