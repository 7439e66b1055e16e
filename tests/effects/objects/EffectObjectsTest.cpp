// The effect objects and their presets in the user's settings store.

#include <gtest/gtest.h>

#include "settings/Settings.h"
#include "effects/EffectObject.h"
#include "platform/registry/VRegistry.h"
#include "tests/foundation/TestObjects.h"

namespace tornel::test {
namespace {

using namespace effects;
using foundation::NewObject;
using foundation::test::TFullElement;

// Store returns the user registry; the preset tests read and write it directly to check what the
// effect objects left behind when they were destroyed.
platform::TVRegistry& Store() { return platform::UserRegistry(); }

// The owner name selects the preset key in the store. The first callback appends each (name, on)
// pair the effect reports when it switches, but only if a vector was passed. The second callback
// returns the host engine, and null means the effect has no host.
template <class T> com::TComPtr<T> Make(const std::string& owner, TDMOEngine* host = nullptr,
                                        std::vector<std::pair<std::string, bool>>* switches = nullptr)
{
    return NewObject<T>(
        owner,
        [switches](const std::string& name, bool on) {
            if (switches) switches->emplace_back(name, on);
        },
        [host] { return host; });
}

// Binding fills the test element's callbacks (position, index, command, switch) for the named
// control. A refused name fails the test and the failure names the control.
com::TComPtr<TFullElement> BindTo(TEffectObject& effect, const std::string& name)
{
    auto e = NewObject<TFullElement>();
    EXPECT_TRUE(effect.Bind(name, e->AsUnknown())) << name;
    return e;
}

TEST(EffectObjects, NamesAndKinds)
{
    // The owner "Names" and the two empty callbacks give effects with no host and no switch
    // recording. The list must hold the eight effects in this fixed order, each with a DMO.
    const auto list = NewEffectObjects("Names", {}, {});
    std::vector<std::string> names;
    for (const auto& e : list) {
        names.push_back(e->Name());
        EXPECT_TRUE(e->HasDMO()) << e->Name();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Gargle", "Flanger", "GraphicEq", "Reverb", "Echo", "Distortion",
                                                "Compressor", "Chorus"}));
    // Each row gives an index into the list, the slider controls that must get a position callback
    // and the state controls that must get an index getter and a command; for GraphicEq only a few
    // bands (Gain, Gain1, Gain16, Gain99) are tried.
    const struct
    {
        std::size_t effect;
        std::vector<std::string> sliders, states;
    } table[] = {
        {0, {"Rate"}, {"Shape"}},
        {1, {"WetDry", "Depth", "Feedback", "Frequency", "Delay"}, {"Waveform", "Phase"}},
        {2, {"Gain", "Gain1", "Gain16", "Gain99"}, {}},
        {3, {"InGain", "ReverbMix", "ReverbTime", "HFRatio"}, {}},
        {4, {"WetDry", "Feedback", "LeftDelay", "RightDelay"}, {"PanDelay"}},
        {5, {"Gain", "Edge", "EqCenter", "EqBandwidth", "LowPass"}, {}},
        {6, {"Gain", "Attack", "Release", "Threshold", "Ratio", "PreDelay"}, {}},
        {7, {"WetDry", "Depth", "Feedback", "Frequency", "Delay"}, {"Waveform", "Phase"}},
    };
    for (const auto& row : table) {
        TEffectObject& effect = *list[row.effect];
        for (const auto& name : row.sliders) EXPECT_TRUE(BindTo(effect, name)->positionChange) << name;
        for (const auto& name : row.states) {
            auto e = BindTo(effect, name);
            EXPECT_TRUE(e->indexGetter && e->command) << name;
        }
        // Every effect also has Enabled, with a command and a switch getter, and Preset, with a
        // command; any other name such as "Bogus" is refused.
        auto enabled = BindTo(effect, "Enabled");
        EXPECT_TRUE(enabled->command && enabled->switchGetter);
        EXPECT_TRUE(BindTo(effect, "Preset")->command);
        auto other = NewObject<TFullElement>();
        EXPECT_FALSE(effect.Bind("Bogus", other->AsUnknown()));
    }
}

TEST(EffectObjects, GargleRateIsLogarithmicAndPhaseCyclesInFive)
{
    auto gargle = Make<TGargleObject>("Sliders");
    auto rate = BindTo(*gargle, "Rate");
    // The Rate slider position is the base-ten logarithm of the rate in Hz: 2 gives 100 Hz, 3
    // gives 1000 Hz, 0 gives 1 Hz. Reading the position back gives the same value.
    for (auto [x, hz] : {std::pair{2.0, 100.0f}, {3.0, 1000.0f}, {0.0, 1.0f}}) {
        double v = x;
        rate->positionChange(v);
        EXPECT_EQ(gargle->Params()[gargle::Rate], hz) << x;
        EXPECT_NEAR(rate->positionGetter(), x, 1e-9);
    }
    auto flanger = Make<TFlangerObject>("Sliders");
    auto phase = BindTo(*flanger, "Phase");
    // The observer records property notices, so each Phase press must send "Phase" exactly once;
    // it is detached at the end of the test.
    auto observer = NewObject<foundation::test::TRecordingObserver>("o");
    flanger->Attach(foundation::kPropertyCode, observer->AsObserver());
    const std::int32_t start = phase->indexGetter();
    std::vector<std::int32_t> seen;
    // Five presses give five distinct indices and the fifth matches the start, so Phase cycles
    // through exactly five values.
    for (int i = 0; i < 5; ++i) {
        phase->command();
        seen.push_back(phase->indexGetter());
    }
    EXPECT_EQ(seen.back(), start) << "five presses come round";
    EXPECT_EQ(std::set<std::int32_t>(seen.begin(), seen.end()).size(), 5u);
    EXPECT_EQ(std::count(observer->properties.begin(), observer->properties.end(), "Phase"), 5);
    flanger->DetachAll(observer->AsObserver());
}

TEST(EffectObjects, SwitchingUsesTheHostAndDestructionSwitchesOff)
{
    std::vector<std::pair<std::string, bool>> switches;
    {
        // With no host, Toggle still sets the enabled flag, but nothing is inserted and the switch
        // callback is never called.
        auto effect = Make<TEchoObject>("NoHost", nullptr, &switches);
        effect->Toggle();
        EXPECT_TRUE(effect->IsEnabled()) << "the flag is set without a host";
        EXPECT_TRUE(switches.empty()) << "but nothing was inserted";
    }
    TDMOEngine host;
    {
        // With a host, the Enabled command inserts the effect into the host. Leaving the scope
        // destroys the effect, which removes it again and reports "off".
        auto effect = Make<TEchoObject>("Host", &host, &switches);
        auto enabled = BindTo(*effect, "Enabled");
        enabled->command();
        EXPECT_TRUE(enabled->switchGetter());
        EXPECT_EQ(host.Count(), 1u);
    }
    EXPECT_EQ(host.Count(), 0u) << "a destroyed effect leaves the host";
    // Only the hosted echo is recorded, first switching on and then off.
    EXPECT_EQ(switches, (std::vector<std::pair<std::string, bool>>{{"Echo", true}, {"Echo", false}}));
}

TEST(EffectObjects, LastUsedComesBackAtTheNextStart)
{
    {
        // Destroying a changed effect stores its values as Last Used under its owner, so the next
        // object for "Restart" starts with Depth 77 and Last Used as its current preset.
        auto flanger = Make<TFlangerObject>("Restart");
        flanger->SetParam(modulation::Depth, 77);
    }
    auto again = Make<TFlangerObject>("Restart");
    EXPECT_EQ(again->Params()[modulation::Depth], 77);
    ASSERT_TRUE(again->Presets());
    EXPECT_EQ(again->Presets()->PresetName(again->Presets()->Current()), kLastUsedPreset);
}

// Two programs share the settings: one that changed nothing writes nothing at its end, so it
// never puts back values the other changed meanwhile.
TEST(EffectObjects, AnUntouchedEffectLeavesTheStoredPresetAlone)
{
    const std::string key = settings::EffectPresetKey("Shared", "Flanger");
    // first is created before second changes Depth to 33. When first is released untouched, the
    // stored bytes must stay as second left them, and a new object still reads 33.
    auto first = Make<TFlangerObject>("Shared");
    {
        auto second = Make<TFlangerObject>("Shared");
        second->SetParam(modulation::Depth, 33);
    }
    const auto saved = Store().ReadBinary(key + "\\" + kLastUsedPreset);
    ASSERT_TRUE(saved.has_value());
    first.Reset();
    EXPECT_EQ(Store().ReadBinary(key + "\\" + kLastUsedPreset), saved);
    EXPECT_EQ(Make<TFlangerObject>("Shared")->Params()[modulation::Depth], 33);
}

TEST(EffectObjects, AMalformedStoredPresetIsIgnoredAndKept)
{
    const std::string key = settings::EffectPresetKey("Damaged", "Flanger");
    // These ten bytes do not load as a flanger preset. The "Clean" owner supplies the default
    // values to compare against.
    const std::vector<std::uint8_t> damaged(10, 0xFF);
    ASSERT_TRUE(Store().WriteBinary(key + "\\" + kLastUsedPreset, damaged));
    std::vector<float> defaults;
    {
        auto clean = Make<TFlangerObject>("Clean");
        defaults = clean->Params();
    }
    {
        // An effect that loaded nothing and changed nothing writes nothing, so the damaged bytes
        // survive its destruction.
        auto flanger = Make<TFlangerObject>("Damaged");
        EXPECT_EQ(flanger->Params(), defaults) << "the defaults stay";
    }
    EXPECT_EQ(Store().ReadBinary(key + "\\" + kLastUsedPreset), damaged) << "the user's stored preset is not overwritten";
    {
        // Once a value is changed, destruction overwrites the damaged entry, and the next start
        // loads Depth 12.
        auto flanger = Make<TFlangerObject>("Damaged");
        flanger->SetParam(modulation::Depth, 12); // the user changes it: now it is saved
    }
    EXPECT_NE(Store().ReadBinary(key + "\\" + kLastUsedPreset), damaged);
    auto flanger = Make<TFlangerObject>("Damaged");
    EXPECT_EQ(flanger->Params()[modulation::Depth], 12);
}

TEST(EffectObjects, GraphicEqualiserPresetRoundTripsItsSixtyFourBytes)
{
    // Gain3 is moved by its slider and parameter 15 is set directly, and the saved preset "Mine"
    // must take 64 bytes.
    auto eq = Make<TGraphicEqObject>("Eq");
    auto band3 = BindTo(*eq, "Gain3");
    double v = -7.5;
    band3->positionChange(v);
    eq->SetParam(15, 4.25f);
    TRegPresets& presets = *eq->Presets();
    presets.SaveAs("Mine");
    const auto bytes = Store().ReadBinary(settings::EffectPresetKey("Eq", "GraphicEq") + "\\Mine");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), 64u);
    // LoadDefaults changes only the values, so Refresh is needed before the slider shows the new
    // position. LoadByName finds "Mine" when given "mine".
    presets.LoadDefaults();
    eq->Refresh();
    EXPECT_EQ(band3->positionGetter(), 0);
    EXPECT_TRUE(presets.LoadByName("mine")) << "names are found in any letter case";
    eq->Refresh();
    EXPECT_EQ(band3->positionGetter(), -7.5);
    EXPECT_EQ(eq->Params()[15], 4.25f);
}

// While it lives, the rig replaces the preset menu dialogs. The menu hook records the items and
// the checked number and returns answer. The confirm hook returns yes. The name hook records the
// proposal, runs the validator on name and returns name, where nullopt means cancelled. The
// destructor clears the hooks so that later tests see none.
struct TMenuRig
{
    std::vector<std::string> shown;
    std::int32_t checked = -1;
    std::int32_t answer = 0;
    bool yes = true;
    std::optional<std::string> name;
    std::string proposal;
    bool validated = false;
    TMenuRig()
    {
        SetPresetMenuUI({[this](const std::vector<std::string>& items, std::int32_t c) {
                             shown = items;
                             checked = c;
                             return answer;
                         },
                         [this](const std::string&) { return yes; },
                         [this](const std::string& p, std::function<bool(const std::string&)> valid) {
                             proposal = p;
                             validated = name && valid(*name);
                             return name;
                         }});
    }
    ~TMenuRig() { SetPresetMenuUI({}); }
};

TEST(EffectObjects, ThePresetMenu)
{
    TMenuRig ui;
    auto reverb = Make<TReverbObject>("Menu");
    TRegPresets& presets = *reverb->Presets();
    // With no stored presets the menu holds only Default Values and New..., and the proposed name
    // is Preset_1.
    EXPECT_EQ(presets.MenuItems(), (std::vector<std::string>{"Default Values", "New..."}));
    EXPECT_EQ(presets.PresetName(-1), "Preset_1");

    // "New..." with a name the check refuses saves nothing; with a good one it saves.
    auto preset = BindTo(*reverb, "Preset");
    // Answers are 1-based and skip the "-" separator: here 1 is Default Values and 2 is New....
    // "bad-name" fails the check, so nothing is saved.
    ui.answer = 2;
    ui.name = "bad-name";
    preset->command();
    EXPECT_EQ(ui.proposal, "Preset_1");
    EXPECT_EQ(presets.Count(), 0);
    ui.name = "A";
    reverb->SetParam(reverb::ReverbMix, -20);
    preset->command();
    EXPECT_TRUE(ui.validated);
    ASSERT_EQ(presets.Count(), 1);
    EXPECT_EQ(presets.Current(), 0);

    // Menu with a current preset: numbered, the current one checked.
    ui.answer = 0;
    // Answer 0 only shows the menu and chooses nothing. The numbering is A=1, Default Values=2,
    // Delete=3, Save...=4, New...=5.
    preset->command();
    EXPECT_EQ(ui.shown, (std::vector<std::string>{"A", "-", "Default Values", "Delete", "Save...", "New..."}));
    EXPECT_EQ(ui.checked, 1);

    // Choosing "Default Values" then "A" brings the parameters back.
    ui.answer = 2;
    preset->command();
    EXPECT_NE(reverb->Params()[reverb::ReverbMix], -20);
    ui.answer = 1;
    preset->command();
    EXPECT_EQ(reverb->Params()[reverb::ReverbMix], -20);

    // "Save..." overwrites the current preset after asking; "Delete" deletes it after asking.
    reverb->SetParam(reverb::ReverbMix, -30);
    // Save... asks first and then overwrites A with -30, so the count stays 1 and reloading A
    // gives -30.
    ui.answer = 4;
    preset->command();
    EXPECT_EQ(presets.Count(), 1);
    presets.LoadDefaults();
    presets.LoadByName("A");
    reverb->Refresh();
    EXPECT_EQ(reverb->Params()[reverb::ReverbMix], -30);
    ui.yes = false;
    // Delete asks first; a "no" keeps the preset, and a "yes" removes it and leaves no current
    // preset.
    ui.answer = 3;
    preset->command();
    EXPECT_EQ(presets.Count(), 1) << "no: nothing deleted";
    ui.yes = true;
    preset->command();
    EXPECT_EQ(presets.Count(), 0);
    EXPECT_EQ(presets.Current(), -1) << "nothing checked after a delete";
}

TEST(EffectObjects, MenuOrderAndProposalFollowTheStore)
{
    TMenuRig ui;
    {
        // The first echo stores A. The second changes a value, so Last Used is written when it is
        // destroyed.
        auto echo = Make<TEchoObject>("Order");
        echo->Presets()->SaveAs("A");
    }
    {
        auto echo = Make<TEchoObject>("Order");
        echo->SetParam(0, echo->Params()[0] + 1); // a change: "Last Used" is written at its end
    }
    auto echo = Make<TEchoObject>("Order");
    TRegPresets& presets = *echo->Presets();
    // With nothing selected, Delete and Save... are left out of the menu, and the stored presets
    // are listed in store order.
    presets.Select(-1);
    EXPECT_EQ(presets.MenuItems(), (std::vector<std::string>{"A", "Last Used", "-", "Default Values", "New..."}));
    // With 2 presets stored the proposal is Preset_3, just as 0 stored gave Preset_1.
    EXPECT_EQ(presets.PresetName(presets.Count()), "Preset_3");
}

TEST(EffectObjects, PresetNamesAreChecked)
{
    auto chorus = Make<TChorusObject>("Check");
    // Letters, digits, spaces and underscores are accepted. A hyphen, a dot, a backslash or an
    // empty name is refused, and so is "my preset_1", which matches the saved "My Preset_1" apart
    // from letter case.
    chorus->Presets()->SaveAs("My Preset_1");
    const struct
    {
        std::string name;
        bool valid;
    } cases[] = {{"Loud 2", true}, {"under_score", true}, {"A", true},           {"with-hyphen", false},
                 {"", false},       {"my preset_1", false}, {"dot.name", false}, {"back\\slash", false}};
    for (const auto& c : cases) EXPECT_EQ(chorus->Presets()->IsValidName(c.name), c.valid) << c.name;
}

TEST(EffectObjects, MoreThanTwoHundredFiftyFivePresetsAreAllReachable)
{
    TMenuRig ui;
    auto compressor = Make<TCompressorObject>("Many");
    TRegPresets& presets = *compressor->Presets();
    // Ratio is 1 + i % 90, which stays between 1 and 90, so a loaded preset can never show the 100
    // set below.
    for (int i = 1; i <= 300; ++i) {
        compressor->SetParam(compressor::Ratio, static_cast<float>(1 + i % 90));
        presets.SaveAs("P" + std::to_string(i));
    }
    ASSERT_EQ(presets.Count(), 300);
    const std::int32_t number = 290;
    const std::string name = presets.PresetName(number - 1);
    compressor->SetParam(compressor::Ratio, 100);
    // Menu number 290 must load the preset at index 289, which shows that numbers past 255 are not
    // cut off; reopening the menu then shows 290 checked.
    ui.answer = number;
    BindTo(*compressor, "Preset")->command();
    EXPECT_EQ(presets.Current(), number - 1);
    EXPECT_EQ(presets.PresetName(presets.Current()), name);
    EXPECT_NE(compressor->Params()[compressor::Ratio], 100);
    ui.answer = 0;
    BindTo(*compressor, "Preset")->command();
    EXPECT_EQ(ui.checked, number);
}

} // namespace
} // namespace tornel::test
