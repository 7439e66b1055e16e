/*
 * Runs one deck: it loads songs into a streamer player (directly or through a cache), drives play,
 * cue, loops and the numbered buttons, and works out the playing speed from the pitch slider,
 * bend, coast ramp, jog, scratch, reverse and key shift. It also sets the volumes and the three
 * equaliser bands, and starts a tempo analysis whose result Tick collects. Tick is the per-frame
 * driver: it advances the blink, bend, coast and flash state, then calls ApplySpeed, SearchStep
 * and PollTempo in that order. Callbacks the player raises on its timer thread are posted to the
 * user-interface thread through a weak pointer to a shared cell holding the deck. The destructor
 * clears that cell, so late posts do nothing. BeginBusy and EndBusy, wrapped by TBusy, bracket
 * loading and navigation.
 */
#include "deck/PlayerUIObject.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>
#include <vector>

#include "settings/Settings.h"
#include "effects/EffectDMO.h"
#include "effects/EffectParams.h"
#include "engine/AppParams.h"
#include "platform/formats/DSHelpers.h"
#include "engine/MainThreadPoster.h"
#include "engine/MsClock.h"
#include "foundation/LogLine.h"
#include "platform/registry/Folders.h"
#include "strings/LanguageText.h"
#include "strings/SongProblemText.h"
#include "streams/CachedStreamer.h"
#include "streams/SongFile.h"
#include "streams/StreamerCalls.h"
#include "streams/StreamerRegistry.h"

namespace tornel::deck {

using engine::TPlayerState;
using engine::psPaused;
using engine::psPlaying;
using engine::psScrubbing;
using engine::psStopped;

namespace {

// Runs (deck->*call)() on the user-interface thread, if the deck still lives by then. A deck's
// call that fails there (a volume a device refuses) leaves things as they were.
void PostToDeck(const std::weak_ptr<TPlayerUIObject*>& self, void (TPlayerUIObject::*call)())
{
    // The posted block carries the weak deck cell and the member to call. It goes to the main
    // thread as a raw heap pointer because PostToMainThread takes a void* payload.
    struct TPosted
    {
        std::weak_ptr<TPlayerUIObject*> deck;
        void (TPlayerUIObject::*call)();
    };
    engine::PostToMainThread(
        [](void* data) {
            // Owning the block here frees it whether or not the deck is still alive.
            std::unique_ptr<TPosted> posted(static_cast<TPosted*>(data));
            // Two checks are needed. lock fails once the deck's m_self is reset, and the cell
            // holds nullptr once the destructor has started.
            if (auto alive = posted->deck.lock(); alive && *alive) {
                // Exceptions stop here so a failing deck call never escapes into the main thread's
                // dispatch.
                try {
                    ((*alive)->*(posted->call))();
                } catch (...) {
                }
            }
        },
        new TPosted{self, call});
}

// Indexed by band in the same order as m_bands: bass, medium, treble. These are also the names the
// effects are added under.
constexpr std::array<const char*, 3> kBandNames{"FxBassWheel", "FxMediumWheel", "FxTrebleWheel"};
// Hz used when the settings give no frequency for a band. With these the crossovers fall at about
// sqrt(170*770) = 362 Hz and sqrt(770*7500) = 2403 Hz.
constexpr std::array<std::int32_t, 3> kBandDefaults{170, 770, 7500};
// Sent as the parametric equaliser's Bandwidth for every band.
constexpr float kBandwidthSemitones = 12.0f;
// The knob is clamped to ±0.5, so the parametric gain spans ±15 dB. A knob at 0.2 gives 6 dB.
constexpr float kBandGainDb = 30.0f; // at a knob value of 1 (the knob stops at +-0.5)
// Previous restarts the song when it is more than two seconds in, and otherwise goes to the
// previous song.
constexpr std::int32_t kPreviousRestartMs = 2000;
// Turns jog events into time. Each scratch tick is 1/75 s of bytes, and each scrub event moves
// round(0.25*1000/75) = 3 ms.
constexpr double kJogEventsPerSecond = 75.0;
// ResolveScratch only snaps to its computed target when that target lies within 2.5 s of the
// current position.
constexpr double kScratchReachMs = 2500.0;
// Below this the buffers would play at their lowest rate instead of standing still.
constexpr float kStillSpeed = 1e-3f;

// Extensions the default decoder plays (when the registry has one).
// The tempo a song shows before its analysis is in, or when it has no beat.
constexpr double kDefaultBpm = 120.0;

// Compared with an upper-cased extension, so each entry must be upper case and include the dot.
constexpr std::array<const char*, 16> kDecoderExtensions{".WAV", ".MP3", ".WMA", ".FLAC", ".OGG", ".OPUS",
                                                         ".M4A", ".AAC", ".AIFF", ".AIF", ".MP2", ".MP4",
                                                         ".OGA", ".WV", ".APE", ".AC3"};

// The cast to unsigned char keeps negative char values out of std::toupper, where they would be
// undefined.
std::string Upper(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Pairs BeginBusy with EndBusy for a scope, so the busy count falls again even when the scope
// throws.
class TBusy
{
public:
    explicit TBusy(TPlayerUIObject& deck) : m_deck(deck) { m_deck.BeginBusy(); }
    ~TBusy() { m_deck.EndBusy(); }

private:
    TPlayerUIObject& m_deck;
};

} // namespace

// m_self is a shared cell holding this. Callbacks keep only weak copies of it, and m_uiThread
// records the constructing thread as the user-interface thread.
TPlayerUIObject::TPlayerUIObject(std::int32_t kind)
    : m_player(std::make_unique<engine::TStreamerPlayer>(kind)), m_self(std::make_shared<TPlayerUIObject*>(this)),
      m_uiThread(std::this_thread::get_id())
{
    // The first blink toggle comes kBlinkMs from now; Tick moves the deadline on after that.
    m_blinkDeadline = engine::ClockMs() + kBlinkMs;
    // Each band gets its own parametric equaliser effect in the player's chain. If creating one
    // fails or throws, that band's params stays null and ApplyBand then drives only the isolator.
    for (std::size_t band = 0; band < m_bands.size(); ++band) {
        try {
            com::TComPtr<com::IUnknown> dmo;
            // A negative result or a null object skips the band without adding anything to the
            // chain.
            if (effects::CreateEffectDMO(effects::CLSID_TornelParamEq, com::IUnknown::IID, dmo.PutVoid()) < 0 || !dmo)
                continue;
            m_player->Effects().Add(dmo.Get(), kBandNames[band]);
            dmo->QueryInterface(effects::IEffectParams::IID, m_bands[band].params.PutVoid());
        } catch (...) {
            // That band stays inactive.
            m_bands[band].params = nullptr;
        }
    }
    // The isolator is the player's equaliser. In kill mode it is the one that hears the knobs (see
    // ApplyBand).
    m_player->SetEqualiser(m_isolator.get());
    // Runs after the bands exist, so its ApplyBand calls reach any parametric effects that were
    // created.
    ApplySettings();
    // End-of-song watching is on only while the new state is playing.
    m_player->SetBeforeChange([this](TPlayerState, TPlayerState state) { m_player->SetEndWatch(state == psPlaying); });
    std::weak_ptr<TPlayerUIObject*> self = m_self;
    // After every state change the volumes are applied again, on the user-interface thread.
    m_player->SetAfterChange([this, self](TPlayerState, TPlayerState) {
        auto apply = [](TPlayerUIObject& deck) {
            try {
                deck.ApplyVolumes();
            } catch (...) {
                // A volume a device refuses leaves the old one.
            }
        };
        // The player stops itself on its timer thread at the song's end; the volumes are the
        // user-interface thread's (the fresh ring kept the old ones meanwhile).
        if (std::this_thread::get_id() == m_uiThread) {
            // Already on the user-interface thread: the volumes are applied at once.
            apply(*this);
            return;
        }
        // On another thread the work is posted, and it is dropped if the deck is gone by the time
        // it runs.
        PostToDeck(self, &TPlayerUIObject::ApplyVolumes);
    });
    // Timer thread: hand the work to the user-interface thread.
    m_player->SetEndReached([self](engine::TStreamerPlayer&) { PostToDeck(self, &TPlayerUIObject::OnEndReached); });
    // A lost device is reported with a message on the user-interface thread; see OnDeviceLost.
    m_player->SetDeviceLost([self](engine::TStreamerPlayer&) { PostToDeck(self, &TPlayerUIObject::OnDeviceLost); });
}

// The order matters. The tempo job goes first, then the cell is cleared so queued posts find
// nullptr, then the player is destroyed with its callbacks.
TPlayerUIObject::~TPlayerUIObject()
{
    m_tempoJob.reset();
    *m_self = nullptr;
    m_self.reset();
    m_player.reset();
}

// ---- Settings ------------------------------------------------------------------------------

void TPlayerUIObject::ApplySettings()
{
    // Kill mode picks which of the two equalisers follows the knobs.
    m_killMode = settings::EqualiserKill();
    for (std::size_t band = 0; band < m_bands.size(); ++band)
        m_bands[band].hz = std::clamp(settings::ControllerFrequency(static_cast<int>(band) + 1, kBandDefaults[band]), 1, 20000);
    // The isolator's crossovers lie between the bands' frequencies (on a log scale), so each
    // band's frequency is in the middle of what its knob takes out.
    const double low = std::sqrt(double(m_bands[0].hz) * m_bands[1].hz);
    // The crossovers are the geometric means of neighbouring band frequencies, which is the
    // midpoint on a log scale.
    const double high = std::sqrt(double(m_bands[1].hz) * m_bands[2].hz);
    // The upper crossover is kept at least 1.5 times the lower, so they stay ordered. Bands set to
    // 1000, 1000 and 1000 Hz give crossovers at 1000 and 1500 Hz.
    m_isolator->SetCrossovers(static_cast<float>(low), static_cast<float>(std::max(high, low * 1.5)));
    for (std::size_t band = 0; band < m_bands.size(); ++band) ApplyBand(static_cast<TBand>(band));
    // Ramp times are limited to 0–3000 ms. Zero means the coast factor jumps straight to its end
    // in Tick.
    m_coastUpTime = std::clamp(settings::CoastUpTime(), 0, 3000);
    m_coastDownTime = std::clamp(settings::CoastDownTime(), 0, 3000);
    // Chooses whether Times shows the time left or the time played.
    m_timeRemaining = settings::StartRemaining();
    // With the active cache on, Load always wraps the streamer in a cache, and the player's disk
    // cache is set to 0.
    m_activeCache = settings::ActiveCache();
    m_player->SetSoundSet(engine::PlayerSoundSet(m_player->Kind()));
    m_player->SetForceSoftware(!settings::UseHwBuffers());
    // The buffer is at least 20 ms and the fill lead is clamped to 5–1000 ms, whatever the
    // settings hold.
    m_player->SetBufferMs(static_cast<std::uint32_t>(std::max(settings::BufferMs(), 20)));
    m_player->SetLeadMs(static_cast<std::uint32_t>(std::clamp(settings::FillLeadMs(), 5, 1000)));
    m_player->SetMemCache(settings::MemCache());
    m_player->SetDiskCache(m_activeCache ? 0 : settings::DiskCache());
}

// ---- Tick ----------------------------------------------------------------------------------

void TPlayerUIObject::Tick(std::uint32_t ms)
{
    // The wrapped difference, read as signed, keeps the comparison right when the millisecond
    // clock wraps round.
    const std::uint32_t now = engine::ClockMs();
    if (static_cast<std::int32_t>(now - m_blinkDeadline) >= 0) {
        m_blinkPhase = !m_blinkPhase;
        m_blinkDeadline = now + kBlinkMs;
    }
    // Kept for BeatFlag, which asks the analyser about the window of the last tick.
    m_lastTickMs = ms;
    // The bend moves 1/2000 per millisecond, so it takes 2 s from 0 to full. A 40 ms tick moves it
    // by 0.02.
    const float e = ms / 2000.0f;
    // Direction 1 bends up and 2 bends down. Otherwise the bend drifts back toward 0 unless it is
    // held, and it stops at 0 rather than overshooting.
    if (m_bendDirection == 1) m_pitchBend = std::min(1.0f, m_pitchBend + e);
    else if (m_bendDirection == 2) m_pitchBend = std::max(-1.0f, m_pitchBend - e);
    else if (!m_bendHold) m_pitchBend = m_pitchBend > 0 ? std::max(0.0f, m_pitchBend - e) : std::min(0.0f, m_pitchBend + e);
    // The coast factor ramps between 0 and 1. With a 1000 ms up time and 40 ms ticks it reaches 1
    // after 25 ticks.
    if (m_coastDirection == 0)
        m_coastFactor = m_coastUpTime == 0 ? 1.0f : std::min(1.0f, m_coastFactor + float(ms) / m_coastUpTime);
    else
        m_coastFactor = m_coastDownTime == 0 ? 0.0f : std::max(0.0f, m_coastFactor - float(ms) / m_coastDownTime);
    // Flash counters count ticks down to 0; PressNumbered sets them in Loop mode.
    for (auto& flash : m_flash)
        if (flash > 0) --flash;
    // Speed is applied before SearchStep moves the position, and the tempo result is picked up
    // last.
    ApplySpeed();
    SearchStep();
    PollTempo();
}

float TPlayerUIObject::PitchPercent() const
{
    // Slider (when enabled) plus bend, times the selected range. With a range of 8, a slider at
    // 0.5 and no bend give 4 %.
    const float percent = ((m_pitchEnabled ? m_pitchSlider : 0.0f) + m_pitchBend) * kPitchRanges[m_pitchRange];
    // Under key lock the percentage is limited to ±50.
    return m_keyLock ? std::clamp(percent, -50.0f, 50.0f) : percent;
}

void TPlayerUIObject::ApplySpeed()
{
    engine::TStreamerPlayer& player = *m_player;
    if (!player.HasSong()) return;
    // While scratching, a moving jog drives the speed directly and the position is snapped to the
    // counted ticks.
    if (m_scratchEnabled) {
        if (m_jogSpeed != 0) {
            // A scratch that began from a pause starts playback, and sets a new base, whenever the
            // player is not playing.
            const bool resume = m_pausedAtScratchStart && player.State() != psPlaying;
            // The jog value is scaled by 100000/44100, so a jog of 0.441 plays at speed 1.
            const float m = m_jogSpeed * 100000.0f / 44100.0f;
            // A new base is taken at a resume or when the direction flips, because speed times m
            // is then zero or negative. ResolveScratch first settles the old base.
            if (resume || player.Speed() * m <= 0) {
                m_scratchBase = ResolveScratch();
                m_scratchTicks = 0;
                m_scratchBaseValid = true;
            }
            player.SetSpeed(m);
            if (resume) player.Play();
            return;
        }
        // The jog stopped on a scratch that began paused: the position settles and the deck pauses
        // again.
        if (m_pausedAtScratchStart) {
            ResolveScratch();
            player.Pause();
            return;
        }
        // The jog stopped while playing: the position settles and the normal speed below takes
        // over.
        ResolveScratch();
    }
    const bool scrubbing = player.State() == psScrubbing;
    // The coast ramp scales the speed only when coast is on and the deck is not scrubbing.
    const float a = m_coastEnabled && !scrubbing ? m_coastFactor : 1.0f;
    // Outside scratching, a jog only nudges the speed (a tenth of its value), and not at all while
    // scrubbing. The sync nudge always adds.
    const float nudge = (!scrubbing || m_scratchEnabled ? m_jogSpeed * 0.1f : 0.0f) + m_syncNudge;
    const float direction = m_reverse ? -1.0f : 1.0f;
    // A key change plays `shift` times faster (the pitch) and stretches the tempo back by as much.
    const float shift = static_cast<float>(std::exp2(m_keyShift / 12.0));
    if (m_keyLock) {
        // Under key lock, speed carries only the coast, direction and key shift. Pitch and nudge
        // go into the tempo adjustment, divided by shift, so +12 semitones with no pitch gives an
        // adjustment of 1/2−1 = −0.5 and an unchanged tempo.
        player.SetSpeed(a * direction * shift);
        player.SetTempoAdjust((1.0f + nudge + PitchPercent() / 100.0f) / shift - 1.0f);
    } else {
        // Without key lock the tempo adjustment only undoes the key shift, and the pitch changes
        // the speed itself.
        player.SetTempoAdjust(1.0f / shift - 1.0f);
        // A pitch of -100 % or below is a still deck, never a reversed one; a speed too small to
        // be heard as motion (rounding of the bend) is still too.
        float speed = (PitchPercent() / 100.0f + nudge + 1.0f) * a;
        // At −100 % pitch the factor is 0; below that it would be negative, and it is held at 0.
        if (speed < kStillSpeed) speed = 0;
        player.SetSpeed(speed * direction * shift);
    }
    // A finished coast-down pauses the player, leaving it ready for CoastUp to start again.
    if (m_coastEnabled && m_coastDirection == 1 && m_coastFactor == 0 && player.State() == psPlaying) player.Pause();
}

void TPlayerUIObject::SetReverse(bool on)
{
    m_reverse = on;
    ApplySpeed();
}

std::int64_t TPlayerUIObject::ResolveScratch()
{
    engine::TStreamerPlayer& player = *m_player;
    const std::int64_t position = player.Position();
    // Each base is used once: the flag is cleared here, so later calls just report the position.
    if (!m_scratchBaseValid) return position;
    m_scratchBaseValid = false;
    const std::int64_t target =
        m_scratchBase + static_cast<std::int64_t>(std::llround(double(player.MsToBytes(false, 1000)) * m_scratchTicks / kJogEventsPerSecond));
    // A target further than 2.5 s away is ignored and the player keeps its own position.
    if (std::llabs(target - position) <= player.MsToBytes(false, kScratchReachMs)) {
        player.SetPosition(target);
        return target;
    }
    return position;
}

void TPlayerUIObject::UpdateScratchState()
{
    // Records whether this scratch began from a pause, which decides resume-and-repause in
    // ApplySpeed. The counters are reset so the old base is not applied.
    m_pausedAtScratchStart = m_scratchEnabled && m_player->State() == psPaused;
    if (m_scratchEnabled) {
        m_scratchTicks = 0;
        m_scratchBase = 0;
        m_scratchBaseValid = false;
    }
}

void TPlayerUIObject::SetJogSpeed(float value)
{
    engine::TStreamerPlayer& player = *m_player;
    // A non-finite jog counts as a still jog.
    m_jogSpeed = std::isfinite(value) ? value : 0.0f;
    if (player.HasSong()) {
        // Outside scratch mode, turning the jog on a deck that is not playing switches the player
        // to scrubbing.
        if (player.State() != psPlaying && m_jogSpeed != 0 && !m_scratchEnabled) player.Scrub();
        if (player.State() == psScrubbing && m_jogSpeed != 0) {
            // Each scrub event moves 3 ms in the jog's direction, never before the start of the
            // song.
            const double ms = std::round((m_jogSpeed > 0 ? 1 : -1) * 0.25 * 1000.0 / kJogEventsPerSecond);
            player.SetPosition(std::max<std::int64_t>(0, player.Position() + player.MsToBytes(false, ms)));
        }
    }
    ApplySpeed();
    // Counted after ApplySpeed. When that call set a new base it also zeroed the count, so the
    // starting event becomes tick 1.
    m_scratchTicks += m_jogSpeed > 0 ? 1 : m_jogSpeed < 0 ? -1 : 0;
}

void TPlayerUIObject::SetSearchSpeed(double value)
{
    // Non-finite or unchanged values change nothing.
    if (!std::isfinite(value) || value == m_searchSpeed) return;
    m_searchSpeed = value;
    engine::TStreamerPlayer& player = *m_player;
    if (!player.HasSong()) return;
    // A search on a deck that is not playing, outside scratch mode, puts the player in scrubbing.
    if (player.State() != psPlaying && !m_scratchEnabled) player.Scrub();
    // Returning the search to 0 calls the player's ReleaseUnprotected.
    if (value == 0) player.ReleaseUnprotected();
}

void TPlayerUIObject::SearchStep()
{
    engine::TStreamerPlayer& player = *m_player;
    if (m_searchSpeed == 0 || !player.HasSong()) return;
    // Each tick moves value/0.25 seconds: a search speed of 0.5 moves 2000 ms of bytes per tick,
    // and a negative value moves backwards.
    const std::int64_t d = player.MsToBytes(false, std::round(m_searchSpeed / 0.25 * 1000.0));
    const std::int64_t position = player.Position();
    const std::int64_t size = player.Size();
    // Forward steps stop at the song's size and backward steps stop at 0.
    if (d > 0) player.SetPosition(position + std::max<std::int64_t>(0, std::min(d, size - position)));
    else player.SetPosition(position - std::min(-d, position));
}

void TPlayerUIObject::ToggleJogMode()
{
    m_jogMode = !m_jogMode;
    // Switching the jog mode also ends any search.
    SetSearchSpeed(0);
}

void TPlayerUIObject::ToggleScratch()
{
    m_scratchEnabled = !m_scratchEnabled;
    UpdateScratchState();
}

// ---- Transport -----------------------------------------------------------------------------

void TPlayerUIObject::CoastUp()
{
    // Already playing: only the direction turns, and the ramp rises from wherever it is.
    m_coastDirection = 0;
    if (m_player->State() == psPlaying) return;
    // Starts from silence unless there is no up time.
    m_coastFactor = m_coastUpTime != 0 ? 0.0f : 1.0f;
    ApplySpeed();
    // The speed is applied before Play, so playback starts at the ramp's current factor.
    m_player->Play();
}

void TPlayerUIObject::CoastDown()
{
    m_coastDirection = 1;
    // With no down time the factor falls to 0 at once, and ApplySpeed then pauses a playing deck.
    if (m_coastDownTime == 0) m_coastFactor = 0;
    ApplySpeed();
}

void TPlayerUIObject::PressPlay()
{
    // Speed and volumes are applied first, so whatever state follows starts with current values.
    ApplySpeed();
    ApplyVolumes();
    engine::TStreamerPlayer& player = *m_player;
    if (player.HasSong()) {
        switch (player.State()) {
        case psPlaying:
            // Play on a playing deck either coasts down or pauses and returns to cue 0 when it
            // exists.
            if (m_coastEnabled) {
                CoastDown();
            } else {
                player.Pause();
                if (player.CueExists(0)) player.CueJump(0);
            }
            break;
        case psScrubbing:
            // Play while scrubbing ends any loop, makes the current point cue 0 and starts
            // playing.
            player.SetLooping(false);
            player.CueSet(0);
            if (m_coastEnabled) CoastUp();
            else player.Play();
            break;
        default:
            // From a pause, quantize starts on the beat.
            if (m_quantize && player.State() == psPaused) player.SetPosition(Quantized(player.Position()));
            if (m_coastEnabled) CoastUp();
            else {
                // Without coast, any leftover coast-down state is cleared, so ApplySpeed does not
                // hold the speed at 0.
                m_coastDirection = 0;
                m_coastFactor = 1.0f;
                player.Play();
            }
            break;
        }
    }
    // Refreshed after the state change, so a scratch now counts as started from a pause only when
    // the deck really is paused.
    UpdateScratchState();
}

void TPlayerUIObject::PressCue()
{
    // Cue 0 is set at the position, snapped to the beat when quantize is on.
    if (m_player->HasSong()) m_player->CueSetAt(0, Quantized(m_player->Position()));
}

void TPlayerUIObject::PressLoopIn()
{
    // Cue 0 doubles as the loop's start point; any running loop ends first.
    if (!m_player->HasSong()) return;
    m_player->SetLooping(false);
    m_loopBeats = 0;
    m_player->CueSetAt(0, Quantized(m_player->Position()));
}

void TPlayerUIObject::PressLoopOut()
{
    if (!m_player->HasSong()) return;
    m_loopBeats = 0;
    // OUT on a running loop only ends it.
    if (m_player->Looping()) {
        m_player->SetLooping(false);
        return;
    }
    std::int64_t end = Quantized(m_player->Position());
    // Quantized, OUT pressed within half a beat of IN would snap onto IN: the loop takes the
    // beat after it.
    if (m_quantize && m_player->CueExists(0) && end <= m_player->CuePosition(0)) {
        const TBeatGrid grid = Grid();
        // NextFrom is asked from one frame past IN, so the end lands on a later beat than IN.
        if (grid.HasGrid()) end = FramesToBytes(grid.NextFrom(BytesToFrames(m_player->CuePosition(0)) + 1));
    }
    // The loop runs from cue 0 to end.
    m_player->LoopTo(end, 0);
}

void TPlayerUIObject::PressReloop()
{
    if (m_player->HasSong() && m_player->CanReloop()) m_player->SetLooping(true);
}

void TPlayerUIObject::PressBop()
{
    // Returns to cue 0 only while playing.
    if (m_player->State() == psPlaying) m_player->CueJump(0);
}

void TPlayerUIObject::PressNumbered(std::int32_t n)
{
    // Only buttons 1 to 3 are handled. Every path below ends with the memory cue disarmed.
    if (n < 1 || n > 3) return;
    engine::TStreamerPlayer& player = *m_player;
    switch (m_buttonMode) {
    case TButtonMode::Fx: {
        // In Fx mode the settings name each button's function. "Scratch" and "Coast" toggle those
        // modes, and any other non-empty name goes to the effect toggle callback.
        const std::string name = settings::FxButton(n);
        if (name == "Scratch") ToggleScratch();
        else if (name == "Coast") ToggleCoast();
        else if (!name.empty() && m_effectToggle) m_effectToggle(*this, name);
        break;
    }
    case TButtonMode::Cue:
        // Cue mode uses only button 1: armed, it stores cue 1; otherwise it jumps to cue 1 when
        // that cue exists.
        if (n == 1 && player.HasSong()) {
            if (m_memoryCueArmed) player.CueSet(1);
            else if (player.CueExists(1)) player.CueJump(1);
        }
        break;
    case TButtonMode::Loop:
        if (n == 1 && player.HasSong()) {
            if (m_memoryCueArmed) {
                player.CueSet(1);
                m_memoryCueArmed = false;
            } else {
                // The jump flashes button 1 for kFlashTicks ticks, which Tick counts down.
                player.CueJump(1);
                m_flash = {kFlashTicks, 0, 0};
            }
        }
        break;
    }
    m_memoryCueArmed = false;
}

void TPlayerUIObject::CycleButtonMode()
{
    // Steps through the three button modes in declaration order and wraps back to the first.
    m_buttonMode = static_cast<TButtonMode>((static_cast<std::int32_t>(m_buttonMode) + 1) % 3);
}

std::int32_t TPlayerUIObject::FlashCounter(std::int32_t button) const
{
    // Buttons outside 1–3 report no flash.
    return button >= 1 && button <= 3 ? m_flash[static_cast<std::size_t>(button - 1)] : 0;
}

void TPlayerUIObject::RaiseNavigate(std::int32_t step, bool play)
{
    // The deck counts as busy for the whole navigation callback, which may load another song into
    // it.
    TBusy busy(*this);
    if (m_navigate) m_navigate(*this, step, play);
}

void TPlayerUIObject::Previous()
{
    engine::TStreamerPlayer& player = *m_player;
    // More than 2 s into a song, Previous restarts it. Otherwise it moves to the previous song and
    // keeps playing if the deck was.
    if (player.HasSong() && player.BytesToMs(false, player.Position()) > kPreviousRestartMs) {
        player.SetPosition(0);
        return;
    }
    RaiseNavigate(-1, player.State() == psPlaying);
}

void TPlayerUIObject::Next() { RaiseNavigate(1, m_player->State() == psPlaying); }
void TPlayerUIObject::Next10() { RaiseNavigate(10, m_player->State() == psPlaying); }

void TPlayerUIObject::OnEndReached()
{
    // The next song follows only when not searching backwards, and it plays unless single mode is
    // on.
    if (m_searchSpeed >= 0) RaiseNavigate(1, !m_singleMode);
}

void TPlayerUIObject::OnDeviceLost()
{
    // Kind 0 is reported as deck 1.
    ShowMessage("Deck " + std::to_string(m_player->Kind() + 1) +
                ": the sound device went away (unplugged, or the sound server stopped). The deck is paused where "
                "it was; press Play when the device is back.");
}

void TPlayerUIObject::SeekBy(std::int64_t bytes)
{
    if (m_player->HasSong()) m_player->SetPosition(m_player->Position() + bytes);
}

// ---- Loading -------------------------------------------------------------------------------

void TPlayerUIObject::LoadStreamer(streams::IInStreamer* streamer)
{
    // A streamer with no file name: no title, no tempo analysis.
    Load(streamer, {});
}

void TPlayerUIObject::Load(streams::IInStreamer* streamer, const std::string& fileName)
{
    {
        // The busy scope closes before m_songChanged runs, so the listener sees the deck no longer
        // busy.
        TBusy busy(*this);
        engine::TStreamerPlayer& player = *m_player;
        player.Stop();
        // Every song starts forwards, as its speed starts at 1.
        m_reverse = false;
        // The last song's tempo and beats go with it; until the new song's analysis is in, the
        // tempo is the default and taps count.
        m_tempoJob.reset();
        // The analyser is reset to manual at kDefaultBpm with no beats until StartTempo or a tap
        // changes it.
        m_tempo.reset();
        player.Analyser().ClearBeats();
        player.Analyser().SetAutomatic(false);
        player.Analyser().SetBpm(kDefaultBpm);
        // A null streamer unloads the deck.
        if (!streamer) {
            player.Load(nullptr);
        } else if (!m_activeCache && streams::CanSeekInPlace(streamer)) {
            player.Load(streamer);
        } else {
            com::TComPtr<streams::IInStreamer> cached = streams::CacheStreamerOrSource(streamer);
            player.Load(cached.Get());
        }
        // A freshly loaded song waits paused at its start.
        if (player.HasSong()) player.Pause();
        // The file name is kept only when a song actually loaded.
        m_songFile = player.HasSong() ? fileName : std::string();
        m_songTitle = {};
        if (!m_songFile.empty()) {
            try {
                // A lookup that throws leaves the title empty, and the file's stem fills it in.
                if (m_titleLookup) m_songTitle = m_titleLookup(m_songFile);
            } catch (const std::exception&) {
                // the file's name below
            }
            // For example, "music/Track 01.mp3" shows as "Track 01".
            if (m_songTitle.title.empty()) m_songTitle.title = std::filesystem::path(m_songFile).stem().string();
        }
        m_loopBeats = 0;
        m_rolling = false;
        LoadHotCues();
        // Counts every load, unloads included, so a changed serial means the song changed.
        ++m_songSerial;
    }
    // Called outside the busy scope, after all the deck's state for the new song is in place.
    if (m_songChanged) m_songChanged(*this);
}

namespace {

// The readers' own account of a failure goes to the program's log, for whoever looks into it.
void LogSongProblem(const std::string& name, const std::string& reason)
{
    // Nothing is logged when the user data folder cannot be made.
    const std::filesystem::path folder = platform::UserDataFolder();
    if (!platform::EnsureFolder(folder)) return;
    foundation::WriteLogLine(folder / "tornel.log", "Could not open \"" + name + "\": " + reason);
}

} // namespace

bool TPlayerUIObject::OpenFile(const std::string& name, TOpenReport report, streams::TSongProblem* problem)
{
    // Records the problem, shows its text only for TOpenReport::Tell, and returns false so the
    // callers can write return fail(...).
    auto fail = [&](streams::TSongProblem why, std::int64_t damageAt = -1) {
        if (problem) *problem = why;
        if (report == TOpenReport::Tell) ShowMessage(skin::SongProblemText(why, name, damageAt));
        return false;
    };
    // The caller's problem starts at None and is overwritten only by a failure.
    if (problem) *problem = streams::TSongProblem::None;
    // What the file system already tells: nothing is opened that is missing, a folder, a pipe or
    // a device (reading those could wait for ever), unreadable or empty.
    if (const streams::TSongProblem why = streams::CheckSongPath(name); why != streams::TSongProblem::None)
        return fail(why);
    try {
        std::string fileName = name;
        const std::string extension = Upper(streams::FileExtension(name));
        // CD track names are rewritten into the drive form or the player form, depending on the
        // ASPI setting.
        if (extension == ".CDA") {
            fileName = streams::RewriteCdTrackName(name, settings::UseAspi() ? streams::TCdNameForm::Drive
                                                                              : streams::TCdNameForm::Player);
        } else if (!extension.empty()) {
            // Every extension with a streamer of its own, and what the default decoder plays.
            const bool own = streams::FindStreamerEntry(extension).has_value();
            const bool decoded = streams::FindStreamerEntry(streams::kDefaultStreamerKey).has_value() &&
                                 std::find_if(kDecoderExtensions.begin(), kDecoderExtensions.end(),
                                              [&](const char* e) { return extension == e; }) != kDecoderExtensions.end();
            // What the file holds comes first (a text file is a text file, whatever its name),
            // as a playlist says it.
            if (!own && !decoded) return fail(streams::DiagnoseSongFile(name, "No decoder"));
        }
        com::TComPtr<streams::IInStreamer> streamer = streams::OpenSongForPlayback(fileName);
        // A song with no sound at all (a WAV file that is only its header) is not loaded.
        if (std::int64_t size = -1; streamer && com::Succeeded(streamer->GetSize(&size)) && size == 0) {
            LogSongProblem(name, "no sound after the header");
            return fail(streams::TSongProblem::Empty);
        }
        Load(streamer.Get(), name);
        // Tempo analysis starts only for a song that loaded, and it uses the possibly rewritten
        // file name.
        if (m_player->HasSong()) StartTempo(fileName);
        // A Load that left no song fails with None, the problem kind with no specific cause.
        return m_player->HasSong() || fail(streams::TSongProblem::None);
    } catch (const streams::ESongOpenError& e) {
        LogSongProblem(name, e.what());
        // A decoder's reason is used to work out both the problem shown and the position of any
        // damage.
        return fail(streams::DiagnoseSongFile(name, e.Reason()), streams::DamagePosition(e.Reason()));
    } catch (const std::exception& e) {
        LogSongProblem(name, e.what());
        return fail(streams::TSongProblem::None);
    } catch (...) {
        return fail(streams::TSongProblem::None);
    }
}

void TPlayerUIObject::Eject(bool control)
{
    // Without a song-asking callback, or when it returns an empty name, nothing happens.
    if (!m_askSong) return;
    const std::string name = m_askSong(control);
    if (!name.empty()) OpenFile(name);
}

void TPlayerUIObject::ShowMessage(const std::string& text)
{
    // With no message callback installed, messages are dropped.
    if (m_message) m_message(text);
}

// ---- Speed controls ------------------------------------------------------------------------

void TPlayerUIObject::SetPitchSlider(float value)
{
    if (!std::isfinite(value)) return;
    value = std::clamp(value, -1.0f, 1.0f);
    // Values within the dead zone of centre count as exactly 0.
    m_pitchSlider = std::fabs(value) < kPitchDeadZone ? 0.0f : value;
    ApplySpeed();
}

void TPlayerUIObject::SetSyncPitch(float value, float nudge)
{
    // Sync sets the slider without the dead zone. An unchanged pair skips ApplySpeed.
    if (!std::isfinite(value) || !std::isfinite(nudge)) return;
    value = std::clamp(value, -1.0f, 1.0f);
    if (value == m_pitchSlider && nudge == m_syncNudge) return;
    m_pitchSlider = value;
    m_syncNudge = nudge;
    ApplySpeed();
}

void TPlayerUIObject::TogglePitchEnabled()
{
    m_pitchEnabled = !m_pitchEnabled;
    ApplySpeed();
}

void TPlayerUIObject::CyclePitchRange()
{
    // Cycles ranges 0, 1, 2 and drops key lock, which ToggleKeyLock allows only at range 0.
    m_pitchRange = (m_pitchRange + 1) % 3;
    m_keyLock = false;
    ApplySpeed();
}

void TPlayerUIObject::ToggleKeyLock()
{
    if (m_pitchRange != 0) return;
    m_keyLock = !m_keyLock;
    ApplySpeed();
}

// ---- Volumes and equaliser -----------------------------------------------------------------

void TPlayerUIObject::ApplyVolumes()
{
    engine::TStreamerPlayer& player = *m_player;
    com::TComPtr<engine::IDirectSoundSet> set = player.GetSoundSet();
    // Channel 0 is main and channel 1 is monitor. A set lacking a channel has that volume held at
    // 0.
    const std::int32_t count = set ? set->GetCount() : 0;
    if (count < 1) m_mainVolume = 0;
    if (count < 2) m_monitorVolume = 0;
    // Main is scaled by the crossfader gain: a main of 80 with a gain of 50 plays at 40 %.
    const std::int32_t main =
        m_muteMain ? engine::PercentToAttenuation(0)
                   : engine::PercentToAttenuation(static_cast<std::int32_t>(std::lround(m_mainVolume * m_crossfaderGain / 100.0)));
    const std::int32_t monitor = m_muteMonitor ? engine::PercentToAttenuation(0) : engine::PercentToAttenuation(m_monitorVolume);
    if (count >= 1) player.SetChannelVolume(0, main);
    if (count >= 2) player.SetChannelVolume(1, monitor);
}

std::int32_t TPlayerUIObject::SetMainVolume(std::int32_t value)
{
    m_mainVolume = std::clamp(value, 0, 100);
    ApplyVolumes();
    return m_mainVolume;
}

std::int32_t TPlayerUIObject::SetMonitorVolume(std::int32_t value)
{
    m_monitorVolume = std::clamp(value, 0, 100);
    ApplyVolumes();
    return m_monitorVolume;
}

std::int32_t TPlayerUIObject::SetCrossfaderGain(std::int32_t value)
{
    m_crossfaderGain = std::clamp(value, 0, 100);
    ApplyVolumes();
    return m_crossfaderGain;
}

void TPlayerUIObject::ToggleMuteMain()
{
    m_muteMain = !m_muteMain;
    ApplyVolumes();
}

void TPlayerUIObject::ToggleMuteMonitor()
{
    m_muteMonitor = !m_muteMonitor;
    ApplyVolumes();
}

double TPlayerUIObject::VolumeNorm() const
{
    // The single volume control reads main while the monitor is muted, and monitor otherwise.
    return (m_muteMonitor ? m_mainVolume : m_monitorVolume) / 100.0;
}

void TPlayerUIObject::SetVolumeNorm(double value)
{
    if (!std::isfinite(value)) return;
    // 0..1 becomes a whole percent: 0.456 gives 46.
    const auto percent = static_cast<std::int32_t>(std::lround(std::clamp(value, 0.0, 1.0) * 100));
    if (m_muteMonitor) {
        SetMainVolume(percent);
        return;
    }
    // Held at 0 while the monitor is on but the set has no monitor channel.
    com::TComPtr<engine::IDirectSoundSet> set = m_player->GetSoundSet();
    SetMonitorVolume(set && set->GetCount() >= 2 ? percent : 0);
}

void TPlayerUIObject::SetBand(TBand band, float value)
{
    if (!std::isfinite(value)) return;
    // The knob is clamped to ±0.5, as the gain scale in ApplyBand expects.
    m_bands[band].value = std::clamp(value, -0.5f, 0.5f);
    ApplyBand(band);
}

void TPlayerUIObject::ApplyBand(TBand band)
{
    TBandState& state = m_bands[band];
    // One of the two equalisers hears the knob; the other stays flat (and passes the song as is).
    const auto isolated = static_cast<TBandIsolator::TBand>(band);
    // In kill mode the isolator applies the knob gain and the parametric effect stays at 0 dB.
    // Otherwise the isolator stays at 1 and the parametric effect applies the value times 30 dB.
    m_isolator->SetGain(isolated, m_killMode ? TBandIsolator::KnobGain(state.value) : 1.0f);
    // A band whose effect failed to load has only the isolator.
    if (!state.params) return;
    state.params->SetParam(effects::parameq::Center, static_cast<float>(state.hz));
    state.params->SetParam(effects::parameq::Bandwidth, kBandwidthSemitones);
    state.params->SetParam(effects::parameq::Gain, m_killMode ? 0.0f : state.value * kBandGainDb);
}

// ---- Displays ------------------------------------------------------------------------------

void TPlayerUIObject::TapBpm()
{
    m_showBpm = true;
    // A tap switches the analyser to manual tempo.
    m_player->Analyser().SetAutomatic(false);
    m_player->Analyser().Tap(engine::ClockMs());
}

void TPlayerUIObject::ToggleAutoBpm()
{
    engine::TBPMEngine& analyser = m_player->Analyser();
    // Toggling from automatic turns it off. Turning it back on needs a stored analysis that found
    // a tempo; otherwise nothing changes.
    if (analyser.Automatic()) analyser.SetAutomatic(false);
    else if (m_tempo && m_tempo->Found()) ApplyTempo(*m_tempo);
}

// ---- Tempo analysis ------------------------------------------------------------------------

void TPlayerUIObject::SetTempoStore(TTempoLookup lookup, TTempoKeep keep)
{
    m_tempoLookup = std::move(lookup);
    m_tempoKeep = std::move(keep);
}

namespace {

// Without a store, the songs analysed since the program started, shared by both decks: a song
// loaded again (or on the other deck) is not analysed again. Keyed by name, size and time of the
// last change, so an edited file is; user-interface thread only.
struct TSessionTempo
{
    // When full, the whole map is cleared rather than dropping single entries.
    static constexpr std::size_t kMaxSongs = 256;
    std::map<std::string, engine::TTempoAnalysis> songs;

    static TSessionTempo& Instance()
    {
        static TSessionTempo instance;
        return instance;
    }
    // Joins the name, size and write-time count with newlines. Any file-system error gives no key,
    // so that song is neither found nor kept.
    static std::optional<std::string> Key(const std::string& fileName)
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(fileName, error);
        if (error) return std::nullopt;
        const auto changed = std::filesystem::last_write_time(fileName, error);
        if (error) return std::nullopt;
        return fileName + '\n' + std::to_string(size) + '\n' + std::to_string(changed.time_since_epoch().count());
    }
    std::optional<engine::TTempoAnalysis> Find(const std::string& fileName)
    {
        const auto key = Key(fileName);
        if (!key) return std::nullopt;
        const auto it = songs.find(*key);
        if (it == songs.end()) return std::nullopt;
        return it->second;
    }
    void Keep(const std::string& fileName, const engine::TTempoAnalysis& analysis)
    {
        const auto key = Key(fileName);
        if (!key) return;
        if (songs.size() >= kMaxSongs) songs.clear();
        songs[*key] = analysis;
    }
};

} // namespace

void TPlayerUIObject::StartTempo(const std::string& fileName)
{
    // A supplied store is asked instead of the session cache.
    const std::optional<engine::TTempoAnalysis> known =
        m_tempoLookup ? m_tempoLookup(fileName) : TSessionTempo::Instance().Find(fileName);
    // A stored result is used even if it found no tempo, so that song is not analysed again.
    if (known) {
        m_tempo = known;
        if (known->Found()) ApplyTempo(*known);
        return;
    }
    try {
        // The analysis runs as a job that PollTempo collects on a later tick.
        m_tempoJob = std::make_unique<engine::TTempoAnalysisJob>(fileName);
    } catch (const std::system_error&) {
        // No thread to be had: the deck plays on at the default tempo, taps still count.
        m_tempoJob.reset();
    }
}

void TPlayerUIObject::PollTempo()
{
    // Nothing happens until the job is done. Moving it out means the job object is destroyed at
    // the end of this call.
    if (!m_tempoJob || !m_tempoJob->Done()) return;
    std::unique_ptr<engine::TTempoAnalysisJob> job = std::move(m_tempoJob);
    m_tempo = job->Result();
    // A job with no result keeps nothing, and the default tempo stays.
    if (!m_tempo) return;
    // With a keep callback the result goes to it. The session cache is used only when neither
    // store callback exists.
    if (m_tempoKeep) m_tempoKeep(job->FileName(), *m_tempo);
    else if (!m_tempoLookup) TSessionTempo::Instance().Keep(job->FileName(), *m_tempo);
    if (m_tempo->Found()) ApplyTempo(*m_tempo);
}

void TPlayerUIObject::AwaitTempo()
{
    if (!m_tempoJob) return;
    // Blocks until the analysis finishes, then collects it as a tick would.
    m_tempoJob->Wait();
    PollTempo();
}

void TPlayerUIObject::ApplyTempo(const engine::TTempoAnalysis& analysis)
{
    engine::TBPMEngine& analyser = m_player->Analyser();
    const engine::WAVEFORMATEX* format = m_player->Format();
    // Without a format or a block size, no beat position can be computed and nothing changes.
    if (!format || format->nBlockAlign == 0) return;
    std::vector<std::int64_t> positions;
    positions.reserve(analysis.beats.size());
    for (double seconds : analysis.beats)
        if (seconds >= 0) positions.push_back(std::llround(seconds * format->nSamplesPerSec) * format->nBlockAlign);
    analyser.SetBeats(std::move(positions));
    analyser.SetBpm(analysis.bpm);
    analyser.SetAutomatic(true);
    // The BPM display turns on unless the display has been chosen explicitly.
    if (!m_bpmDisplayChosen) m_showBpm = true;
}

void TPlayerUIObject::Times(std::int32_t& track, std::int32_t& minutes, std::int32_t& seconds, std::int32_t& frames)
{
    engine::TStreamerPlayer& player = *m_player;
    track = m_trackNumber;
    const std::int64_t position = player.Position();
    // In remaining mode the shown time counts down to 0, and it never goes negative.
    const std::int64_t shown = m_timeRemaining ? std::max<std::int64_t>(0, player.Size() - position) : position;
    const std::int64_t ms = std::max<std::int64_t>(0, player.BytesToMs(false, shown));
    minutes = static_cast<std::int32_t>(ms / 60000);
    seconds = static_cast<std::int32_t>(ms % 60000 / 1000);
    // Frames are 75ths of a second: 61234 ms shows 1 min 1 s and 234*75/1000 = 17 frames.
    frames = static_cast<std::int32_t>(ms % 1000 * 75 / 1000);
}

std::int32_t TPlayerUIObject::Progress()
{
    const std::int64_t size = m_player->Size();
    // An unknown or empty length shows the start.
    if (size <= 0) return 0;
    // The position on a 0–500 scale: halfway through gives 250.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(m_player->Position() * 500 / size, 0, 500));
}

void TPlayerUIObject::SetProgress(double value)
{
    if (!m_player->HasSong() || !std::isfinite(value)) return;
    value = std::clamp(value, 0.0, 500.0);
    // The inverse of Progress: 250 moves to half the song's size.
    m_player->SetPosition(std::llround(double(m_player->Size()) * value / 500.0));
}

double TPlayerUIObject::BpmDisplay()
{
    // The tempo heard is the base BPM times |speed| times (1 + tempo adjust): 120 BPM at speed
    // 1.05 shows 126.
    const double heard = std::fabs(m_player->Speed()) * m_player->Analyser().Bpm() * (1.0 + m_player->TempoAdjust());
    if (m_syncNudge == 0) return heard;
    // The tempo the deck is locked at, without the nudge that keeps its beat in phase.
    const double rate = 1.0 + PitchPercent() / 100.0;
    // The nudge is taken out. With a rate of 1.02, a nudge of 0.01 and 120 BPM, the heard 123.6 is
    // shown as 122.4.
    return rate + m_syncNudge > 0 ? heard * rate / (rate + m_syncNudge) : heard;
}

void TPlayerUIObject::ShiftKey(int semitones)
{
    // The shift stays within ±kMaxKeyShift semitones.
    m_keyShift = std::clamp(m_keyShift + semitones, -kMaxKeyShift, kMaxKeyShift);
    ApplySpeed();
}

int TPlayerUIObject::SoundingKey()
{
    // No key shows without a song or without a key found by the analysis.
    if (!m_tempo || !m_tempo->key.Found() || !m_player->HasSong()) return engine::kNoKey;
    // Key lock keeps the pitch whatever the tempo; without it the speed is the pitch. A still or
    // scratched deck shows the key it plays at its pitch setting.
    const double speed = m_keyLock ? 1.0 : 1.0 + PitchPercent() / 100.0;
    return engine::SoundingKey(m_tempo->key.key, speed, m_keyShift);
}

std::string TPlayerUIObject::KeyDisplay()
{
    return engine::KeyName(SoundingKey(), static_cast<engine::EKeyNotation>(settings::KeyNotation()));
}

bool TPlayerUIObject::BeatFlag()
{
    // Beats flash only while playing, tested over the last tick's length.
    return m_player->State() == psPlaying &&
           m_player->Analyser().IsBeat(static_cast<std::int32_t>(m_lastTickMs), m_player->Position());
}

// ---- Busy ----------------------------------------------------------------------------------

void TPlayerUIObject::BeginBusy()
{
    // Listeners hear only the change from idle to busy, not nested begins.
    if (m_busyCount++ == 0 && m_busyChanged) m_busyChanged(*this);
}

void TPlayerUIObject::EndBusy()
{
    if (m_busyCount <= 0) return;
    // An extra EndBusy is ignored. Listeners hear only the return to 0.
    if (--m_busyCount == 0 && m_busyChanged) m_busyChanged(*this);
}

} // namespace tornel::deck
