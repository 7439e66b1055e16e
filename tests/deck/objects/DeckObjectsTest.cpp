// The deck objects: their name tables, the change reports of each tick, the display tick and the
// two-deck logic (crossfader levels, sync, beat threshold, beat display).

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "settings/Settings.h"
#include "deck/PlayerObject.h"
#include "deck/PlayersObject.h"
#include "deck/UITimer.h"
#include "engine/MainThreadPoster.h"
#include "foundation/PropertyNotify.h"
#include "tests/deck/DeckRig.h"
#include "tests/foundation/TestObjects.h"

namespace tornel::test {
namespace {

using namespace deck;
using foundation::NewObject;
using foundation::test::TFullElement;
using foundation::test::TRecordingObserver;

// The members are built in declaration order, so both deck objects exist before players takes
// references to their decks. The players object must stay declared after them.
struct TTwoDecks
{
    TSoundRig sound{4};
    com::TComPtr<TPlayerObject> deck1 = NewObject<TPlayerObject>(0, "Player1");
    com::TComPtr<TPlayerObject> deck2 = NewObject<TPlayerObject>(1, "Player2");
    com::TComPtr<TPlayersObject> players = NewObject<TPlayersObject>(deck1->Deck(), deck2->Deck());

    TTwoDecks()
    {
        deck1->Deck().Player().SetExternalTick(true);
        deck2->Deck().Player().SetExternalTick(true);
    }
    void Load(TPlayerObject& deck, const TStereo& song, const std::string& name)
    {
        // An ASSERT inside a void helper returns only from the helper, so a failed load is
        // reported but the calling test runs on.
        ASSERT_TRUE(deck.Deck().OpenFile(WriteSong(name, song)));
    }
};

// Which binding kinds an element was handed.
std::set<std::string> Kinds(const TFullElement& e)
{
    // Each callback the element received adds one kind. Press and release both count as "press",
    // so a row cannot tell which of the two was given.
    std::set<std::string> k;
    if (e.visible) k.insert("visible");
    if (e.command) k.insert("command");
    if (e.switchGetter) k.insert("switch");
    if (e.indexGetter) k.insert("index");
    if (e.altCommand) k.insert("alt");
    if (e.press || e.release) k.insert("press");
    if (e.valueGetter) k.insert("value");
    if (e.positionGetter) k.insert("range");
    if (e.painter) k.insert("paint");
    if (e.beforeChange) k.insert("guard");
    if (e.waveform) k.insert("waveform");
    return k;
}

// One table row: names that must each bind with exactly this set of kinds.
struct TBindCase
{
    std::vector<std::string> names;
    std::set<std::string> kinds;
};

TEST(DeckObjects, EveryNameOfTheDeckTableBindsWithItsKinds)
{
    TTwoDecks rig;
    const std::vector<TBindCase> table = {
        {{"Painter"}, {"paint"}},
        {{"MuteMonitor", "MuteMain", "SingleCont", "ReLoop", "Bop"}, {"press"}},
        {{"PitchBendUp", "PitchBendDown"}, {"press"}},
        {{"ViewMuteMonitor", "ViewMuteMain", "ViewFX123Indicator", "ViewCUE123Indicator", "ViewLOOP123Indicator",
          "ViewBeat", "ViewEffectIndicator", "ViewSingleIndicator", "ViewLoopIndicator", "ViewReloopIndicator",
          "ViewPlayIndicator", "ViewPauseIndicator", "ViewCueIndicator", "ViewElapsedIndicator",
          "ViewRemainIndicator", "ViewAutoBPMIndicator", "ViewKeyIndicator", "ViewLockIndicator",
          "ViewBPMIndicator", "ViewPitchIndicator", "ViewProgramIndicator", "ViewNonStopIndicator",
          "ViewTotalIndicator", "ViewAutoCueIndicator", "ViewAutoBeatIndicator", "ViewAutoSyncIndicator"},
         {"switch"}},
        {{"Treble", "Medium", "Bass", "MainVolume", "MonitorVolume", "ProgressBar"}, {"range"}},
        {{"VolumeNorm"}, {"range", "guard"}},
        {{"SearchWheel"}, {"range", "press"}},
        {{"JogWheel", "ViewTrack", "ViewMinutes", "ViewSeconds", "ViewFrames", "ViewProgressBar", "ViewSearch"},
         {"value"}},
        {{"CommonWheel"}, {"value", "press", "guard"}},
        {{"JogOnOff", "Play", "Cue", "LoopIn", "LoopOut"}, {"switch", "press"}},
        {{"MemoryCue", "Scratch", "PitchEnabled", "Hold", "AutoBPM"}, {"command", "switch"}},
        {{"Flash1", "Flash2", "Flash3", "UseTempo"}, {"switch", "command", "alt"}},
        {{"ViewModeIndicator"}, {"index", "press"}},
        {{"Pitch"}, {"range", "alt", "index"}},
        {{"PitchRange"}, {"command", "index"}},
        {{"BPMDisplay", "Eject", "Previous", "Next", "Next10", "TimeSelect"}, {"command"}},
        {{"BPMTap"}, {"command", "alt"}},
        {{"ViewBPM", "ViewPitch"}, {"visible", "value"}},
    };
    for (const auto& row : table)
        for (const auto& name : row.names) {
            auto e = NewObject<TFullElement>();
            ASSERT_TRUE(rig.deck1->Bind(name, e->AsUnknown())) << name;
            // This compares whole sets, so an extra binding fails as surely as a missing one.
            EXPECT_EQ(Kinds(*e), row.kinds) << name;
        }
    auto e = NewObject<TFullElement>();
    EXPECT_FALSE(rig.deck1->Bind("NoSuchName", e->AsUnknown()));
    // An unknown name is refused, and the element it was offered receives no callbacks.
    EXPECT_TRUE(Kinds(*e).empty()) << "a refused name leaves the element alone";

    // Ranges: the pitch slider runs from 1 at its minimum end to -1 at its maximum end.
    auto pitch = NewObject<TFullElement>();
    rig.deck1->Bind("Pitch", pitch->AsUnknown());
    EXPECT_EQ(pitch->rangeStart, 1);
    EXPECT_EQ(pitch->rangeEnd, -1);
    // The pitch range runs from 1 down to -1, so the slider's minimum end is the fastest. The
    // index reads 12, which the message calls the range percent.
    EXPECT_EQ(pitch->indexGetter(), 12) << "the index is the range percent";
}

// The pads' names: each bank shows (Visible) only while PadMode is on it; a hot cue pad sets,
// lights, and clears with its alternate press (a right click).
TEST(DeckObjects, ThePadsShowTheirBankAndAHotCueClearsWithTheAlternatePress)
{
    TTwoDecks rig;
    // A loaded song gives the hot cue a position to be set at.
    rig.Load(*rig.deck1, Sine(440, 4.0), "pads.wav");
    const std::vector<TBindCase> table = {
        {{"HotCue1", "HotCue8"}, {"press", "switch", "alt", "visible"}},
        {{"BeatLoop1_8", "BeatLoop32", "LoopRoll1_8", "LoopRoll16"}, {"press", "switch", "visible"}},
        {{"BeatJumpForward1", "BeatJumpBack32"}, {"press", "visible"}},
        {{"LoopHalve", "LoopDouble", "HotCueClear3"}, {"press"}},
        {{"Quantize"}, {"command", "switch"}},
        {{"PadMode"}, {"index", "press"}},
        {{"ViewLoopBeats", "ViewPositionMs", "ViewHotCueMs1", "HotCueColour1"}, {"value"}},
    };
    // The map keeps every element alive, so the presses and getters used later are the ones bound
    // here.
    std::map<std::string, com::TComPtr<TFullElement>> bound;
    for (const auto& row : table)
        for (const auto& name : row.names) {
            auto e = NewObject<TFullElement>();
            ASSERT_TRUE(rig.deck1->Bind(name, e->AsUnknown())) << name;
            EXPECT_EQ(Kinds(*e), row.kinds) << name;
            bound[name] = e;
        }
    // These names lie just past each bank, such as a ninth hot cue or a 64-beat roll, and each
    // must be refused.
    for (const char* name : {"HotCue9", "BeatLoop3", "BeatJumpForward2", "LoopRoll64"}) {
        auto e = NewObject<TFullElement>();
        EXPECT_FALSE(rig.deck1->Bind(name, e->AsUnknown())) << name;
    }
    // Four characters, one per bank, each saying whether that bank's first pad is visible.
    auto shown = [&] {
        std::string s;
        for (const char* name : {"HotCue1", "BeatLoop1_8", "LoopRoll1_8", "BeatJumpForward1"})
            s += bound[name]->visible() ? "1" : "0";
        return s;
    };
    // The pattern expected after 0 to 4 presses: the index is i % 4, and the fifth press wraps
    // back to the hot cues, "1000".
    const std::vector<std::string> banks{"1000", "0100", "0010", "0001", "1000"};
    for (std::size_t i = 0; i < banks.size(); ++i) {
        EXPECT_EQ(bound["PadMode"]->indexGetter(), std::int32_t(i % 4));
        EXPECT_EQ(shown(), banks[i]) << "bank " << i;
        bound["PadMode"]->press();
    }
    // Five presses went round to the loops; three more bring the hot cues back.
    for (int i = 0; i < 3; ++i) bound["PadMode"]->press();
    // Five presses plus three more is eight, and 8 % 4 = 0, so the bank is back on the hot cues.
    EXPECT_EQ(bound["PadMode"]->indexGetter(), 0);

    // The position is set to 1.5 s, converted to bytes, so the hot cue can be read back in ms.
    rig.deck1->Deck().Player().SetPosition(rig.deck1->Deck().Player().MsToBytes(false, 1500));
    EXPECT_FALSE(bound["HotCue1"]->switchGetter());
    EXPECT_EQ(bound["ViewHotCueMs1"]->valueGetter(), -1) << "no cue";
    // A press with no cue set records one at the current position, and ViewHotCueMs1 then reads
    // about 1500.
    bound["HotCue1"]->press();
    EXPECT_TRUE(bound["HotCue1"]->switchGetter());
    EXPECT_NEAR(bound["ViewHotCueMs1"]->valueGetter(), 1500, 0.1);
    // The alternate command, called here with an empty name and 0, is the right-click route.
    bound["HotCue1"]->altCommand("", 0);
    EXPECT_FALSE(bound["HotCue1"]->switchGetter()) << "the right click cleared it";
    EXPECT_FALSE(rig.deck1->Deck().Player().CueExists(TPlayerUIObject::kHotCueCue)) << "and its cue point";
}

TEST(DeckObjects, EveryNameOfTheTwoDeckTableBinds)
{
    TTwoDecks rig;
    const std::vector<TBindCase> table = {
        {{"Help", "Config", "About", "SyncPlayer1", "SyncPlayer2"}, {"command"}},
        {{"CrossfaderPosition", "BeatThreshold"}, {"range"}},
        {{"EKGDisplay"}, {"command", "waveform"}},
        {{"SyncLock1", "SyncLock2"}, {"command", "switch"}},
        {{"SyncLeader"}, {"command", "index"}},
        {{"ViewSyncLeader"}, {"index"}},
    };
    for (const auto& row : table)
        for (const auto& name : row.names) {
            auto e = NewObject<TFullElement>();
            // These names bind on the players object, not on a deck.
            ASSERT_TRUE(rig.players->Bind(name, e->AsUnknown())) << name;
            EXPECT_EQ(Kinds(*e), row.kinds) << name;
        }
    auto e = NewObject<TFullElement>();
    // The players object refuses a deck's own names and gives no child named after a deck.
    EXPECT_FALSE(rig.players->Bind("Play", e->AsUnknown()));
    com::TComPtr<foundation::ISkinObject> child;
    EXPECT_FALSE(rig.players->GetChild("Player1", child));
}

// The names reported by the tick after a command are exactly those whose values it changed.
TEST(DeckObjects, TheTickReportsExactlyTheChangedNames)
{
    // The buttons are set before the rig is built, so the decks start with these three.
    settings::SetFxButton(1, "Scratch");
    settings::SetFxButton(2, "Coast");
    settings::SetFxButton(3, "Flanger"); // no such effect here: always off
    TTwoDecks rig;
    auto observer = NewObject<TRecordingObserver>("o");
    // The observer collects every name reported under the property code.
    rig.deck1->Attach(foundation::kPropertyCode, observer->AsObserver());
    // The controller listener hears the deck by the name it was given.
    struct TListener final : foundation::TInterfaced<foundation::TInterfacedObject, controllers::IPlayerController>
    {
        // Each DeckChanged replaces this list, so it always holds the last tick's names.
        std::vector<std::string> heard;
        com::IUnknown* GetController() override { return static_cast<controllers::IPlayerController*>(this); }
        bool IsConnected() override { return true; }
        void DeckChanged(const std::string& deck, const std::vector<std::string>& names) override
        {
            // The listener hears the name given to SetListener ("P1"), not the deck object's name
            // ("Player1").
            EXPECT_EQ(deck, "P1");
            heard = names;
        }
        void ReadDeckValue(const std::string&, const std::string&, std::size_t, void*) override {}
    };
    auto listener = NewObject<TListener>();
    std::vector<std::string>& heard = listener->heard;
    rig.deck1->SetListener(listener.Get(), "P1");
    // The first tick reports every name, so it runs once before any comparison to clear that
    // burst.
    rig.deck1->Tick(0); // the first tick reports everything
    // The helper clears the record, ticks once and checks that the listener heard the same names
    // as the observer. It then drops Painter and Pitch, which every tick reports, so each case
    // compares only what its command changed.
    auto tick = [&] {
        observer->properties.clear();
        rig.deck1->Tick(0);
        std::set<std::string> s(observer->properties.begin(), observer->properties.end());
        EXPECT_EQ(std::set<std::string>(heard.begin(), heard.end()), s) << "the listener hears the same names";
        s.erase("Painter");
        s.erase("Pitch");
        return s;
    };
    EXPECT_EQ(tick(), std::set<std::string>{}) << "a quiet tick reports only Painter and Pitch";
    EXPECT_TRUE(std::count(observer->properties.begin(), observer->properties.end(), "Painter"));
    EXPECT_TRUE(std::count(observer->properties.begin(), observer->properties.end(), "Pitch"));

    TPlayerUIObject& d = rig.deck1->Deck();
    // Each case pairs a command with the exact set of names its next tick must report.
    const std::vector<std::pair<std::function<void()>, std::set<std::string>>> cases = {
        {[&] { d.ToggleTimeMode(); }, {"ViewElapsedIndicator", "ViewRemainIndicator"}},
        {[&] { d.ToggleBpmDisplay(); }, {"ViewBPMIndicator", "ViewPitchIndicator", "ViewBPM", "ViewPitch"}},
        {[&] { d.ToggleMuteMain(); }, {"ViewMuteMain"}},
        {[&] { d.ToggleMemoryCue(); }, {"MemoryCue"}},
        {[&] { d.CycleButtonMode(); },
         {"ViewModeIndicator", "ViewFX123Indicator", "ViewCUE123Indicator", "Flash1"}},
        {[&] { d.ToggleCoast(); }, {"Coast", "ViewFx2"}},
        {[&] { d.CycleButtonMode(); d.CycleButtonMode(); }, // back to FX: Flash1 scratch, Flash2 coast
         {"ViewModeIndicator", "ViewFX123Indicator", "ViewCUE123Indicator", "Flash1", "Flash2"}},
        {[&] { d.ToggleScratch(); }, {"Scratch", "Flash1", "ViewFx1"}},
        {[&] { d.ToggleSingle(); }, {"ViewSingleIndicator"}},
        {[&] { d.ToggleHold(); }, {"Hold"}},
        {[&] { d.SetMainVolume(80); }, {"MainVolume", "VolumeNorm"}},
        {[&] { d.SetTreble(0.25f); }, {"Treble"}},
        {[&] { d.ToggleJogMode(); }, {"JogOnOff"}},
        {[&] {}, {}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].first();
        const auto reported = tick();
        // The check runs both ways: every expected name must be reported, and nothing outside the
        // set may be.
        for (const auto& name : cases[i].second)
            EXPECT_TRUE(reported.count(name)) << "case " << i << " misses " << name;
        for (const auto& name : reported)
            EXPECT_TRUE(cases[i].second.count(name)) << "case " << i << " reports unchanged " << name;
    }
    std::int32_t range = 0;
    // A read of exactly 4 bytes gives Pitch as an int32, the range percent.
    EXPECT_TRUE(rig.deck1->ReadWatched("Pitch", &range, 4));
    EXPECT_EQ(range, 12) << "a 4-byte read of Pitch is the range percent";
    // The observer is detached before the rig goes, so no tick can reach it afterwards.
    rig.deck1->DetachAll(observer->AsObserver());
}

TEST(DeckObjects, TheDeckCarriesItsEffects)
{
    // Button 1 is the flanger and button 2 is coast; ToggleEffect(1) and IsEffectOn(1) below refer
    // to button 1.
    settings::SetFxButton(1, "Flanger");
    settings::SetFxButton(2, "Coast");
    TTwoDecks rig;
    std::vector<std::string> changes;
    // The callback records the name of each effect that changes.
    rig.deck1->SetEffectChanged([&](const std::string& name) { changes.push_back(name); });
    com::TComPtr<foundation::ISkinObject> flanger;
    ASSERT_TRUE(rig.deck1->GetChild("Flanger", flanger));
    // The pointer is reset in the call itself, so a refused lookup cannot leave the flanger found
    // above in it.
    EXPECT_FALSE(rig.deck1->GetChild("Wah", flanger = {}));
    std::vector<std::string> names;
    rig.deck1->GetEffectNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Scratch", "Gargle", "Flanger", "GraphicEq", "Reverb", "Echo",
                                                "Distortion", "Compressor", "Chorus"}));
    // The count of effects already in the chain, taken before any button is pressed, so the
    // changes below are measured against it.
    const std::size_t baseline = rig.deck1->Deck().Player().Effects().Count(); // the deck's own equaliser
    rig.deck1->Deck().ToggleScratch(); // scratch off: no indicator lit yet
    EXPECT_FALSE(rig.deck1->IsEffectOn(1));
    rig.deck1->Press1(); // FX mode: button 1 toggles the flanger
    EXPECT_TRUE(rig.deck1->IsEffectOn(1));
    EXPECT_FALSE(rig.deck1->IsEffectOn(2)) << "coast is off";
    // Switching the flanger on adds exactly one effect to the player's chain, and switching it off
    // takes it out again.
    EXPECT_EQ(rig.deck1->Deck().Player().Effects().Count(), baseline + 1);
    EXPECT_EQ(changes, std::vector<std::string>{"Flanger"});
    rig.deck1->ToggleEffect(1);
    EXPECT_FALSE(rig.deck1->IsEffectOn(1));
    EXPECT_EQ(rig.deck1->Deck().Player().Effects().Count(), baseline);
    rig.deck1->ToggleEffect(1); // left on: the deck switches it off when it goes
}

TEST(DeckObjects, TheJogWheelsSpeedFollowsTheHand)
{
    TTwoDecks rig;
    std::uint32_t now = 5000;
    // The deck reads the time from this variable, so each step below advances it by exactly 50 ms.
    rig.deck1->SetClock([&] { return now; });
    auto jog = NewObject<TFullElement>();
    auto common = NewObject<TFullElement>();
    rig.deck1->Bind("JogWheel", jog->AsUnknown());
    rig.deck1->Bind("CommonWheel", common->AsUnknown());
    auto& d = rig.deck1->Deck();
    // Jog mode is made sure of whatever the deck's default is.
    if (!d.JogMode()) d.ToggleJogMode();
    double p = 0;
    for (int i = 0; i < 4; ++i) {
        now += 50;
        p += 0.2;
        double v = p;
        // The wheel moves forward 0.2 every 50 ms, four times, and the speed must be positive
        // after each step.
        jog->valueChange(v);
        EXPECT_GT(rig.deck1->JogSpeed(), 0);
    }
    // In jog mode the common wheel shows the jog events of this scratch, not a position.
    EXPECT_EQ(d.ScratchTicks(), 4);
    // Four jog events make ScratchTicks 4, and the common wheel shows the same value.
    EXPECT_EQ(common->valueGetter(), 4.0);
    now += 50;
    double back = p - 0.01;
    // Even a small backward step of 0.01 turns the speed negative.
    jog->valueChange(back);
    EXPECT_LT(rig.deck1->JogSpeed(), 0) << "the first reverse movement flips the speed";
    // Left alone, the speed dies away over five measurements.
    for (int i = 0; i < 5; ++i) {
        now += 50;
        // With the wheel left still, the ticks at 50 ms steps bring the speed to exactly 0 within
        // five.
        rig.deck1->Tick(0);
    }
    EXPECT_EQ(rig.deck1->JogSpeed(), 0);
    // Out of jog mode it is the search wheel.
    d.ToggleJogMode();
    double search = 0.2;
    // Once jog mode is off, the common wheel keeps the value set on it.
    common->valueChange(search);
    EXPECT_EQ(common->valueGetter(), 0.2);
}

TEST(DeckObjects, CrossfaderLevelsFollowTheCurve)
{
    TTwoDecks rig;
    auto fader = NewObject<TFullElement>();
    rig.players->Bind("CrossfaderPosition", fader->AsUnknown());
    const struct
    {
        double position;
        int level1, level2;
    } cases[] = {{0, 100, 100}, {40, 60, 100}, {-100, 100, 0}, {100, 0, 100}, {-25, 100, 75}, {250, 0, 100}};
    for (const auto& c : cases) {
        double v = c.position;
        fader->positionChange(v);
        EXPECT_EQ(rig.deck1->Deck().CrossfaderGain(), c.level1) << c.position;
        EXPECT_EQ(rig.deck2->Deck().CrossfaderGain(), c.level2) << c.position;
        // The element reads back the clamped position, not the value it was given.
        EXPECT_EQ(fader->positionGetter(), std::clamp(c.position, -100.0, 100.0));
    }
    // The controller's route and the skin's are one value.
    double v = -30;
    // Setting the fader through Logic shows on the element bound by the skin.
    rig.players->Logic().SetCrossfader(v);
    EXPECT_EQ(fader->positionGetter(), -30);
}

TEST(DeckObjects, SyncMatchesOneDeckToTheOtherAndLeavesTheOtherAlone)
{
    const struct
    {
        double bpmA, bpmB;
        int range;
        float slider;
        double heard; // half or double time where that is the smaller change
    } cases[] = {{120, 126, 0, 5.0f / 12, 126}, {120, 156, 2, 0.6f, 156}, {120, 114, 0, -5.0f / 12, 114},
                 {120, 240, 0, 0.0f, 120},       {160, 82, 0, 2.5f / 12, 164}, {82, 160, 0, float((80.0 / 82 * 100 - 100) / 12), 80}};
    // Every case also runs with deck 2 synced to deck 1, each time with a fresh rig so no earlier
    // sync carries over.
    for (bool syncDeck2 : {false, true})
        for (const auto& c : cases) {
            TTwoDecks rig;
            rig.Load(*rig.deck1, Sine(440, 1.0), "a.wav");
            rig.Load(*rig.deck2, Sine(440, 1.0), "b.wav");
            TPlayerUIObject& a = (syncDeck2 ? rig.deck2 : rig.deck1)->Deck();
            TPlayerUIObject& b = (syncDeck2 ? rig.deck1 : rig.deck2)->Deck();
            // The tempos are set on the analyser directly, without analysing the sine.
            a.Player().Analyser().SetBpm(c.bpmA);
            b.Player().Analyser().SetBpm(c.bpmB);
            auto sync = NewObject<TFullElement>();
            rig.players->Bind(syncDeck2 ? "SyncPlayer2" : "SyncPlayer1", sync->AsUnknown());
            sync->command();
            EXPECT_EQ(a.PitchRange(), c.range) << c.bpmB;
            EXPECT_NEAR(a.PitchSlider(), c.slider, 1e-5) << c.bpmB;
            EXPECT_NEAR(a.BpmDisplay(), c.heard, 0.1) << c.bpmB;
            // The deck synced to is left at slider 0, range 0 and its own tempo.
            EXPECT_EQ(b.PitchSlider(), 0);
            EXPECT_EQ(b.PitchRange(), 0);
            EXPECT_NEAR(b.BpmDisplay(), c.bpmB, 1e-9);
        }
}

TEST(DeckObjects, BeatThresholdIsAtLeastFiveAndFiftyWithoutASong)
{
    TTwoDecks rig;
    auto e = NewObject<TFullElement>();
    rig.players->Bind("BeatThreshold", e->AsUnknown());
    // With no song loaded, the threshold reads 50.
    EXPECT_EQ(e->positionGetter(), 50);
    rig.Load(*rig.deck1, Sine(440, 1.0), "a.wav");
    const std::int32_t deck2Before = rig.deck2->Deck().Player().Analyser().BeatThreshold();
    // A value of 2 is raised to 5, 37.6 rounds to 38, and 100 is kept.
    for (auto [given, stored] : {std::pair{2.0, 5}, {37.6, 38}, {100.0, 100}}) {
        double v = given;
        e->positionChange(v);
        EXPECT_EQ(e->positionGetter(), stored) << given;
    }
    // Only a deck with a song takes the new threshold.
    EXPECT_EQ(rig.deck2->Deck().Player().Analyser().BeatThreshold(), deck2Before) << "a deck without a song keeps its own";
}

TEST(DeckObjects, TheEKGSwitchIsKeptAcrossStarts)
{
    // The setting is persistent, so the test sets it on before building the decks.
    settings::SetEkgEnabled(true);
    {
        TTwoDecks rig;
        EXPECT_TRUE(rig.deck1->Deck().Player().Analyser().EnvelopeEnabled());
        auto ekg = NewObject<TFullElement>();
        rig.players->Bind("EKGDisplay", ekg->AsUnknown());
        // One command switches the envelope off on both decks.
        ekg->command();
        EXPECT_FALSE(rig.deck2->Deck().Player().Analyser().EnvelopeEnabled());
        // The width becomes the envelope length of both decks.
        ekg->width(123);
        EXPECT_EQ(rig.deck1->Deck().Player().Analyser().EnvelopeLength(), 123);
        EXPECT_EQ(rig.deck2->Deck().Player().Analyser().EnvelopeLength(), 123);
    }
    // After the decks are gone, the saved setting is off, and a new rig starts with it off.
    EXPECT_FALSE(settings::EkgEnabled());
    TTwoDecks again;
    EXPECT_FALSE(again.players->Logic().IsEKGEnabled());
    EXPECT_FALSE(again.deck1->Deck().Player().Analyser().EnvelopeEnabled());
    // The setting is put back on for the tests that follow.
    settings::SetEkgEnabled(true);
}

TEST(DeckObjects, TheWatcherReadsOnlyExactSizes)
{
    TStateWatcher w;
    w.BeginTick();
    w.Update("b", true);
    w.Update("f", 2.5);
    // The update to "B" changes the same entry as "b"; no second name is added.
    w.Update("B", false); // names are one whatever their case
    bool b = true;
    double f = 0;
    std::int32_t i = 0;
    // A read succeeds only when the size matches the stored type: 1 byte for a bool, 8 for a
    // double.
    EXPECT_TRUE(w.Read("B", &b, 1));
    EXPECT_FALSE(b);
    EXPECT_TRUE(w.Read("F", &f, 8));
    EXPECT_EQ(f, 2.5);
    // Reading the double with 4 bytes is refused, as is a name never updated.
    EXPECT_FALSE(w.Read("f", &i, 4));
    EXPECT_FALSE(w.Read("missing", &i, 4));
    // Changed names come back once each, in the spelling first given. A second call then finds
    // nothing.
    EXPECT_EQ(w.CollectChanged(), (std::vector<std::string>{"b", "f"}));
    EXPECT_TRUE(w.CollectChanged().empty());
}

// The canvas counts fills and records only each line's first x and its colour; the other
// coordinates are ignored.
struct TCanvas : foundation::ICanvas
{
    std::vector<std::pair<std::int32_t, foundation::TColor>> lines;
    int fills = 0;
    void FillRect(const foundation::TRect&, foundation::TColor) override { ++fills; }
    void Line(std::int32_t x1, std::int32_t, std::int32_t, std::int32_t, foundation::TColor c) override
    {
        lines.emplace_back(x1, c);
    }
};

TEST(DeckObjects, TheBeatDisplaySpansOneSecond)
{
    TTwoDecks rig;
    auto paint = NewObject<TFullElement>();
    rig.deck1->Bind("Painter", paint->AsUnknown());
    TCanvas empty;
    // No song means nothing is painted at all, not even the background.
    paint->painter({0, 0, 200, 20}, empty);
    EXPECT_EQ(empty.fills, 0) << "nothing is drawn without a song";

    rig.Load(*rig.deck1, Sine(440, 3.0), "a.wav");
    engine::TStreamerPlayer& p = rig.deck1->Deck().Player();
    p.SetPosition(p.MsToBytes(false, 1000));
    const std::int64_t at = p.Position();
    // Beats are placed at +250 ms and -400 ms from a position of 1000 ms, and one more at +900 ms.
    p.Analyser().AddBeat(at + p.MsToBytes(false, 250));
    p.Analyser().AddBeat(at - p.MsToBytes(false, 400));
    p.Analyser().AddBeat(at + p.MsToBytes(false, 900)); // outside the second shown
    TCanvas canvas;
    paint->painter({0, 0, 200, 20}, canvas);
    EXPECT_EQ(canvas.fills, 1);
    // 200 px span 1000 ms centred on the position, so x = 100 + 0.2 × offset. The position line is
    // blue at 100, +250 is at 150, -400 is at 20, and +900 would be at 280, off the canvas.
    std::vector<std::pair<std::int32_t, foundation::TColor>> expected = {
        {100, foundation::kColorBlue}, {20, foundation::kColorRed}, {150, foundation::kColorRed}};
    // The first line, the position, stays where it was drawn; only the beat lines after it are
    // sorted.
    std::sort(canvas.lines.begin() + 1, canvas.lines.end());
    EXPECT_EQ(canvas.lines, expected);
}

// A poster that holds ticks until the test lets them through (a busy user-interface thread).
struct THeldPoster : engine::IMainThreadPoster
{
    std::deque<std::pair<engine::TPostedProc, void*>> queue;
    // Posted work is only queued, never run here.
    void Post(engine::TPostedProc proc, void* data) override { queue.emplace_back(proc, data); }
    void RunAll()
    {
        // The queue is drained first in, first out, and work posted while it runs is run in the
        // same call.
        while (!queue.empty()) {
            auto [proc, data] = queue.front();
            queue.pop_front();
            proc(data);
        }
    }
};

TEST(DeckObjects, ABlockedDisplayTickDropsTheEventsInBetween)
{
    THeldPoster poster;
    // The poster is installed for the whole program and removed at the end.
    engine::SetMainThreadPoster(&poster);
    {
        auto timer = NewObject<TUITimer>(false);
        std::vector<std::int32_t> ticks;
        auto observer = NewObject<TRecordingObserver>("o");
        // The data of each tick is an int32 of elapsed ms.
        observer->onUpdate = [&](std::int32_t, void* data) { ticks.push_back(*static_cast<std::int32_t*>(data)); };
        timer->Attach(foundation::kTickCode, observer->AsObserver());
        for (int i = 0; i < 4; ++i) timer->OnTimer(); // 200 ms with the user-interface thread blocked
        // Four timer firings with the queue held leave one posted tick, not four.
        EXPECT_EQ(poster.queue.size(), 1u);
        poster.RunAll();
        timer->OnTimer();
        poster.RunAll();
        // The held tick reports 50 ms, not the 200 ms that passed; the firings in between are
        // dropped.
        EXPECT_EQ(ticks, (std::vector<std::int32_t>{50, 50}));
        timer->Refresh();
        // Refresh delivers a 0 tick at once, without going through the poster.
        EXPECT_EQ(ticks.back(), 0);
        timer->OnTimer(); // posted, then the timer goes before the tick arrives
        timer->DetachAll(observer->AsObserver());
    }
    // The tick posted before the timer went runs after it is gone and must do nothing.
    poster.RunAll(); // the late tick finds no timer and does nothing
    engine::SetMainThreadPoster(nullptr);
}

} // namespace
} // namespace tornel::test
