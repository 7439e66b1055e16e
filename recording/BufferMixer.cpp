/*
 * Feeds the recorder's audio player from one of two sources, chosen for each recorded channel: an
 * output tap of the sound device, or the sum of the TMixBuffers that players register on the
 * shared link. SetRecordedChannel picks the source, StartPlayer and StopPlayer run it, and
 * FillBuffer answers the player's pulls from whichever source is set. The recursive m_lock guards
 * the tap and channel on the GUI side, and the link's listLock guards the buffer list against the
 * players' threads. FillBuffer takes no m_lock; it reads the started flag and the tap pointer
 * atomically.
 */
#include "recording/BufferMixer.h"

#include <algorithm>
#include <cstring>

#include "platform/sound/SoundDevice.h"
#include "recording/RecorderPlayer.h"

namespace tornel::recording {

using com::HRESULT;

TBufferMixer::TBufferMixer(com::TComPtr<IAudioPlayer> player)
    : m_player(std::move(player)), m_link(std::make_shared<TMixerLink>())
{
    if (m_player) {
        m_player->SetSink(this);
        m_player->SetFormat(44100, 16, 2);
    }
    // The link's rate is the rate the player reports after the format was set; a player that
    // reports no rate or a bad one gives 44100.
    m_link->outputRate = OutputRate();
}

TBufferMixer::~TBufferMixer()
{
    if (m_player) {
        m_player->SetSink(nullptr);
        m_player->Stop();
    }
    // The tap stops before the list is cleared; mix buffers that outlive the mixer find detached
    // set under listLock and no longer feed anything.
    if (m_tap) m_tap.load()->Stop();
    std::lock_guard lock(m_link->listLock);
    m_link->detached = true;
    m_link->buffers.clear();
}

bool TBufferMixer::StartPlayer()
{
    std::lock_guard lock(m_lock);
    // A mixer that is already started answers true without restarting; without a player it answers
    // false.
    if (m_started || !m_player) return m_started;
    if (m_tap) {
        // The file takes the output's own rate: sample for sample what was played.
        m_player->SetFormat(static_cast<std::int32_t>(m_tap.load()->Rate()), 16, 2);
        m_tap.load()->Start(m_skipSilence.load());
    } else {
        // A recording starts with what the players write from now on.
        m_player->SetFormat(44100, 16, 2);
        std::lock_guard list(m_link->listLock);
        // Each buffer's backlog is dropped under listLock, so audio queued before the press stays
        // out of the recording.
        for (TMixBuffer* buffer : m_link->buffers) buffer->DropBacklog();
    }
    m_started = com::Succeeded(m_player->Start());
    // A failed start leaves no tap running.
    if (!m_started && m_tap) m_tap.load()->Stop();
    return m_started;
}

void TBufferMixer::StopPlayer()
{
    std::lock_guard lock(m_lock);
    if (m_started && m_tap)
        if (auto* recorder = dynamic_cast<TRecorderPlayer*>(m_player.Get())) recorder->Drain();
    if (m_started && m_player) m_player->Stop();
    if (m_tap) m_tap.load()->Stop();
    m_started = false;
}

bool TBufferMixer::TapsOutput() const
{
    std::lock_guard lock(m_lock);
    return m_tap.load() != nullptr;
}

std::uint32_t TBufferMixer::OutputRate() const
{
    std::int32_t rate = 0;
    if (!m_player || com::Failed(m_player->GetSampleRate(&rate)) || rate <= 0) return 44100;
    return static_cast<std::uint32_t>(rate);
}

void TBufferMixer::SetRecordedChannel(com::TComPtr<engine::IDirectSoundChannel> channel)
{
    std::lock_guard lock(m_lock);
    if (m_started && m_tap) m_tap.load()->Stop();
    m_channel = std::move(channel);
    m_tap = nullptr;
    m_tapOwner = nullptr;
    com::TComPtr<platform::sound::IDirectSound> device;
    // Any failure from here on leaves m_tap null, so the channel is recorded through mix buffers
    // instead.
    if (!m_channel || m_channel->GetDirectSound(device.Put()) < 0 || !device) return;
    auto* output = dynamic_cast<platform::sound::TSoundDevice*>(device.Get());
    if (!output) return;
    // A negative channel index is taken as pair 0.
    m_tap = output->Mixer().Tap(static_cast<std::uint32_t>(std::max(m_channel->GetIndex(), 0)));
    if (m_tap) m_tapOwner = device;
    // A mixer that was running before the change restarts on the new tap at once.
    if (m_started && m_tap) m_tap.load()->Start(m_skipSilence.load());
}

com::TComPtr<engine::IDirectSoundChannel> TBufferMixer::RecordedChannel()
{
    std::lock_guard lock(m_lock);
    // An output that is recorded where it plays needs no copy of each player's buffers.
    if (m_tap) return nullptr;
    return m_channel;
}

com::TComPtr<IDirectSoundBuffer> TBufferMixer::CreateTapBuffer()
{
    return com::TComPtr<IDirectSoundBuffer>(com::MakeComObject<TMixBuffer>(m_link).Get());
}

std::size_t TBufferMixer::BufferCount() const
{
    std::lock_guard lock(m_link->listLock);
    return m_link->buffers.size();
}

HRESULT TBufferMixer::QueryInterface(const com::GUID& iid, void** object) noexcept
{
    if (!object) return com::E_POINTER;
    *object = nullptr;
    if (iid != com::IUnknown::IID && iid != IAudioPlayerSink::IID) return com::E_NOINTERFACE;
    *object = static_cast<IAudioPlayerSink*>(this);
    return com::S_OK;
}

HRESULT TBufferMixer::FillBuffer(void* buffer, std::uint32_t* bytes) noexcept
{
    if (!bytes) return com::E_POINTER;
    if (!buffer) {
        *bytes = 0;
        return com::E_POINTER;
    }
    // The buffer is zeroed first because MixInto sums into it, and a short answer still leaves
    // silence behind.
    std::memset(buffer, 0, *bytes);
    if (!m_started) {
        *bytes = 0;
        return com::S_OK;
    }
    if (platform::sound::TOutputTap* tap = m_tap.load()) {
        *bytes = tap->Read(static_cast<std::int16_t*>(buffer), *bytes / 4) * 4;
        return com::S_OK;
    }
    std::lock_guard list(m_link->listLock);
    std::uint32_t frames = *bytes / 4;
    bool anyPlaying = false;
    for (TMixBuffer* mix : m_link->buffers) {
        if (!mix->IsPlaying()) continue;
        anyPlaying = true;
        // The least-filled playing buffer limits the block: a request for 1024 frames, with
        // playing buffers holding 800 and 1500 frames, mixes 800 frames and answers 3200 bytes.
        frames = std::min(frames, mix->OutputFrames());
    }
    if (!anyPlaying) frames = 0;
    *bytes = frames * 4;
    if (frames == 0) return com::S_OK;
    auto* out = static_cast<std::int16_t*>(buffer);
    for (TMixBuffer* mix : m_link->buffers) mix->MixInto(out, frames);
    return com::S_OK;
}

HRESULT TBufferMixer::PlayerStopped() noexcept
{
    // Only clears the flag and takes no lock, as the sink contract requires.
    m_started = false;
    return com::S_OK;
}

} // namespace tornel::recording
