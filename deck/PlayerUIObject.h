#pragma once
// The brain of one deck: turns what a DJ touches (play, cue, loop buttons, the pitch fader and
// bend, the jog and search wheels, volumes, mutes and the three-band equaliser) into player
// calls, with the timing that makes them feel like a deck: motor ramps (coast), a bend that
// grows while held, key lock by time stretch, scratching that lands where the record should be,
// and a 50 ms tick that advances all of it.
//
// Threads: everything here runs on the user-interface thread. The player's end-of-song event
// arrives on its timer thread and is posted to the user-interface thread before it acts.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "deck/BandIsolator.h"
#include "deck/BeatGrid.h"
#include "engine/MediaObject.h"
#include "engine/SongAnalysis.h"
#include "engine/StreamerPlayer.h"
#include "streams/SongFile.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::deck {

// Whether a song that does not open is told to the user (a DJ who asked for it), or left to the
// caller (a playlist stepping on, which marks the entry and goes to the next).
enum class TOpenReport
{
    Tell,
    Quiet
};

// One of a deck's hot cues: a place in the song with a colour (0xRRGGBB) and a label.
struct THotCue
{
    bool set = false;
    std::int64_t frame = 0; // of the song's PCM
    std::uint32_t colour = 0;
    std::string label;
};

// What the deck shows of its song.
struct TSongTitle
{
    std::string title;
    std::string artist;
};

enum class TButtonMode : std::int32_t
{
    Fx = 0,
    Cue = 1,
    Loop = 2
};

class TPlayerUIObject
{
public:
    // (deck, step, play)
    using TNavigateEvent = std::function<void(TPlayerUIObject& deck, std::int32_t step, bool play)>;
    using TDeckEvent = std::function<void(TPlayerUIObject& deck)>;
    // The user's message ("Could not open file ...").
    using TMessageEvent = std::function<void(const std::string& text)>;
    // Toggles the deck's effect of that name (the effect objects own the effects).
    using TEffectToggleEvent = std::function<void(TPlayerUIObject& deck, const std::string& name)>;
    // Asks the user for a song: a URL when control is held, else a file; empty when cancelled.
    using TAskSongEvent = std::function<std::string(bool control)>;

    static constexpr std::array<float, 3> kPitchRanges{12.0f, 24.0f, 50.0f};
    static constexpr std::uint32_t kBlinkMs = 500;
    static constexpr float kPitchDeadZone = 0.025f;
    static constexpr std::int32_t kFlashTicks = 50;
    enum TBand
    {
        kBass = 0,
        kMedium = 1,
        kTreble = 2
    };

    explicit TPlayerUIObject(std::int32_t kind);
    ~TPlayerUIObject();
    TPlayerUIObject(const TPlayerUIObject&) = delete;
    TPlayerUIObject& operator=(const TPlayerUIObject&) = delete;

    engine::TStreamerPlayer& Player() { return *m_player; }

    // Transport.
    void PressPlay();
    void PressCue();
    void PressLoopIn();
    void PressLoopOut();
    void PressReloop();
    void PressBop();
    void ToggleMemoryCue() { m_memoryCueArmed = !m_memoryCueArmed; }
    void PressNumbered(std::int32_t n);
    void ToggleSingle() { m_singleMode = !m_singleMode; }
    void Previous();
    void Next();
    void Next10();
    void SeekBy(std::int64_t bytes);
    // Opens a song by name; false when it cannot be opened, with the reason in problem (when
    // given) and, by report, told to the user. A song that does not open leaves the deck as it was.
    bool OpenFile(const std::string& name, TOpenReport report = TOpenReport::Tell,
                  streams::TSongProblem* problem = nullptr);
    void LoadStreamer(streams::IInStreamer* streamer);
    void Eject(bool control);

    // Speed.
    void SetPitchSlider(float value);
    // Sync lock's hold on the deck: the slider as the tempo asks it (no dead zone around the
    // centre) and a nudge of the tempo that keeps the beat in phase (a fraction: 0.002 plays
    // 0.2 % faster), which the pitch display leaves out.
    void SetSyncPitch(float value, float nudge);
    float SyncNudge() const { return m_syncNudge; }
    void TogglePitchEnabled();
    void CyclePitchRange();
    void ToggleKeyLock();
    // Key change: the song played `semitones` up (down when negative, -6 to 6) at the same tempo,
    // the speed moving the pitch and the key lock's time stretch taking the tempo back.
    static constexpr int kMaxKeyShift = 6;
    void ShiftKey(int semitones);
    void ResetKeyShift() { ShiftKey(-m_keyShift); }
    int KeyShift() const { return m_keyShift; }
    void BendUp() { m_bendDirection = 1; }
    void BendDown() { m_bendDirection = 2; }
    void BendRelease() { m_bendDirection = 0; }
    void ToggleHold() { m_bendHold = !m_bendHold; }
    void SetJogSpeed(float value);
    void SetSearchSpeed(double value);
    void ToggleJogMode();
    void ToggleScratch();
    void ToggleCoast() { m_coastEnabled = !m_coastEnabled; }

    // Mixing; the setters answer the stored value.
    std::int32_t SetMainVolume(std::int32_t value);
    std::int32_t SetMonitorVolume(std::int32_t value);
    std::int32_t SetCrossfaderGain(std::int32_t value);
    void ToggleMuteMain();
    void ToggleMuteMonitor();
    void SetBass(float value) { SetBand(kBass, value); }
    void SetMedium(float value) { SetBand(kMedium, value); }
    void SetTreble(float value) { SetBand(kTreble, value); }
    // The one-knob volume, 0..1.
    double VolumeNorm() const;
    void SetVolumeNorm(double value);

    // Display.
    void ToggleTimeMode() { m_timeRemaining = !m_timeRemaining; }
    void ToggleBpmDisplay()
    {
        m_showBpm = !m_showBpm;
        m_bpmDisplayChosen = true;
    }
    // A tap switches the automatic tempo off: what the DJ taps overrides what was detected.
    void TapBpm();
    // Automatic tempo off (taps count), or back on with the detected tempo when there is one.
    void ToggleAutoBpm();
    void CycleButtonMode();
    void Times(std::int32_t& track, std::int32_t& minutes, std::int32_t& seconds, std::int32_t& frames);
    std::int32_t Progress();
    void SetProgress(double value);
    float PitchPercent() const;
    double BpmDisplay();
    // The key the song sounds in now: its analysed key moved by the speed when key lock is off
    // (+6 % is a semitone up); engine::kNoKey before the analysis or for a song without a key.
    int SoundingKey();
    // SoundingKey in the notation chosen in SETUP ("" for none).
    std::string KeyDisplay();
    bool BeatFlag();

    // Tempo analysis. Opening a song by name starts its analysis on a worker thread; the tick
    // that finds it done gives the player's analyser the tempo and the beats and switches the
    // automatic tempo on. A store (the music library) may answer a known song at once and keep
    // the result of a new one; without one, the songs analysed since the program started are
    // remembered (by name, size and time of change), so a song loaded again is not analysed again.
    using TTempoLookup = std::function<std::optional<engine::TTempoAnalysis>(const std::string& fileName)>;
    using TTempoKeep = std::function<void(const std::string& fileName, const engine::TTempoAnalysis& analysis)>;
    void SetTempoStore(TTempoLookup lookup, TTempoKeep keep);
    // The loaded song's analysis, once done (nothing while it runs or when it failed).
    const std::optional<engine::TTempoAnalysis>& Tempo() const { return m_tempo; }
    bool TempoPending() const { return m_tempoJob != nullptr; }
    // Waits for a running analysis and applies it (for drivers that keep their own time).
    void AwaitTempo();

    // The song on the deck as the DJ knows it. Titles come from the lookup (the library's row,
    // else the file's tags); without one, or where it knows no title, the file's name is the
    // title. Opening a song asks it once.
    using TSongTitleLookup = std::function<TSongTitle(const std::string& fileName)>;
    void SetSongTitles(TSongTitleLookup lookup) { m_titleLookup = std::move(lookup); }
    // The file the song was opened from (empty without a song, or for a song not opened by name).
    const std::string& SongFile() const { return m_songFile; }
    const TSongTitle& SongTitle() const { return m_songTitle; }
    // Counts the songs loaded and unloaded: a display that sees it change shows the new song.
    std::uint32_t SongSerial() const { return m_songSerial; }

    // Performance controls (PerformanceControls.cpp): the beat grid, quantize, beat loops and
    // rolls, beat jumps and hot cues.
    static constexpr std::int32_t kHotCues = 8;
    // The player's cue slots: the beat loop's start, then the hot cues (kept loaded).
    static constexpr std::int32_t kBeatLoopCue = 9;
    static constexpr std::int32_t kHotCueCue = 10;
    // The song's beats (its analysis while the tempo is automatic, else the tapped tempo).
    TBeatGrid Grid() const;
    void SetQuantize(bool on) { m_quantize = on; }
    bool Quantize() const { return m_quantize; }
    // A loop of beats (1/8 to 32) from the next beat (quantize on) or the position; the same
    // size pressed again ends it.
    void BeatLoop(double beats);
    // The active loop's length in beats (0 without a loop or a tempo).
    double LoopBeats();
    void HalveLoop();
    void DoubleLoop();
    // A loop held while the button is: on release the deck goes on where the song would be.
    void RollPress(double beats);
    void RollRelease();
    bool Rolling() const { return m_rolling; }
    // Moves by beats (negative: back) along the grid, from the place a jump replaces, so the
    // beat goes on; by the tempo without a grid. An active loop moves with it.
    void BeatJump(double beats);
    // n = 1..8: sets the cue where none is (on the nearest beat with quantize), else jumps to it
    // (playing on while playing).
    void PressHotCue(std::int32_t n);
    void ClearHotCue(std::int32_t n);
    void SetHotCueLabel(std::int32_t n, const std::string& label);
    void SetHotCueColour(std::int32_t n, std::uint32_t colour);
    const THotCue& HotCue(std::int32_t n) const;
    double HotCueMs(std::int32_t n) const;
    // Hot cues are kept per song: the store answers a song's cues when it loads and keeps them
    // whenever one changes.
    using THotCueLookup = std::function<std::array<THotCue, kHotCues>(const std::string& fileName)>;
    using THotCueKeep = std::function<void(const std::string& fileName, const std::array<THotCue, kHotCues>& cues)>;
    void SetHotCueStore(THotCueLookup lookup, THotCueKeep keep);
    // The position in milliseconds of the song (unscaled).
    double PositionMs();

    // Other.
    void Tick(std::uint32_t ms);
    void ApplySettings();
    void BeginBusy();
    void EndBusy();
    void ApplySpeed();
    void ApplyVolumes();

    // Events.
    void SetNavigate(TNavigateEvent event) { m_navigate = std::move(event); }
    void SetBusyChanged(TDeckEvent event) { m_busyChanged = std::move(event); }
    void SetMessage(TMessageEvent event) { m_message = std::move(event); }
    void SetEffectToggle(TEffectToggleEvent event) { m_effectToggle = std::move(event); }
    void SetAskSong(TAskSongEvent event) { m_askSong = std::move(event); }
    // Raised when a song was loaded, or the deck emptied.
    void SetSongChanged(TDeckEvent event) { m_songChanged = std::move(event); }

    // State, for displays and tests.
    bool BlinkPhase() const { return m_blinkPhase; }
    bool JogMode() const { return m_jogMode; }
    bool KeyLock() const { return m_keyLock; }
    double SearchSpeed() const { return m_searchSpeed; }
    float PitchSlider() const { return m_pitchSlider; }
    bool PitchEnabled() const { return m_pitchEnabled; }
    std::int32_t PitchRange() const { return m_pitchRange; }
    float PitchBend() const { return m_pitchBend; }
    bool BendHold() const { return m_bendHold; }
    bool CoastEnabled() const { return m_coastEnabled; }
    float CoastFactor() const { return m_coastFactor; }
    std::int32_t CoastUpTime() const { return m_coastUpTime; }
    std::int32_t CoastDownTime() const { return m_coastDownTime; }
    std::int32_t FlashCounter(std::int32_t button) const;
    std::int32_t MainVolume() const { return m_mainVolume; }
    std::int32_t MonitorVolume() const { return m_monitorVolume; }
    std::int32_t CrossfaderGain() const { return m_crossfaderGain; }
    bool MuteMain() const { return m_muteMain; }
    bool MuteMonitor() const { return m_muteMonitor; }
    bool TimeRemaining() const { return m_timeRemaining; }
    bool ScratchEnabled() const { return m_scratchEnabled; }
    // Jog events counted in the current scratch (signed by direction).
    std::int64_t ScratchTicks() const { return m_scratchTicks; }
    bool MemoryCueArmed() const { return m_memoryCueArmed; }
    TButtonMode ButtonMode() const { return m_buttonMode; }
    bool ShowBpm() const { return m_showBpm; }
    // The tempo the deck shows was found by the analysis but with little confidence: sync may
    // rely on a wrong tempo, so the deck says so.
    static constexpr double kSureConfidence = 0.5;
    bool TempoUncertain() const
    {
        return m_player->Analyser().Automatic() && m_tempo && m_tempo->Found() && m_tempo->confidence < kSureConfidence;
    }
    // The AUTO lamp: lit while the tempo is the analysis', blinking while that is uncertain.
    bool AutoBpmLamp() const { return m_player->Analyser().Automatic() && (!TempoUncertain() || m_blinkPhase); }
    std::int32_t TrackNumber() const { return m_trackNumber; }
    void SetTrackNumber(std::int32_t n) { m_trackNumber = n; }
    bool SingleMode() const { return m_singleMode; }
    std::int32_t BusyCount() const { return m_busyCount; }
    float Band(TBand band) const { return m_bands[band].value; }
    std::int32_t BandFrequency(TBand band) const { return m_bands[band].hz; }
    bool ActiveCache() const { return m_activeCache; }
    // The equaliser's kill mode (Player\EqualiserKill): the bands are an isolator's; off, the
    // parametric bells around each band's frequency.
    bool KillMode() const { return m_killMode; }
    // Plays the song backwards (the speed the deck gives the player turns round).
    void SetReverse(bool on);
    bool Reverse() const { return m_reverse; }
    const TBandIsolator& Isolator() const { return *m_isolator; }

private:
    struct TBandState
    {
        std::int32_t hz = 0;
        com::TComPtr<effects::IEffectParams> params;
        float value = 0;
    };

    void SetBand(TBand band, float value);
    void Load(streams::IInStreamer* streamer, const std::string& fileName);
    void ApplyBand(TBand band);
    std::int64_t ResolveScratch();
    void UpdateScratchState();
    void CoastUp();
    void CoastDown();
    void SearchStep();
    void RaiseNavigate(std::int32_t step, bool play);
    void OnEndReached();
    void OnDeviceLost();
    void ShowMessage(const std::string& text);
    void StartTempo(const std::string& fileName);
    void PollTempo();
    void ApplyTempo(const engine::TTempoAnalysis& analysis);
    // The position on the nearest beat with quantize on and a grid, else itself (bytes).
    std::int64_t Quantized(std::int64_t position) const;
    std::int64_t FramesToBytes(double frames) const;
    double BytesToFrames(std::int64_t bytes) const;
    void LoadHotCues();
    void KeepHotCues();

    std::unique_ptr<engine::TStreamerPlayer> m_player;
    bool m_quantize = false;
    double m_loopBeats = 0; // the size of the beat loop set (0: a loop set by hand, or none)
    bool m_rolling = false;
    std::int64_t m_rollOrigin = 0;
    std::uint32_t m_rollStartMs = 0;
    std::array<THotCue, kHotCues> m_hotCues{};
    THotCueLookup m_hotCueLookup;
    THotCueKeep m_hotCueKeep;
    std::unique_ptr<engine::TTempoAnalysisJob> m_tempoJob;
    std::optional<engine::TTempoAnalysis> m_tempo;
    TTempoLookup m_tempoLookup;
    TTempoKeep m_tempoKeep;
    bool m_blinkPhase = false;
    std::uint32_t m_blinkDeadline = 0;
    std::uint32_t m_lastTickMs = 0;
    bool m_jogMode = true;
    float m_jogSpeed = 0;
    std::int64_t m_scratchTicks = 0;
    std::int64_t m_scratchBase = 0;
    bool m_scratchBaseValid = false;
    bool m_keyLock = true;
    double m_searchSpeed = 0;
    float m_pitchSlider = 0;
    float m_syncNudge = 0;
    bool m_pitchEnabled = true;
    std::int32_t m_pitchRange = 0;
    float m_pitchBend = 0;
    std::int32_t m_bendDirection = 0;
    bool m_bendHold = false;
    bool m_coastEnabled = false;
    std::int32_t m_coastDirection = 0; // 0 up, 1 down
    float m_coastFactor = 1.0f;
    std::int32_t m_coastUpTime = 1000;
    std::int32_t m_coastDownTime = 1000;
    std::array<std::int32_t, 3> m_flash{};
    bool m_activeCache = false;
    std::int32_t m_mainVolume = 50;
    std::int32_t m_monitorVolume = 50;
    std::int32_t m_crossfaderGain = 100;
    bool m_muteMain = false;
    bool m_muteMonitor = true;
    bool m_timeRemaining = true;
    bool m_scratchEnabled = true;
    bool m_pausedAtScratchStart = false;
    bool m_memoryCueArmed = false;
    TButtonMode m_buttonMode = TButtonMode::Fx;
    bool m_showBpm = false;
    int m_keyShift = 0; // semitones, -kMaxKeyShift .. kMaxKeyShift
    bool m_bpmDisplayChosen = false; // the DJ picked BPM or pitch; a found tempo leaves it so
    std::int32_t m_trackNumber = 0;
    bool m_singleMode = false;
    std::int32_t m_busyCount = 0;
    std::array<TBandState, 3> m_bands;
    std::unique_ptr<TBandIsolator> m_isolator = std::make_unique<TBandIsolator>(); // outlives the player's use
    bool m_killMode = true;
    bool m_reverse = false;
    TNavigateEvent m_navigate;
    TDeckEvent m_busyChanged;
    TMessageEvent m_message;
    TEffectToggleEvent m_effectToggle;
    TAskSongEvent m_askSong;
    TDeckEvent m_songChanged;
    TSongTitleLookup m_titleLookup;
    std::string m_songFile;
    TSongTitle m_songTitle;
    std::uint32_t m_songSerial = 0;
    // Posted calls hold this; it is cleared when the deck goes, so a late call does nothing.
    std::shared_ptr<TPlayerUIObject*> m_self;
    // The thread that made the deck: the user-interface thread.
    std::thread::id m_uiThread;
};

} // namespace tornel::deck
