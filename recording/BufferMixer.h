#pragma once
// The recorder's mixer: every player that plays on the recorded channel gets a TMixBuffer from
// it (through the streaming buffer's recording tap), and when the recorder's audio player asks
// for data the mixer resamples, applies volume and pan, and sums the playing buffers into
// 16-bit stereo at the player's rate. The mix advances only as far as the least-filled playing
// buffer allows, so no buffer is ever read past what its writer has made visible.
//
// Threads: FillBuffer runs on the audio player's timer thread; the rest on the GUI thread.
// Mix buffers come and go on the players' threads while a recording runs.

#include <atomic>
#include <memory>
#include <mutex>

#include "engine/RecordingTap.h"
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
};

} // namespace tornel::recording
