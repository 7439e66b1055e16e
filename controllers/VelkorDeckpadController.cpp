/*
 * Drives the deck controller from its state block. Each Tick measures both jog controllers,
 * flushes pending LED changes and reads the block. When a read succeeds, ProcessChanges compares
 * the block with the previous one, so only changed axes and buttons reach AxisAction and
 * ButtonAction. These call the decks, or objects looked up by name through the finder at each use.
 * DeckChanged sets LEDs from deck notifications; they reach the device at the next tick's Flush.
 * m_previous is replaced only after all comparisons, because the jog wheels take their steps from
 * it.
 */
#include "controllers/VelkorDeckpadController.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "settings/Settings.h"
#include "deck/PlayerObject.h"
#include "deck/PlayerUIObject.h"
#include "deck/PlayersObject.h"
#include "deck/PlayersUIObject.h"
#include "foundation/NotifyInterfaces.h"
#include "recording/Microphone.h"

namespace tornel::controllers {

using deck::TButtonMode;
using deck::TPlayerUIObject;
using platform::input::AxisValue;
using platform::input::ButtonByte;
using platform::input::kButtonDown;

namespace {

// These names serve both to find each deck's numbered buttons and to match deckName in
// DeckChanged.
constexpr const char* kDeckNames[2] = {"Player1", "Player2"};
// The buttons whose single presses the state block reports (28 and 29 are unused).
constexpr std::int32_t kActiveButtons = 28;
// The two mode buttons together make the microphone-mode chord; the two monitor buttons make the
// control-bit chord.
constexpr std::int32_t kModeButton1 = 6, kModeButton2 = 0;
constexpr std::int32_t kMonitorButton1 = 20, kMonitorButton2 = 24;

} // namespace

TVelkorDeckpadController::TVelkorDeckpadController(TPlayerUIObject& deck1, TPlayerUIObject& deck2,
                                                   TObjectFinder finder,
                                                   std::unique_ptr<platform::input::TDInputEvents> device,
                                                   std::function<std::uint32_t()> clock)
    : m_deck1(deck1), m_deck2(deck2), m_finder(std::move(finder)), m_comm(std::move(device)),
      m_stick(settings::StickInterval(), settings::StickSensibility()), m_jogTarget1(deck1),
      m_jogTarget2(deck2), m_jog1(m_jogTarget1, clock), m_jog2(m_jogTarget2, clock)
{
    // Without a device, Open fails but the LEDs are still set in the word, which is written once
    // the device is reopened.
    m_comm.Open();
    m_comm.SetLed(kDeck1Leds.modeFx, kLedOn);
    m_comm.SetLed(kDeck2Leds.modeFx, kLedOn);
    m_comm.Flush();
}

TVelkorDeckpadController::~TVelkorDeckpadController() = default;

template <class I> com::TComPtr<I> TVelkorDeckpadController::Find(const std::string& name)
{
    // With no finder, every lookup is empty, so inputs that act on named objects do nothing.
    if (!m_finder) return {};
    com::TComPtr<com::IUnknown> object = m_finder(name);
    return foundation::QueryAs<I>(object.Get());
}

std::int32_t TVelkorDeckpadController::CircularDifference(std::int32_t p, std::int32_t c)
{
    // Examples: p = 250, c = 5 gives -245, then +11; p = 5, c = 250 gives -11; a difference of
    // exactly ±128 stays.
    std::int32_t d = c - p;
    while (d > 128)
        d -= 256;
    while (d < -128)
        d += 256;
    return d;
}

void TVelkorDeckpadController::Update(std::int32_t code, foundation::INotifier*, void*)
{
    // Other notification codes are ignored.
    if (code == foundation::kTickCode) Tick();
}

void TVelkorDeckpadController::Tick()
{
    m_jog1.Measure();
    m_jog2.Measure();
    m_comm.Flush();
    // After a failed read m_previous is kept, so when the device returns, its block is compared
    // with the last good one.
    if (m_comm.ReadState(m_current)) ProcessChanges();
    // The stick keeps stepping from its held flags even on ticks that read nothing.
    if (const std::int32_t step = m_stick.Tick(); step != 0)
        Media(step > 0 ? &IMediaObject::Next : &IMediaObject::Prev);
}

void TVelkorDeckpadController::ProcessChanges()
{
    for (std::int32_t i = 0; i < platform::input::kAxisCount; ++i) {
        const std::int32_t v = AxisValue(m_current, i);
        if (v != AxisValue(m_previous, i)) AxisAction(i, v);
    }
    auto changed = [&](std::int32_t j) { return ButtonByte(m_current, j) != ButtonByte(m_previous, j); };
    auto down = [&](std::int32_t j) { return (ButtonByte(m_current, j) & kButtonDown) != 0; };
    // Buttons 0 to 27: a press and a release each count as a change.
    for (std::int32_t j = 0; j < kActiveButtons; ++j)
        if (changed(j)) ButtonAction(j, down(j));

    // The chord acts only on the tick that completes it: both are down and at least one changed,
    // so holding both does not repeat it. Each single press has already cycled its deck's mode in
    // ButtonAction.
    if ((changed(kModeButton1) || changed(kModeButton2)) && down(kModeButton1) && down(kModeButton2)) {
        m_micMode = !m_micMode;
        // In microphone mode all three mode LEDs of each deck are lit.
        RefreshModeLeds(0);
        RefreshModeLeds(1);
    }
    if ((changed(kMonitorButton1) || changed(kMonitorButton2)) && down(kMonitorButton1) &&
        down(kMonitorButton2)) {
        // Undo the single-button toggles of the chord; the chord flips the device's control bit.
        m_deck1.ToggleMuteMonitor();
        m_deck2.ToggleMuteMonitor();
        m_comm.ToggleControlBit();
    }
    m_previous = m_current;
}

void TVelkorDeckpadController::AxisAction(std::int32_t axis, std::int32_t v)
{
    // Examples: v = 0 gives -0.5, 128 gives 0, 255 gives about 0.496.
    auto eq = [v] { return static_cast<float>(std::clamp((v - 128) / 256.0, -0.5, 0.5)); };
    // Inverted: v = 0 gives 1.0 (128/127, clamped) and 255 gives -1.0.
    auto pitch = [v] { return static_cast<float>(std::clamp((128 - v) / 127.0, -1.0, 1.0)); };
    switch (axis) {
    case 0:
    case 1:
        m_stick.Axis(axis, v);
        break;
    case 2:
        // Axis 2 is deck 2's wheel and axis 3 is deck 1's; each step count comes from the previous
        // block's reading.
        m_jog2.Turn(CircularDifference(AxisValue(m_previous, 2), v));
        break;
    case 3:
        m_jog1.Turn(CircularDifference(AxisValue(m_previous, 3), v));
        break;
    case 4:
        VolumeKnob(m_deck2, m_lastVolume2, v);
        break;
    case 5:
        VolumeKnob(m_deck1, m_lastVolume1, v);
        break;
    case 6:
        m_deck2.SetPitchSlider(pitch());
        break;
    case 7:
        m_deck1.SetPitchSlider(pitch());
        break;
    case 8:
        // Without a "Players" object or its two-deck logic, the crossfader does nothing.
        if (auto players = Find<deck::IPlayersObject>("Players"))
            if (deck::TPlayersUIObject* logic = players->GetTwoDeckLogic()) {
                // Examples: v = 0 gives -100.8, clamped to -100; 255 gives 100.
                double position = std::clamp((v - 128) / 1.27, -100.0, 100.0);
                logic->SetCrossfader(position);
            }
        break;
    case 9:
        m_deck1.SetTreble(eq());
        break;
    case 10:
        m_deck1.SetMedium(eq());
        break;
    case 11:
        m_deck1.SetBass(eq());
        break;
    case 12:
        m_deck2.SetTreble(eq());
        break;
    case 13:
        m_deck2.SetMedium(eq());
        break;
    case 14:
        m_deck2.SetBass(eq());
        break;
    default:
        break;
    }
}

void TVelkorDeckpadController::VolumeKnob(TPlayerUIObject& deck, std::int32_t& last, std::int32_t v)
{
    // The knob is endless: only its movement counts. Its first reading is taken as the base,
    // except a reading of 128, which a device reports before the knob was ever touched.
    const double delta = last < 0 ? 0 : CircularDifference(last, v) * 1100.0 / 255.0;
    // While the untouched knob reports 128, last stays -1; the first other reading, say 200,
    // becomes the base and changes nothing.
    if (!(last < 0 && v == 128)) last = v;
    // One step is 1100/255, about 4.31 percent; ten steps add about 43.1.
    if (delta == 0) return;
    // An unmuted monitor makes the knob set the monitor volume; a muted one makes it set the main
    // volume.
    if (!deck.MuteMonitor()) {
        deck.SetMonitorVolume(
            static_cast<std::int32_t>(std::lround(std::clamp(deck.MonitorVolume() + delta, 0.0, 100.0))));
    } else {
        deck.SetMainVolume(
            static_cast<std::int32_t>(std::lround(std::clamp(deck.MainVolume() + delta, 0.0, 100.0))));
    }
}

void TVelkorDeckpadController::ButtonAction(std::int32_t button, bool pressed)
{
    // A release only ends a pitch bend; every other action happens on press.
    if (!pressed) {
        if (button == 18 || button == 19) m_deck1.BendRelease();
        if (button == 22 || button == 23) m_deck2.BendRelease();
        return;
    }
    switch (button) {
    case 0:
        m_deck2.CycleButtonMode();
        break;
    case 1:
        m_deck2.PressPlay();
        break;
    case 2:
        m_deck2.PressCue();
        break;
    case 4:
        // Toggle slots 0 to 3 belong to buttons 4, 5, 10 and 11.
        Track(0, m_deck2, false);
        break;
    case 5:
        Track(1, m_deck2, true);
        break;
    case 6:
        m_deck1.CycleButtonMode();
        break;
    case 7:
        m_deck1.PressPlay();
        break;
    case 8:
        m_deck1.PressCue();
        break;
    case 10:
        Track(2, m_deck1, false);
        break;
    case 11:
        Track(3, m_deck1, true);
        break;
    case 12:
        Numbered(0, 3);
        break;
    case 13:
        Numbered(0, 2);
        break;
    case 14:
        Numbered(0, 1);
        break;
    case 15:
        Numbered(1, 1);
        break;
    case 16:
        Numbered(1, 2);
        break;
    case 17:
        Numbered(1, 3);
        break;
    case 18:
        m_deck1.BendUp();
        break;
    case 19:
        m_deck1.BendDown();
        break;
    case 20:
        m_deck1.ToggleMuteMonitor();
        break;
    case 21:
        m_deck1.ToggleKeyLock();
        break;
    case 22:
        m_deck2.BendUp();
        break;
    case 23:
        m_deck2.BendDown();
        break;
    case 24:
        m_deck2.ToggleMuteMonitor();
        break;
    case 25:
        m_deck2.ToggleKeyLock();
        break;
    case 26:
        Media(&IMediaObject::ToPlayList1);
        break;
    case 27:
        Media(&IMediaObject::ToPlayList2);
        break;
    default:
        break;
    }
}

void TVelkorDeckpadController::Track(std::int32_t toggle, TPlayerUIObject& deck, bool next)
{
    // The device reports each track press twice: every second one acts.
    bool& bit = m_trackToggles[static_cast<std::size_t>(toggle)];
    const bool wasOff = !bit;
    bit = !bit;
    // The press that turns the bit on acts; the press that turns it off again does nothing.
    if (!wasOff) return;
    if (next)
        deck.Next();
    else
        deck.Previous();
}

void TVelkorDeckpadController::Numbered(std::int32_t deckIndex, std::int32_t n)
{
    // In microphone mode the numbered buttons toggle microphone effects (buttons 12 to 14) or
    // their views (buttons 15 to 17) instead of deck buttons.
    if (m_micMode) {
        if (auto mic = Find<recording::IMicPlayerObject>(recording::kMicObjectName)) {
            if (deckIndex == 0)
                mic->ToggleEffect(n);
            else
                mic->ToggleEffectView(n);
        }
        return;
    }
    // Any n other than 1 or 2 presses the third button.
    if (auto press = Find<deck::I123Press>(kDeckNames[deckIndex])) {
        if (n == 1)
            press->Press1();
        else if (n == 2)
            press->Press2();
        else
            press->Press3();
    }
}

void TVelkorDeckpadController::Media(void (IMediaObject::*action)())
{
    // Without a library object the action does nothing.
    if (auto media = Find<IMediaObject>("Media")) ((*media).*action)();
}

void TVelkorDeckpadController::RefreshModeLeds(std::int32_t deckIndex)
{
    const TDeckLeds& leds = deckIndex == 0 ? kDeck1Leds : kDeck2Leds;
    const TPlayerUIObject& deck = deckIndex == 0 ? m_deck1 : m_deck2;
    const std::pair<std::int32_t, TButtonMode> modes[] = {
        {leds.modeFx, TButtonMode::Fx}, {leds.modeCue, TButtonMode::Cue}, {leds.modeLoop, TButtonMode::Loop}};
    for (const auto& [led, mode] : modes) {
        // Lit when the deck is in this mode or microphone mode is on.
        const std::int32_t want = deck.ButtonMode() == mode || m_micMode ? kLedOn : kLedOff;
        // Only LEDs whose recorded state differs are set.
        if (m_comm.LedState(led) != want) m_comm.SetLed(led, want);
    }
}

void TVelkorDeckpadController::DeckChanged(const std::string& deckName, const std::vector<std::string>& names)
{
    // Names of other decks are ignored.
    const std::int32_t index = deckName == kDeckNames[0] ? 0 : deckName == kDeckNames[1] ? 1 : -1;
    if (index < 0) return;
    const TDeckLeds& leds = index == 0 ? kDeck1Leds : kDeck2Leds;
    TPlayerUIObject& deck = index == 0 ? m_deck1 : m_deck2;
    auto onOff = [](bool on) { return on ? kLedOn : kLedOff; };
    for (const std::string& name : names) {
        if (name == "ViewPlayIndicator" || name == "ViewPauseIndicator") {
            const auto state = deck.Player().State();
            // Off when stopped, on when playing, blinking otherwise; only the play LEDs (6 and 8)
            // have blink bits.
            m_comm.SetLed(leds.play, state == engine::psStopped   ? kLedOff
                                     : state == engine::psPlaying ? kLedOn
                                                                  : kLedBlink);
        } else if (name == "ViewCueIndicator") {
            std::uint8_t cue = 0;
            // A single byte; an absent deck or a failed read gives 0, so the LED goes off.
            ReadDeckValue(deckName, name, 1, &cue);
            m_comm.SetLed(leds.cue, onOff(cue != 0));
        } else if (name == "ViewMuteMonitor") {
            // The monitor LED is lit while the monitor is not muted.
            m_comm.SetLed(leds.monitor, onOff(!deck.MuteMonitor()));
        } else if (name == "ViewBeat") {
            // A pulse: the hardware comm writes it lit once even though it is off again at once.
            m_comm.SetLed(leds.beat, kLedOn);
            m_comm.SetLed(leds.beat, kLedOff);
        } else if (name == "ViewKeyIndicator") {
            m_comm.SetLed(leds.keyLock, onOff(deck.KeyLock()));
        } else if (name == "ViewModeIndicator") {
            RefreshModeLeds(index);
        }
    }
}

void TVelkorDeckpadController::ReadDeckValue(const std::string& deckName, const std::string& valueName,
                                             std::size_t size, void* buffer)
{
    if (!buffer) return;
    auto deck = Find<deck::IPlayerObject>(deckName);
    // The buffer is zeroed whenever the value cannot be read, so callers see 0 rather than
    // leftover bytes.
    if (!deck || !deck->ReadWatched(valueName, buffer, size)) std::memset(buffer, 0, size);
}

} // namespace tornel::controllers
