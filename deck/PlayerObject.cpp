/*
 * Connects one deck's logic, a TPlayerUIObject it owns, to the skin and the hardware controller.
 * Bind matches each named skin element, trying BindPerformance first for quantize, loops, rolls,
 * jumps and hot cues, and ties it to getters and actions on the deck; unmatched names answer
 * false. Tick, run from the display timer's notification, feeds every watched value into the
 * watcher and sends the changed names to the skin's notifier and to the controller listener. Jog
 * wheel positions become a speed averaged over measured windows, and the effect list is built on
 * first use.
 */
#include "deck/PlayerObject.h"

#include <algorithm>
#include <cmath>

#include "settings/Settings.h"
#include "deck/UITimer.h"
#include "effects/EffectObject.h"
#include "engine/MsClock.h"
#include "foundation/Bindings.h"
#include "foundation/PropertyNotify.h"

namespace tornel::deck {

using namespace foundation;

namespace {
// Process-wide hooks shared by every deck; they stay empty until SetDeckEffectFactory or
// SetViewToggle is called, and each use checks for that.
TDeckEffectFactory g_effectFactory;
TViewToggle g_viewToggle;
} // namespace

namespace {

// The beat counts of the pads, as their names end: "1_8" is 1/8 beat.
constexpr std::array<std::pair<const char*, double>, 9> kLoopSizes{
    {{"1_8", 0.125}, {"1_4", 0.25}, {"1_2", 0.5}, {"1", 1}, {"2", 2}, {"4", 4}, {"8", 8}, {"16", 16}, {"32", 32}}};
constexpr std::array<std::pair<const char*, double>, 4> kJumpSizes{{{"1", 1}, {"4", 4}, {"16", 16}, {"32", 32}}};

// The size a name ends with after prefix; false when it names none.
template <std::size_t N>
bool SizeAfter(const std::string& name, const std::string& prefix, const std::array<std::pair<const char*, double>, N>& sizes,
               double& beats)
{
    // Nothing after the prefix means no size; the rest must equal a size's text exactly, so
    // "BeatLoop1" is 1 beat and "BeatLoop16" is 16, never 1.
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string rest = name.substr(prefix.size());
    for (const auto& [text, value] : sizes)
        if (rest == text) return beats = value, true;
    return false;
}

// "HotCue3" -> 3 for prefix "HotCue"; 0 when the name is not one of the eight.
std::int32_t HotCueNumber(const std::string& name, const std::string& prefix)
{
    // Exactly one character must follow the prefix, so "HotCueClear3" does not pass as "HotCue"
    // plus a number and reaches its own branch.
    if (name.size() != prefix.size() + 1 || name.compare(0, prefix.size(), prefix) != 0) return 0;
    const char digit = name.back();
    // Only the digits 1 up to kHotCues count; '0' and any other character give 0, which callers
    // read as no match.
    return digit >= '1' && digit <= '0' + TPlayerUIObject::kHotCues ? digit - '0' : 0;
}

// Loop sizes are compared with a tolerance since LoopBeats may be worked out from a loop's frames.
bool Near(double a, double b) { return std::fabs(a - b) < 1e-9; }

// The pad banks, in pad mode order.
enum TPadBank : std::int32_t
{
    kBankHotCues = 0,
    kBankLoops = 1,
    kBankRolls = 2,
    kBankJumps = 3,
    kBanks = 4
};

// Every name of the pad banks, for the change report when the bank shown changes.
std::vector<std::string> PadNames()
{
    // The names of all four banks in one list, so a bank change reports every pad, shown or
    // hidden.
    std::vector<std::string> names;
    for (std::int32_t n = 1; n <= TPlayerUIObject::kHotCues; ++n) names.push_back("HotCue" + std::to_string(n));
    for (const auto& [text, size] : kLoopSizes) {
        names.push_back(std::string("BeatLoop") + text);
        names.push_back(std::string("LoopRoll") + text);
    }
    for (const auto& [text, size] : kJumpSizes) {
        names.push_back(std::string("BeatJumpForward") + text);
        names.push_back(std::string("BeatJumpBack") + text);
    }
    return names;
}

} // namespace

void SetDeckEffectFactory(TDeckEffectFactory factory) { g_effectFactory = std::move(factory); }
void SetViewToggle(TViewToggle toggle) { g_viewToggle = std::move(toggle); }

TPlayerObject::TPlayerObject(std::int32_t kind, std::string name, TUITimer* timer)
    : m_name(std::move(name)), m_deck(std::make_unique<TPlayerUIObject>(kind)), m_timer(timer),
      m_jogFilter(settings::kJogFilterLength)
{
    // The jog clock starts now, so the first measurement covers the time since construction.
    m_jogTime = Now();
    // Asks the display timer for a refresh whenever the deck reports a busy count above zero.
    m_deck->SetBusyChanged([this](TPlayerUIObject& deck) {
        if (deck.BusyCount() > 0 && m_timer) m_timer->Refresh();
    });
    // Effect toggles the deck logic asks for, such as a numbered button in FX mode, are routed to
    // this deck's effect of that name.
    m_deck->SetEffectToggle([this](TPlayerUIObject&, const std::string& effect) {
        if (TDeckEffect* e = FindEffect(effect); e && e->toggle) e->toggle();
    });
}

TPlayerObject::~TPlayerObject()
{
    // Both callbacks capture this, so they are cleared before the object goes.
    m_deck->SetBusyChanged({});
    m_deck->SetEffectToggle({});
    // The effects switch themselves off while the deck's effect host still stands; nobody is
    // told about it any more (the two-deck object may be gone already).
    m_effectChanged = nullptr;
    m_effects.clear();
}

// A set m_clock replaces the engine's millisecond clock for all jog timing.
std::uint32_t TPlayerObject::Now() const { return m_clock ? m_clock() : engine::ClockMs(); }

void TPlayerObject::Changed(const std::string& name) { NotifyPropertyChanged(Notifier(), name); }

std::vector<TDeckEffect>& TPlayerObject::Effects()
{
    if (!m_effectsMade) {
        // The list is built once, on first use, from the global factory when there is one and
        // otherwise from the engine's effect objects.
        m_effectsMade = true;
        // Reports go through m_effectChanged at call time, so clearing it, as the destructor does,
        // silences every effect at once.
        auto changed = [this](const std::string& name) {
            if (m_effectChanged) m_effectChanged(name);
        };
        if (g_effectFactory) {
            // The factory gets the deck's name, the player's effect host and the change callback.
            m_effects = g_effectFactory(m_name, m_deck->Player().Effects(), changed);
        } else {
            effects::TDMOEngine* host = &m_deck->Player().Effects();
            for (auto& effect : effects::NewEffectObjects(
                     m_name, [changed](const std::string& name, bool) { changed(name); }, [host] { return host; })) {
                effects::TEffectObject* e = effect.Get();
                m_effects.push_back(TDeckEffect{e->Name(), com::TComPtr<ISkinObject>(static_cast<ISkinObject*>(e)),
                                                [e] { return e->IsEnabled(); }, [e] { e->Toggle(); }});
            }
        }
    }
    return m_effects;
}

TDeckEffect* TPlayerObject::FindEffect(const std::string& name)
{
    for (TDeckEffect& e : Effects())
        if (e.name == name) return &e;
    return nullptr;
}

bool TPlayerObject::AnyEffectOn()
{
    for (TDeckEffect& e : Effects())
        if (e.isOn && e.isOn()) return true;
    return false;
}

bool TPlayerObject::GetChild(const std::string& name, com::TComPtr<ISkinObject>& child)
{
    // An effect is a named child of the deck object for the skin; a name without an effect, or
    // whose entry carries no object, is not a child.
    if (TDeckEffect* e = FindEffect(name); e && e->object) {
        child = e->object;
        return true;
    }
    return false;
}

void TPlayerObject::GetEffectNames(std::vector<std::string>& names)
{
    // Scratch is listed first though it is the deck's own mode, not an entry of Effects.
    names.push_back("Scratch");
    for (TDeckEffect& e : Effects()) names.push_back(e.name);
}

bool TPlayerObject::FxIndicator(std::int32_t n)
{
    TPlayerUIObject& d = *m_deck;
    // With nothing on, every FX lamp is dark without a look-up of the button's name.
    if (!d.ScratchEnabled() && !d.CoastEnabled() && !AnyEffectOn()) return false;
    // Settings name what each FX button drives; Scratch and Coast belong to the deck, anything
    // else is looked up among the effects.
    const std::string name = settings::FxButton(n);
    if (name == "Scratch") return d.ScratchEnabled();
    if (name == "Coast") return d.CoastEnabled();
    TDeckEffect* e = FindEffect(name);
    return e && e->isOn && e->isOn();
}

bool TPlayerObject::IsEffectOn(std::int32_t button) { return FxIndicator(button); }
void TPlayerObject::ToggleEffect(std::int32_t button) { FxAction(button); }

void TPlayerObject::FxAction(std::int32_t n)
{
    const std::string name = settings::FxButton(n);
    if (name == "Scratch") m_deck->ToggleScratch();
    else if (name == "Coast") m_deck->ToggleCoast();
    else if (TDeckEffect* e = FindEffect(name); e && e->toggle) e->toggle();
}

void TPlayerObject::PressNumbered(std::int32_t n)
{
    // Only buttons 1 to 3 exist.
    if (n < 1 || n > 3) return;
    // The deck logic runs the FX action through its effect-toggle event, the cue and loop
    // presses itself, and disarms the memory cue afterwards.
    m_deck->PressNumbered(n);
}

bool TPlayerObject::ButtonIndicator(std::int32_t n)
{
    TPlayerUIObject& d = *m_deck;
    switch (d.ButtonMode()) {
    case TButtonMode::Fx:
        return FxIndicator(n);
    case TButtonMode::Cue:
        return d.Player().CueExists(n);
    case TButtonMode::Loop:
        // A loop button is lit while its cue exists, blinking with the blink phase while its flash
        // counter is non-zero.
        return d.Player().CueExists(n) && (d.FlashCounter(n) == 0 || d.BlinkPhase());
    }
    return false;
}

void TPlayerObject::PanelToggle(std::int32_t n)
{
    if (m_deck->ButtonMode() != TButtonMode::Fx || !g_viewToggle) return;
    // The view name is the button's effect name plus the deck: an effect named Filter on Player1
    // gives "Filter1View", and any other deck name gives the "2View" form.
    g_viewToggle(settings::FxButton(n) + (m_name == "Player1" ? "1View" : "2View"));
}

bool TPlayerObject::PausedAtCue()
{
    engine::TStreamerPlayer& p = m_deck->Player();
    // Cue lamp: paused, with cue 0 set and the position exactly on it, to the byte.
    return p.HasSong() && p.State() == engine::psPaused && p.CueExists(0) && p.Position() == p.CuePosition(0);
}

void TPlayerObject::JogWheel(double p)
{
    // A non-finite position is ignored and m_lastJog kept, so the next valid one is measured from
    // the last good one.
    if (!std::isfinite(p)) return;
    // The wheel reports absolute positions; the step since the last one, scaled by kJogScale, is
    // what the hand turned.
    const double delta = (p - m_lastJog) * kJogScale;
    m_lastJog = p;
    if (delta == 0) return;
    m_jogAccumulator += delta;
    Measure();
    // Turning back reverses the averaged speed at once and restarts the accumulator, the filter
    // and the window, so the old direction's samples do not keep the deck going the wrong way.
    if ((delta > 0 && m_jogSpeed < 0) || (delta < 0 && m_jogSpeed > 0)) {
        // The hand turned the wheel back: the speed follows at once, the old average is gone.
        m_jogSpeed = -m_jogSpeed;
        m_jogAccumulator = 0;
        m_jogFilter.Clear();
        m_jogTime = Now();
    }
    // The current speed goes to the deck on every step, divided down by kJogSpeedDivisor.
    m_deck->SetJogSpeed(static_cast<float>(m_jogSpeed / kJogSpeedDivisor));
}

void TPlayerObject::Measure()
{
    const std::uint32_t now = Now();
    // Unsigned subtraction stays right across a wrap of the millisecond clock.
    const std::uint32_t elapsed = now - m_jogTime;
    // Within the window the steps keep summing; a speed is taken only once more than kJogMeasureMs
    // have passed.
    if (elapsed <= kJogMeasureMs) return;
    const double previous = m_jogSpeed;
    // Steps per second: 30 over 60 ms gives 500, fed through the filter as one sample.
    const double rate = m_jogAccumulator * 1000.0 / elapsed;
    m_jogSpeed = m_jogFilter.Add(rate);
    m_jogAccumulator = 0;
    m_jogTime = now;
    // When called from Tick with the wheel still, a filter falling to zero stops the deck; other
    // speed changes reach the deck with the next JogWheel step.
    if (previous != 0 && m_jogSpeed == 0) m_deck->SetJogSpeed(0);
}

void TPlayerObject::Update(std::int32_t code, INotifier*, void* data)
{
    if (code != kTickCode) return;
    // The tick's data carries the elapsed milliseconds; none counts as 0.
    Tick(data ? *static_cast<std::int32_t*>(data) : 0);
}

void TPlayerObject::Tick(std::int32_t ms)
{
    TPlayerUIObject& d = *m_deck;
    // Measuring on every tick lets the jog speed decay and reach zero when the hand leaves the
    // wheel.
    Measure();
    // The deck logic advances only by a positive time.
    if (ms > 0) d.Tick(static_cast<std::uint32_t>(ms));
    // Fills the four time counters read by the view bindings.
    d.Times(m_track, m_minutes, m_seconds, m_frames);

    const bool playing = d.Player().State() == engine::psPlaying;
    const bool paused = d.Player().State() == engine::psPaused;
    const bool scrubbing = d.Player().State() == engine::psScrubbing;
    const bool looping = d.Player().Looping();
    const bool reloop = d.Player().HasSong() && d.Player().CanReloop();
    const bool autoBpm = d.Player().Analyser().Automatic();
    const bool effectIndicator = d.ScratchEnabled() || d.CoastEnabled() || AnyEffectOn();

    TStateWatcher& w = m_watcher;
    // BeginTick opens this tick's record; each Update names a watched value, and the names the
    // watcher reports as changed are sent at the end.
    w.BeginTick();
    w.Update("ViewMuteMonitor", !d.MuteMonitor());
    w.Update("ViewMuteMain", !d.MuteMain());
    w.Update("ViewLoopIndicator", looping);
    w.Update("ViewTrack", m_track);
    w.Update("ViewMinutes", m_minutes);
    w.Update("ViewSeconds", m_seconds);
    w.Update("ViewFrames", m_frames);
    w.Update("PitchEnabled", d.PitchEnabled());
    w.Update("ViewBeat", d.BeatFlag());
    w.Update("ViewEffectIndicator", effectIndicator);
    // These lamps are always reported off, as their bindings show them.
    w.Update("ViewProgramIndicator", false);
    w.Update("ViewNonStopIndicator", false);
    w.Update("ViewAutoBeatIndicator", false);
    w.Update("ViewAutoSyncIndicator", false);
    w.Update("ViewKeyIndicator", d.KeyLock());
    w.Update("ViewLockIndicator", d.KeyLock());
    w.Update("ViewBPM", d.BpmDisplay());
    w.Update("ViewPitch", static_cast<double>(d.PitchPercent()));
    w.Update("ViewSingleIndicator", d.SingleMode());
    w.Update("ViewElapsedIndicator", !d.TimeRemaining());
    w.Update("ViewTotalIndicator", false);
    w.Update("ViewRemainIndicator", d.TimeRemaining());
    w.Update("ViewReloopIndicator", reloop);
    w.Update("ViewPlayIndicator", playing);
    // The pause lamp blinks while scrubbing.
    w.Update("ViewPauseIndicator", paused || (scrubbing && d.BlinkPhase()));
    w.Update("ViewCueIndicator", PausedAtCue());
    w.Update("ViewAutoCueIndicator", false);
    w.Update("ViewAutoBPMIndicator", d.AutoBpmLamp());
    // The search speed, -0.25 to 0.25, becomes a whole step from -10 to 10: 0.1 gives 4.
    w.Update("ViewSearch", static_cast<double>(std::lround(d.SearchSpeed() * 10 / 0.25)));
    w.Update("ViewBPMIndicator", d.ShowBpm());
    w.Update("ViewPitchIndicator", !d.ShowBpm());
    w.Update("ReversePlay", d.Reverse());
    w.Update("UseTempo", d.KeyLock());
    w.Update("Hold", d.BendHold());
    w.Update("AutoBPM", autoBpm);
    w.Update("MemoryCue", d.MemoryCueArmed());
    w.Update("PitchRange", d.PitchRange());
    w.Update("Play", playing);
    w.Update("Cue", PausedAtCue());
    w.Update("LoopIn", d.Player().HasSong() && (!looping || d.BlinkPhase()));
    w.Update("LoopOut", (looping && d.BlinkPhase()) || reloop);
    w.Update("Scratch", d.ScratchEnabled());
    w.Update("Coast", d.CoastEnabled());
    w.Update("Pitch", static_cast<double>(d.PitchSlider()));
    w.Update("MainVolume", static_cast<double>(d.MainVolume()));
    w.Update("MonitorVolume", static_cast<double>(d.MonitorVolume()));
    w.Update("Pitch", static_cast<std::int32_t>(TPlayerUIObject::kPitchRanges[d.PitchRange()]));
    w.Update("VolumeNorm", d.VolumeNorm());
    const std::int32_t progress = d.Progress();
    w.Update("ProgressBar", static_cast<double>(progress));
    // The progress bar runs 0 to 500; its view shows 0 to 100.
    w.Update("ViewProgressBar", static_cast<double>(progress) / 5);
    w.Update("ViewUIBlocked", d.BusyCount() > 0);
    w.Update("ViewModeIndicator", static_cast<std::int32_t>(d.ButtonMode()));
    w.Update("ViewFX123Indicator", d.ButtonMode() == TButtonMode::Fx);
    w.Update("ViewCUE123Indicator", d.ButtonMode() == TButtonMode::Cue);
    w.Update("ViewLOOP123Indicator", d.ButtonMode() == TButtonMode::Loop);
    w.Update("Flash1", ButtonIndicator(1));
    w.Update("Flash2", ButtonIndicator(2));
    w.Update("Flash3", ButtonIndicator(3));
    w.Update("JogOnOff", d.JogMode());
    w.Update("Treble", static_cast<double>(d.Band(TPlayerUIObject::kTreble)));
    w.Update("Medium", static_cast<double>(d.Band(TPlayerUIObject::kMedium)));
    w.Update("Bass", static_cast<double>(d.Band(TPlayerUIObject::kBass)));
    // The four FX lamps follow FxIndicator for buttons 1 to 4.
    for (std::int32_t n = 1; n <= 4; ++n) w.Update("ViewFx" + std::to_string(n), FxIndicator(n));
    w.Update("ViewSong", static_cast<std::int32_t>(d.SongSerial()));
    w.Update("Quantize", d.Quantize());
    w.Update("PadMode", m_padMode);
    const double loopBeats = d.LoopBeats();
    w.Update("ViewLoopBeats", loopBeats);
    for (const auto& [text, size] : kLoopSizes) {
        // A size's loop pad is lit for a beat loop of that size and its roll pad for a roll of it,
        // never both at once.
        w.Update(std::string("BeatLoop") + text, !d.Rolling() && Near(loopBeats, size));
        w.Update(std::string("LoopRoll") + text, d.Rolling() && Near(loopBeats, size));
    }
    // Hot cue pads are lit while their cue is set.
    for (std::int32_t n = 1; n <= TPlayerUIObject::kHotCues; ++n) w.Update("HotCue" + std::to_string(n), d.HotCue(n).set);

    // A new song: its title and artist show.
    if (w.IsChanged("ViewSong")) {
        w.SetChanged("ViewTitle", true);
        w.SetChanged("ViewArtist", true);
    }
    // The key on the deck follows the pitch (key lock off) and the song.
    w.Update("ViewKeyCode", static_cast<std::int32_t>(d.SoundingKey()));
    // The key text has no watched value of its own, so it is marked whenever the key code under it
    // changes.
    if (w.IsChanged("ViewKeyCode")) w.SetChanged("ViewKey", true);
    // Switching between BPM and pitch display marks both values, so the one now shown is read
    // afresh.
    if (w.IsChanged("ViewBPMIndicator") || w.IsChanged("ViewPitchIndicator")) {
        w.SetChanged("ViewBPM", true);
        w.SetChanged("ViewPitch", true);
    }
    // The painter is marked on every tick, so the moving beat display is redrawn as the song
    // plays.
    w.SetChanged("Painter", true);
    const std::vector<std::string> names = w.CollectChanged();
    if (names.empty()) return;
    NotifyPropertiesChanged(Notifier(), names);
    // The controller gets the same list, under the name it knows this deck by.
    if (m_listener) m_listener->DeckChanged(m_listenerName, names);
}

void TPlayerObject::PaintBeats(const TRect& area, ICanvas& canvas)
{
    engine::TStreamerPlayer& p = m_deck->Player();
    if (!p.HasSong()) return;
    canvas.FillRect(area, kColorBlack);
    // centre is half the box width, the x of the current position.
    const std::int32_t centre = (area.right - area.left) / 2;
    canvas.Line(area.left + centre, area.top, area.left + centre, area.bottom, kColorBlue);
    // The display spans one second across its width: msPerPixel = 1000 div width. Boxes wider
    // than 1000 pixels draw one millisecond per pixel.
    const std::int32_t msPerPixel = centre > 0 ? std::max(1, 1000 / (2 * centre)) : 1;
    const std::int64_t position = p.Position();
    // Half a second of song either side of the position, in bytes.
    const std::int64_t half = p.MsToBytes(false, 500);
    for (std::int64_t beat : p.Analyser().BeatsBetween(position - half, position + half + 1)) {
        // The signed distance in ms is taken from a non-negative byte distance on either side and
        // negated for beats behind the position.
        const std::int64_t ms = beat >= position ? p.BytesToMs(false, beat - position) : -p.BytesToMs(false, position - beat);
        const std::int64_t x = area.left + centre + ms / msPerPixel;
        // Beats that fall outside the box after the division are skipped.
        if (x >= area.left && x < area.right)
            canvas.Line(static_cast<std::int32_t>(x), area.top, static_cast<std::int32_t>(x), area.bottom, kColorRed);
    }
}


void TPlayerObject::CyclePadMode()
{
    // The pad bank cycles hot cues, loops, rolls, jumps and back to hot cues.
    m_padMode = (m_padMode + 1) % kBanks;
    Changed("PadMode");
    // Every pad name is reported, since each pad's visibility depends on the bank.
    for (const std::string& name : PadNames()) Changed(name);
}

bool TPlayerObject::BindPerformance(const std::string& name, com::IUnknown* e)
{
    TPlayerUIObject& d = *m_deck;
    double beats = 0;
    // shownIn(bank) makes a visibility test that reads m_padMode each time it is asked, not once
    // at binding.
    auto shownIn = [this](std::int32_t bank) { return [this, bank] { return m_padMode == bank; }; };
    if (name == "PadMode") {
        BindIndex(e, [this] { return m_padMode; });
        BindPress(e, [this] { CyclePadMode(); });
        return true;
    }
    if (name == "Quantize") {
        BindCommand(e, [&d] { d.SetQuantize(!d.Quantize()); });
        BindSwitch(e, [&d] { return d.Quantize(); });
        return true;
    }
    if (SizeAfter(name, "BeatLoop", kLoopSizes, beats)) {
        // A loop pad starts its size of loop or, pressed again, ends it; its lamp is lit for that
        // size unless a roll is running.
        BindPress(e, [&d, beats] { d.BeatLoop(beats); });
        BindSwitch(e, [&d, beats] { return !d.Rolling() && Near(d.LoopBeats(), beats); });
        BindVisible(e, shownIn(kBankLoops));
        return true;
    }
    if (SizeAfter(name, "LoopRoll", kLoopSizes, beats)) {
        // A roll pad is held: the press starts the roll, the release ends it and puts the song
        // where it would have been.
        BindPress(e, [&d, beats] { d.RollPress(beats); }, [&d] { d.RollRelease(); });
        BindSwitch(e, [&d, beats] { return d.Rolling() && Near(d.LoopBeats(), beats); });
        BindVisible(e, shownIn(kBankRolls));
        return true;
    }
    // The comma form binds and then returns true.
    if (name == "LoopHalve") return BindPress(e, [&d] { d.HalveLoop(); }), true;
    if (name == "LoopDouble") return BindPress(e, [&d] { d.DoubleLoop(); }), true;
    if (SizeAfter(name, "BeatJumpForward", kJumpSizes, beats))
        return BindPress(e, [&d, beats] { d.BeatJump(beats); }), BindVisible(e, shownIn(kBankJumps)), true;
    // Back pads share the forward sizes, negated.
    if (SizeAfter(name, "BeatJumpBack", kJumpSizes, beats))
        return BindPress(e, [&d, beats] { d.BeatJump(-beats); }), BindVisible(e, shownIn(kBankJumps)), true;
    if (name == "ViewLoopBeats") return BindValue(e, [&d] { return d.LoopBeats(); }), true;
    if (name == "ViewPositionMs") return BindValue(e, [&d] { return d.PositionMs(); }), true;
    // Only "HotCue" plus one digit reaches here; the longer hot cue names fail its length test and
    // fall to their own branches.
    if (const std::int32_t n = HotCueNumber(name, "HotCue")) {
        // Pressed: set or jump; the alternate press (right click, shift) clears.
        BindPress(e, [&d, n] { d.PressHotCue(n); });
        BindSwitch(e, [&d, n] { return d.HotCue(n).set; });
        BindAltCommand(e, [&d, n](const std::string&, std::int32_t) { d.ClearHotCue(n); });
        BindVisible(e, shownIn(kBankHotCues));
        return true;
    }
    if (const std::int32_t n = HotCueNumber(name, "HotCueClear")) return BindPress(e, [&d, n] { d.ClearHotCue(n); }), true;
    if (const std::int32_t n = HotCueNumber(name, "ViewHotCueMs")) return BindValue(e, [&d, n] { return d.HotCueMs(n); }), true;
    if (const std::int32_t n = HotCueNumber(name, "HotCueLabel"))
        return BindText(e, [&d, n](std::string& text) { text = d.HotCue(n).label; },
                        [&d, n](const std::string& text) { d.SetHotCueLabel(n, text); }),
               true;
    if (const std::int32_t n = HotCueNumber(name, "HotCueColour"))
        return BindValue(e, [&d, n] { return double(d.HotCue(n).colour); },
                         [&d, n](double& v) {
                             // Clamped into 24 bits before the cast; v is then set to the stored
                             // colour, which stays unchanged for a cue that is not set.
                             d.SetHotCueColour(n, static_cast<std::uint32_t>(std::clamp(v, 0.0, double(0xFFFFFF))));
                             v = d.HotCue(n).colour;
                         }),
               true;
    return false;
}

bool TPlayerObject::Bind(const std::string& name, com::IUnknown* e)
{
    // Performance names are tried first; any name they do not take falls through to the classic
    // deck controls.
    if (BindPerformance(name, e)) return true;
    TPlayerUIObject& d = *m_deck;
    // Shorthands over the binding calls for the branches below, each bound to e.
    auto sw = [&](TBoolGetter g) { BindSwitch(e, std::move(g)); };
    auto cmd = [&](TCommand c) { BindCommand(e, std::move(c)); };
    auto press = [&](TCommand p, TCommand r = {}) { BindPress(e, std::move(p), std::move(r)); };
    auto value = [&](TFloatGetter g, TFloatChange c = {}) { BindValue(e, std::move(g), std::move(c)); };
    auto range = [&](double lo, double hi, TFloatGetter g, TFloatChange c = {}) {
        BindRange(e, lo, hi, std::move(g), std::move(c));
    };
    auto alt = [&](TCommand c) { BindAltCommand(e, [c](const std::string&, std::int32_t) { c(); }); };
    // off backs lamps that are always dark.
    auto off = [] { return false; };

    if (name == "Painter") return BindPaint(e, [this](const TRect& r, ICanvas& c) { PaintBeats(r, c); }), true;
    if (name == "MuteMonitor") return press([&d] { d.ToggleMuteMonitor(); }), true;
    if (name == "MuteMain") return press([&d] { d.ToggleMuteMain(); }), true;
    if (name == "ViewMuteMonitor") return sw([&d] { return !d.MuteMonitor(); }), true;
    if (name == "ViewMuteMain") return sw([&d] { return !d.MuteMain(); }), true;
    if (name == "Treble" || name == "Medium" || name == "Bass") {
        const auto band = name == "Treble" ? TPlayerUIObject::kTreble
                          : name == "Medium" ? TPlayerUIObject::kMedium
                                             : TPlayerUIObject::kBass;
        // Tone knobs run -0.5 to 0.5; after setting, v is replaced by the band value the deck
        // kept, so the knob shows it.
        range(-0.5, 0.5, [&d, band] { return static_cast<double>(d.Band(band)); },
              [&d, band](double& v) {
                  const auto f = static_cast<float>(v);
                  if (band == TPlayerUIObject::kTreble) d.SetTreble(f);
                  else if (band == TPlayerUIObject::kMedium) d.SetMedium(f);
                  else d.SetBass(f);
                  v = d.Band(band);
              });
        return true;
    }
    if (name == "MainVolume")
        return range(0, 100, [&d] { return double(d.MainVolume()); },
                     [&d](double& v) { v = d.SetMainVolume(static_cast<std::int32_t>(std::lround(v))); }),
               true;
    if (name == "MonitorVolume")
        return range(0, 100, [&d] { return double(d.MonitorVolume()); },
                     [&d](double& v) { v = d.SetMonitorVolume(static_cast<std::int32_t>(std::lround(v))); }),
               true;
    if (name == "VolumeNorm") {
        range(0, 1, [&d] { return d.VolumeNorm(); }, [&d](double& v) {
            d.SetVolumeNorm(v);
            v = d.VolumeNorm();
        });
        // A wheel turned past the ends is held within 0 to 1.
        BindWheelGuard(e, [](double& v) { v = std::clamp(v, 0.0, 1.0); });
        return true;
    }
    if (name == "ProgressBar")
        return range(0, 500, [&d] { return double(d.Progress()); }, [&d](double& v) { d.SetProgress(v); }), true;
    if (name == "SearchWheel") {
        range(-0.25, 0.25, [&d] { return d.SearchSpeed(); }, [&d](double& v) { d.SetSearchSpeed(v); });
        // Releasing the search wheel stops searching and reports the wheel, so it springs back to
        // its centre.
        press({}, [this, &d] {
            d.SetSearchSpeed(0);
            Changed("SearchWheel");
        });
        return true;
    }
    // The jog wheel's value is its last absolute position; writes go through JogWheel.
    if (name == "JogWheel") return value([this] { return m_lastJog; }, [this](double& v) { JogWheel(v); }), true;
    if (name == "CommonWheel") {
        // The shared wheel is a jog in jog mode, showing scratch ticks, and a search control
        // otherwise, showing the search speed.
        value([&d] { return d.JogMode() ? double(d.ScratchTicks()) : d.SearchSpeed(); },
              [this, &d](double& v) {
                  if (d.JogMode()) {
                      JogWheel(v);
                  } else {
                      d.SetSearchSpeed(v);
                      Changed("CommonWheel");
                  }
              });
        // Its release stops a search; in jog mode the release does nothing.
        press({}, [this, &d] {
            if (d.JogMode()) return;
            d.SetSearchSpeed(0);
            Changed("CommonWheel");
        });
        // Only in search mode is the wheel held to the search range.
        BindWheelGuard(e, [&d](double& v) {
            if (!d.JogMode()) v = std::clamp(v, -0.25, 0.25);
        });
        return true;
    }
    if (name == "JogOnOff") {
        sw([&d] { return d.JogMode(); });
        press([this, &d] {
            d.ToggleJogMode();
            // Positions restart from zero after a mode change, so the next jog step is measured
            // from 0.
            m_lastJog = 0;
            Changed("CommonWheel");
        });
        return true;
    }
    if (name == "Play") return sw([&d] { return d.Player().State() == engine::psPlaying; }), press([&d] { d.PressPlay(); }), true;
    if (name == "Cue") return sw([this] { return PausedAtCue(); }), press([&d] { d.PressCue(); }), true;
    if (name == "SingleCont") return press([&d] { d.ToggleSingle(); }), true;
    if (name == "LoopIn")
        return sw([&d] { return d.Player().HasSong() && (!d.Player().Looping() || d.BlinkPhase()); }),
               press([&d] { d.PressLoopIn(); }), true;
    if (name == "LoopOut")
        return sw([&d] {
                   // Loop Out blinks while looping and stays lit when a reloop is possible.
                   return (d.Player().Looping() && d.BlinkPhase()) || (d.Player().HasSong() && d.Player().CanReloop());
               }),
               press([&d] { d.PressLoopOut(); }), true;
    if (name == "ReLoop") return press([&d] { d.PressReloop(); }), true;
    if (name == "MemoryCue") return cmd([&d] { d.ToggleMemoryCue(); }), sw([&d] { return d.MemoryCueArmed(); }), true;
    if (name == "Bop") return press([&d] { d.PressBop(); }), true;
    if (name == "Flash1" || name == "Flash2" || name == "Flash3") {
        // '1'..'3' become 1..3.
        const std::int32_t n = name.back() - '0';
        // Lamp and press both follow the button mode; the alternate press opens the effect's view.
        sw([this, n] { return ButtonIndicator(n); });
        cmd([this, n] { PressNumbered(n); });
        alt([this, n] { PanelToggle(n); });
        return true;
    }
    if (name == "ViewModeIndicator")
        return BindIndex(e, [&d] { return static_cast<std::int32_t>(d.ButtonMode()); }), press([&d] { d.CycleButtonMode(); }), true;
    if (name == "ViewFX123Indicator") return sw([&d] { return d.ButtonMode() == TButtonMode::Fx; }), true;
    if (name == "ViewCUE123Indicator") return sw([&d] { return d.ButtonMode() == TButtonMode::Cue; }), true;
    if (name == "ViewLOOP123Indicator") return sw([&d] { return d.ButtonMode() == TButtonMode::Loop; }), true;
    if (name == "Scratch") return cmd([&d] { d.ToggleScratch(); }), sw([&d] { return d.ScratchEnabled(); }), true;
    if (name == "Pitch") {
        // The pitch slider binds from 1 down to -1, the reverse order of the other ranges; v is
        // set back to what the deck kept.
        range(1, -1, [&d] { return double(d.PitchSlider()); }, [&d](double& v) {
            d.SetPitchSlider(static_cast<float>(v));
            v = d.PitchSlider();
        });
        alt([&d] { d.CyclePitchRange(); });
        // Its index is the current range's value from kPitchRanges.
        BindIndex(e, [&d] { return static_cast<std::int32_t>(TPlayerUIObject::kPitchRanges[d.PitchRange()]); });
        return true;
    }
    if (name == "PitchRange") return cmd([&d] { d.CyclePitchRange(); }), BindIndex(e, [&d] { return d.PitchRange(); }), true;
    if (name == "PitchEnabled") return cmd([&d] { d.TogglePitchEnabled(); }), sw([&d] { return d.PitchEnabled(); }), true;
    // The Use Tempo switch is key lock; its alternate press switches between BPM and pitch
    // display.
    if (name == "UseTempo")
        return cmd([&d] { d.ToggleKeyLock(); }), sw([&d] { return d.KeyLock(); }), alt([&d] { d.ToggleBpmDisplay(); }), true;
    if (name == "Hold") return cmd([&d] { d.ToggleHold(); }), sw([&d] { return d.BendHold(); }), true;
    if (name == "ReversePlay") return cmd([&d] { d.SetReverse(!d.Reverse()); }), sw([&d] { return d.Reverse(); }), true;
    if (name == "BPMDisplay") return cmd([&d] { d.ToggleBpmDisplay(); }), true;
    // The alternate press of the tap button switches the display, as on Use Tempo.
    if (name == "BPMTap") return cmd([&d] { d.TapBpm(); }), alt([&d] { d.ToggleBpmDisplay(); }), true;
    if (name == "AutoBPM") return cmd([&d] { d.ToggleAutoBpm(); }), sw([&d] { return d.Player().Analyser().Automatic(); }), true;
    if (name == "ViewBeat") return sw([&d] { return d.BeatFlag(); }), true;
    if (name == "ViewBPM")
        return BindVisible(e, [&d] { return d.ShowBpm(); }), value([&d] { return d.BpmDisplay(); }), true;
    if (name == "ViewPitch")
        return BindVisible(e, [&d] { return !d.ShowBpm(); }), value([&d] { return double(d.PitchPercent()); }), true;
    if (name == "PitchBendUp") return press([&d] { d.BendUp(); }, [&d] { d.BendRelease(); }), true;
    if (name == "PitchBendDown") return press([&d] { d.BendDown(); }, [&d] { d.BendRelease(); }), true;
    if (name == "Eject") return cmd([&d] { d.Eject(false); }), true;
    if (name == "Previous") return cmd([&d] { d.Previous(); }), true;
    if (name == "Next") return cmd([&d] { d.Next(); }), true;
    if (name == "Next10") return cmd([&d] { d.Next10(); }), true;
    if (name == "TimeSelect") return cmd([&d] { d.ToggleTimeMode(); }), true;
    if (name == "ViewTrack") return value([this] { return double(m_track); }), true;
    // The loaded song's title and artist.
    if (name == "KeyUp") return cmd([&d] { d.ShiftKey(1); }), true;
    if (name == "KeyDown") return cmd([&d] { d.ShiftKey(-1); }), true;
    if (name == "KeyReset") return cmd([&d] { d.ResetKeyShift(); }), true;
    if (name == "ViewKeyShift") return value([&d] { return double(d.KeyShift()); }), true;
    if (name == "ViewKey") return BindText(e, [&d](std::string& text) { text = d.KeyDisplay(); }), true;
    if (name == "ViewTitle") return BindText(e, [&d](std::string& text) { text = d.SongTitle().title; }), true;
    if (name == "ViewArtist") return BindText(e, [&d](std::string& text) { text = d.SongTitle().artist; }), true;
    if (name == "ViewMinutes") return value([this] { return double(m_minutes); }), true;
    if (name == "ViewSeconds") return value([this] { return double(m_seconds); }), true;
    if (name == "ViewFrames") return value([this] { return double(m_frames); }), true;
    if (name == "ViewProgressBar") return value([&d] { return d.Progress() / 5.0; }), true;
    if (name == "ViewSearch") return value([&d] { return double(std::lround(d.SearchSpeed() * 10 / 0.25)); }), true;
    if (name == "ViewEffectIndicator")
        return sw([this, &d] { return d.ScratchEnabled() || d.CoastEnabled() || AnyEffectOn(); }), true;
    if (name == "ViewSingleIndicator") return sw([&d] { return d.SingleMode(); }), true;
    if (name == "ViewLoopIndicator") return sw([&d] { return d.Player().Looping(); }), true;
    if (name == "ViewReloopIndicator") return sw([&d] { return d.Player().HasSong() && d.Player().CanReloop(); }), true;
    if (name == "ViewPlayIndicator") return sw([&d] { return d.Player().State() == engine::psPlaying; }), true;
    if (name == "ViewPauseIndicator")
        return sw([&d] {
                   const auto s = d.Player().State();
                   return s == engine::psPaused || (s == engine::psScrubbing && d.BlinkPhase());
               }),
               true;
    if (name == "ViewCueIndicator") return sw([this] { return PausedAtCue(); }), true;
    if (name == "ViewElapsedIndicator") return sw([&d] { return !d.TimeRemaining(); }), true;
    if (name == "ViewRemainIndicator") return sw([&d] { return d.TimeRemaining(); }), true;
    if (name == "ViewAutoBPMIndicator") return sw([&d] { return d.AutoBpmLamp(); }), true;
    if (name == "ViewKeyIndicator" || name == "ViewLockIndicator") return sw([&d] { return d.KeyLock(); }), true;
    if (name == "ViewBPMIndicator") return sw([&d] { return d.ShowBpm(); }), true;
    if (name == "ViewPitchIndicator") return sw([&d] { return !d.ShowBpm(); }), true;
    // These lamps are always dark.
    if (name == "ViewProgramIndicator" || name == "ViewNonStopIndicator" || name == "ViewTotalIndicator" ||
        name == "ViewAutoCueIndicator" || name == "ViewAutoBeatIndicator" || name == "ViewAutoSyncIndicator")
        return sw(off), true;
    // An unknown name binds nothing and answers false.
    return false;
}

} // namespace tornel::deck
