// The hardware controller over real deck objects, ticked by hand against a simulated device: the
// library's inputs (the stick and the playlist buttons), the track buttons that act on every
// second press, and the volume knob on an unmuted monitor.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controllers/MediaObject.h"
#include "controllers/VelkorDeckpadController.h"
#include "deck/PlayerObject.h"
#include "deck/PlayersObject.h"
#include "foundation/InterfacedObject.h"
#include "platform/input/SimulatedController.h"
#include "tests/deck/DeckRig.h"

namespace tornel::test {
namespace {

using controllers::TVelkorDeckpadController;
using foundation::NewObject;

struct TMedia final : foundation::TInterfaced<foundation::TInterfacedObject, controllers::IMediaObject>
{
    std::vector<std::string> calls;
    void Prev() override { calls.push_back("Prev"); }
    void Next() override { calls.push_back("Next"); }
    void ToPlayList1() override { calls.push_back("ToPlayList1"); }
    void ToPlayList2() override { calls.push_back("ToPlayList2"); }
    // The flag is dropped; only the fact of the call is recorded.
    void SetQueryMode(bool) override { calls.push_back("SetQueryMode"); }
};

// Builds two real decks, a players object over them, and a controller that resolves objects by
// name through the map. All of them share one clock advanced by hand.
struct TControllerRig
{
    TSoundRig sound{4};
    com::TComPtr<deck::TPlayerObject> deck1 = NewObject<deck::TPlayerObject>(0, "Player1");
    com::TComPtr<deck::TPlayerObject> deck2 = NewObject<deck::TPlayerObject>(1, "Player2");
    com::TComPtr<deck::TPlayersObject> players =
        NewObject<deck::TPlayersObject>(deck1->Deck(), deck2->Deck());
    com::TComPtr<TMedia> media = NewObject<TMedia>();
    // The map the controller's resolver reads. A missing name yields an empty pointer, which is
    // how a test takes the library away.
    std::map<std::string, com::TComPtr<com::IUnknown>> objects;
    std::uint32_t now = 0;
    com::TComPtr<TVelkorDeckpadController> controller;

    TControllerRig(const std::string& pad, bool withMedia)
    {
        // Each object is cast to its interface pointer first and only then held as IUnknown.
        objects["Player1"] = com::TComPtr<com::IUnknown>(static_cast<deck::IPlayerObject*>(deck1.Get()));
        objects["Player2"] = com::TComPtr<com::IUnknown>(static_cast<deck::IPlayerObject*>(deck2.Get()));
        objects["Players"] = com::TComPtr<com::IUnknown>(static_cast<deck::IPlayersObject*>(players.Get()));
        if (withMedia)
            objects["Media"] =
                com::TComPtr<com::IUnknown>(static_cast<controllers::IMediaObject*>(media.Get()));
        // The device, the input events and the controller all read the rig's now, so only RunTo
        // moves time.
        auto clock = [this] { return now; };
        controller = NewObject<TVelkorDeckpadController>(
            deck1->Deck(), deck2->Deck(),
            [this](const std::string& name) {
                const auto it = objects.find(name);
                return it == objects.end() ? com::TComPtr<com::IUnknown>() : it->second;
            },
            std::make_unique<platform::input::TDInputEvents>(
                std::make_unique<platform::input::TSimulatedController>(pad, "pad", "Velkor Deckpad", clock,
                                                                        ""),
                clock, [](const std::string&) {}),
            clock);
    }
    // Ticks every 50 ms from the current time up to and including end. From 0 to 800 that is 17
    // ticks, leaving now at 850.
    void RunTo(std::uint32_t end)
    {
        for (; now <= end; now += 50)
            controller->Tick();
    }
};

TEST(DeckpadController, TheStickAndThePlaylistButtonsReachTheLibrary)
{
    // Axis 0 is held at 255 from 50 to 300, giving three Next calls. It is held at 0 from 350 to
    // 500, giving two Prev calls. Button 27 goes down in the same instant button 26 comes up.
    const std::string pad = "at 50 axis 0 255\nat 300 axis 0 128\nat 350 axis 0 0\nat 500 axis 0 128\n"
                            "at 550 button 26 down\nat 600 button 26 up\nat 600 button 27 down\n";
    TControllerRig rig(pad, true);
    rig.RunTo(800);
    // A stick held beyond its threshold steps every second tick (interval 100 ms) and stops at
    // once when let back.
    EXPECT_EQ(rig.media->calls, (std::vector<std::string>{"Next", "Next", "Next", "Prev", "Prev",
                                                          "ToPlayList1", "ToPlayList2"}));

    TControllerRig without(pad, false);
    without.RunTo(800); // no library: the same inputs do nothing
    // The controller still reports the device as connected; only the library calls have nowhere to
    // go.
    EXPECT_TRUE(without.controller->IsConnected());
}

TEST(DeckpadController, TrackButtonsActOnEverySecondPress)
{
    // Button 11 is pressed three times and button 4 twice. Button 11's third press and button 4's
    // first press fall at the same time.
    TControllerRig rig(
        "at 100 button 11 down\nat 150 button 11 up\nat 200 button 11 down\nat 250 button 11 up\n"
        "at 300 button 11 down\nat 300 button 4 down\nat 350 button 4 up\nat 400 button 4 down\n",
        true);
    std::vector<std::pair<int, int>> steps; // (deck, step)
    for (auto* d : {rig.deck1.Get(), rig.deck2.Get()}) {
        const int n = d == rig.deck1.Get() ? 1 : 2;
        // Replaces each deck's navigate handler, so each step is recorded with the deck's number
        // instead of moving anything.
        d->Deck().SetNavigate([&steps, n](deck::TPlayerUIObject&, std::int32_t step, bool) {
            steps.push_back({n, step});
        });
    }
    rig.RunTo(500);
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 1}, {2, -1}, {1, 1}}));
}

TEST(DeckpadController, TheVolumeKnobTurnsAnUnmutedMonitor)
{
    // Button 20 unmutes deck 1's monitor; the knob then moves the monitor volume, not the main one.
    TControllerRig rig("at 50 button 20 down\nat 100 axis 5 140\nat 150 axis 5 130\n", true);
    // The volumes are captured before any tick, so the checks compare against the starting values.
    deck::TPlayerUIObject& d = rig.deck1->Deck();
    const std::int32_t main = d.MainVolume(), monitor = d.MonitorVolume();
    rig.RunTo(200);
    EXPECT_FALSE(d.MuteMonitor());
    EXPECT_EQ(d.MainVolume(), main);
    // The knob moves from 140 to 130, ten steps down, each worth 1100/255. The result is rounded
    // and kept at zero or above, so a monitor at 50 becomes lround(50 - 43.14) = 7.
    EXPECT_EQ(d.MonitorVolume(), std::max(0, static_cast<int>(std::lround(monitor - 10 * 1100.0 / 255))));
}

} // namespace
} // namespace tornel::test
