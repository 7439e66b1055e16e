#pragma once
// The recorder's mixer. When the recorded channel is a pair of one of our outputs, the mixer
// records what that output played: the device's mixer hands every block it renders for the pair
// (after its limiter) to an output tap, and the recorder's audio player pulls it as 16-bit stereo
// at the device's rate. The recording is then the main output itself, in the output's own time:
// seeks, loops and cue presses cannot make it longer or shorter than what was heard, and it starts
// with the first block rendered after the press.
//
// For any other channel (one the sound layer cannot tap) every player that plays on it gets a
// TMixBuffer (through the streaming buffer's recording tap), and the mixer resamples, applies
// volume and pan, and sums the playing buffers into 16-bit stereo at the player's rate, only as
// far as the least-filled playing buffer allows.
//
// Threads: FillBuffer runs on the audio player's timer thread; the rest on the GUI thread.
// Mix buffers come and go on the players' threads while a recording runs.

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/RecordingTap.h"
#include "platform/sound/OutputTap.h"
#include "platform/com/ComPtr.h"
#include "recording/AudioPlayer.h"
#include "recording/MixBuffer.h"

namespace tornel::recording {

class TBufferMixer final : public IAudioPlayerSink, public engine::IRecordingTap
{
public:
    // Becomes the player's sink and sets its format to 44100 Hz, 16 bits, 2 channels.
    explicit TBufferMixer(com::TComPtr<IAudioPlayer> player);
    // Detaches from the player, stops it (closing a running recording) and cuts the mix buffers
    // loose: they stay valid for the streaming buffers that hold them but feed nothing.
    ~TBufferMixer();
    TBufferMixer(const TBufferMixer&) = delete;
    TBufferMixer& operator=(const TBufferMixer&) = delete;

    // Starts the player when it is not started; answers whether it runs now.
    bool StartPlayer();
    void StopPlayer();
    bool IsStarted() const { return m_started.load(); }
    std::uint32_t OutputRate() const;
    IAudioPlayer* Player() const { return m_player.Get(); }

    void SetRecordedChannel(com::TComPtr<engine::IDirectSoundChannel> channel);
    // Whether the recorded channel is recorded at the output (see above).
    bool TapsOutput() const;
    // Blocks in which nothing played are left out of the recording (read at every start).
    void SetSkipSilence(bool on) { m_skipSilence.store(on); }
    // The mix buffers on the list now (for tests and diagnostics).
    std::size_t BufferCount() const;

    // IRecordingTap
    com::TComPtr<engine::IDirectSoundChannel> RecordedChannel() override;
    com::TComPtr<IDirectSoundBuffer> CreateTapBuffer() override;

    // IAudioPlayerSink (not reference counted: the owner frees the mixer)
    com::HRESULT QueryInterface(const com::GUID& iid, void** object) noexcept override;
    std::uint32_t AddRef() noexcept override { return 1; }
    std::uint32_t Release() noexcept override { return 1; }
    com::HRESULT FillBuffer(void* buffer, std::uint32_t* bytes) noexcept override;
    com::HRESULT PlayerStopped() noexcept override;

private:
    mutable std::recursive_mutex m_lock;
    com::TComPtr<IAudioPlayer> m_player;
    std::shared_ptr<TMixerLink> m_link;
    std::atomic<bool> m_started{false};
    com::TComPtr<engine::IDirectSoundChannel> m_channel;
    std::atomic<platform::sound::TOutputTap*> m_tap{nullptr}; // of the recorded channel's output, when it has one
    com::TComPtr<platform::sound::IDirectSound> m_tapOwner;       // keeps the output (and its tap) alive
    std::atomic<bool> m_skipSilence{false};
};

} // namespace tornel::recording
