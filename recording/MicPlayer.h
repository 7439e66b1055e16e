#pragma once
// The microphone's player: captured audio from the wave capture goes through a ring and the
// player's own effect host into a streaming buffer on the microphone's output.
//
// Direct mode works on the mixer line of the input: the line's mute follows the microphone
// (muted while it is off), its volume follows the microphone's volume, and where the mixer can
// send the input straight to the output (the sound server's loopback, a card's monitoring path)
// that path plays while the microphone is on. The delayed software path is then silent, so the
// voice is heard once. With an effect switched on, the direct path is muted and the voice is
// heard through the software path and its effects. The recording tap always takes the voice
// at the volume the DJ hears. The mute state and volume found at start are restored at the end.
//
// Threads: the capture thread writes the ring; the player's timer thread reads it through the
// effect host; play, volume and effects come from the user-interface thread; mixer changes
// arrive on the mixer's own thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine/DMOEngine.h"
#include "engine/BaseStreamerPlayer.h"
#include "recording/MixerLines.h"
#include "recording/WaveRecorder.h"

namespace tornel::recording {

struct TMicSettings
{
    bool enabled = true;
    std::int32_t inputDevice = TWaveRecorder::kWaveMapper;
    std::uint32_t latencyMs = 50;
    bool useDirectMode = true;
    // From the settings store.
    static TMicSettings Stored();
};

class TMicPlayer final : public engine::TBaseStreamerPlayer
{
public:
    static constexpr std::int32_t kMicKind = 2;
    static constexpr std::uint32_t kRate = 44100;

    // Plays on set; settings from the store.
    explicit TMicPlayer(com::TComPtr<engine::IDirectSoundSet> set);
    TMicPlayer(com::TComPtr<engine::IDirectSoundSet> set, const TMicSettings& settings,
               std::shared_ptr<platform::capture::ICaptureBackend> backend = nullptr);
    ~TMicPlayer() override;

    // The microphone on or off; off (and false) while there is no capture.
    void SetPlaying(bool on);
    bool Playing() const { return m_playing.load(); }
    // Attenuation in hundredths of a decibel.
    void SetVolume(std::int32_t attenuation);
    std::int32_t Volume() const { return m_volume.load(); }
    // The input's mixer line changed from outside (direct mode): counted on every change, with
    // the line's volume in percent. Any thread.
    std::uint32_t LineChanges() const { return m_lineChanges.load(); }
    std::int32_t LinePercent() const { return m_linePercent.load(); }
    // An effect was switched on or off in the effect host: the voice's path follows.
    void EffectsChanged();

    effects::TDMOEngine* EffectHost() { return m_host.get(); }
    TWaveRecorder* Capture() { return m_capture.get(); }
    TBufferMgr& Ring() { return *m_ring; }
    // Why the microphone is silent (empty while capture runs).
    const std::string& CaptureError() const { return m_captureError; }
    // Direct mode is in use (asked for, and the input's mixer line was found).
    bool DirectMode() const { return m_mixer != nullptr; }
    const std::string& DirectModeError() const { return m_directError; }
    // The software path is silenced because the direct path plays.
    bool SoftwarePathMuted() const { return m_directPlaying.load(); }

    std::uint32_t Read(void* destination, std::uint32_t bytes, engine::TSeekData& entries) override;

protected:
    void Rebuild() override;

private:
    static std::uint32_t RingSource(void* self, void* destination, std::uint32_t bytes, engine::TSeekData& entries);
    void OpenDirectMode();
    void CloseDirectMode();
    void ApplyVolume();
    void UpdatePaths();
    void LineChanged();

    TMicSettings m_settings;
    std::unique_ptr<TWaveRecorder> m_capture;
    std::unique_ptr<TBufferMgr> m_ring;
    std::unique_ptr<effects::TDMOEngine> m_host;
    std::string m_captureError;
    std::string m_directError;
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_directPlaying{false};
    std::atomic<std::int32_t> m_volume{-10000};
    std::atomic<std::int32_t> m_linePercent{0};
    std::atomic<std::uint32_t> m_lineChanges{0};

    // Direct mode; the lock keeps the controls to one thread at a time.
    std::recursive_mutex m_mixerLock;
    std::unique_ptr<TMixer> m_mixer;
    std::unique_ptr<TBooleanControl> m_mute;
    std::unique_ptr<TFaderControl> m_fader;
    std::unique_ptr<TBooleanControl> m_monitor; // none where the mixer has no direct path
    bool m_savedMute = false;
    std::vector<std::int64_t> m_savedVolume;
};

} // namespace tornel::recording
