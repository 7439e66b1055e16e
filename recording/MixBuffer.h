#pragma once
// A software sound buffer of the recording tap. It behaves like a device buffer (the streaming
// buffer fills it exactly like the others, through IDirectSoundBuffer) but keeps its samples in
// a TBufferMemory that the buffer mixer reads on the recorder's thread.
//
// What the mixer may read is tracked as a count of bytes written and not yet mixed, so a ring
// the writer filled completely is never taken for an empty one, and the count grows only after
// the data of a region became visible (at Unlock), never at Lock. A writer that laps the reader
// (the recorder stalled for a whole ring) pushes the read cursor ahead to the oldest byte that
// survived.
//
// Threads: Lock/Unlock, Play, Stop and position calls come from the players' timer threads and
// the GUI thread; MixInto and OutputFrames run on the recorder's timer thread under the mixer's
// list lock. Lock order: the mixer's list lock, the buffer's lock, the memory's front lock.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/formats/BufferMemory.h"
#include "engine/SoundChannels.h"
#include "platform/com/ComObject.h"

namespace tornel::recording {

using platform::sound::DSBCAPS;
using platform::sound::DSBUFFERDESC;
using platform::sound::IDirectSound;
using platform::sound::IDirectSoundBuffer;

// An event that a mix buffer sets when playback passes a notification position.
class TNotifyEvent
{
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // Waits up to timeoutMs for the event; answers whether it is set (and leaves it set).
    bool Wait(std::uint32_t timeoutMs);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_set = false;
};

inline constexpr std::uint32_t DSBPN_OFFSETSTOP = 0xFFFFFFFF;

struct DSBPOSITIONNOTIFY
{
    std::uint32_t dwOffset = 0;
    TNotifyEvent* hEventNotify = nullptr; // borrowed; outlives the buffer's use of it
};

struct IDirectSoundNotify : com::IUnknown
{
    TORNEL_INTERFACE_ID("{B0210783-89CD-11D0-AF08-00A0C925CD16}");
    virtual com::HRESULT SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions) noexcept = 0;

protected:
    ~IDirectSoundNotify() = default;
};

class TMixBuffer;

// The part of the mixer that its buffers share: the list and the output rate. A buffer that
// outlives its mixer finds an empty, detached list and keeps working on its own.
struct TMixerLink
{
    std::mutex listLock;
    std::vector<TMixBuffer*> buffers;
    bool detached = false;
    std::uint32_t outputRate = 44100;
};

class TMixBuffer final : public com::TComObject<IDirectSoundBuffer, IDirectSoundNotify>
{
public:
    // Adds itself to the link's list.
    explicit TMixBuffer(std::shared_ptr<TMixerLink> link);
    ~TMixBuffer() override;

    // IDirectSoundBuffer
    com::HRESULT GetCaps(DSBCAPS* caps) noexcept override;
    com::HRESULT GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) noexcept override;
    com::HRESULT GetFormat(streams::WAVEFORMATEX* format, std::uint32_t sizeAllocated,
                           std::uint32_t* sizeWritten) noexcept override;
    com::HRESULT GetVolume(std::int32_t* attenuation) noexcept override;
    com::HRESULT GetPan(std::int32_t* pan) noexcept override;
    com::HRESULT GetFrequency(std::uint32_t* hz) noexcept override;
    com::HRESULT GetStatus(std::uint32_t* status) noexcept override;
    com::HRESULT Initialize(IDirectSound* device, const DSBUFFERDESC* description) noexcept override;
    com::HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1, void** part2,
                      std::uint32_t* bytes2, std::uint32_t flags) noexcept override;
    com::HRESULT Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) noexcept override;
    com::HRESULT SetCurrentPosition(std::uint32_t offset) noexcept override;
    com::HRESULT SetFormat(const streams::WAVEFORMATEX* format) noexcept override;
    com::HRESULT SetVolume(std::int32_t attenuation) noexcept override;
    com::HRESULT SetPan(std::int32_t pan) noexcept override;
    com::HRESULT SetFrequency(std::uint32_t hz) noexcept override;
    com::HRESULT Stop() noexcept override;
    com::HRESULT Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) noexcept override;
    com::HRESULT Restore() noexcept override { return com::S_OK; }

    // IDirectSoundNotify
    com::HRESULT SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions) noexcept override;

    // Mixer side (recorder's thread, under the list lock).
    bool IsPlaying() const;
    // Output frames this buffer can deliver from what has been written.
    std::uint32_t OutputFrames() const;
    // Adds frames output frames (16-bit stereo) into out, saturating.
    void MixInto(std::int16_t* out, std::uint32_t frames);
    // Forgets what was written so far: a recording starts with what is written from now on.
    void DropBacklog();
    // The output rate changed: recompute the step.
    void OutputRateChanged(std::uint32_t rate);

    std::int32_t LeftGain() const;
    std::int32_t RightGain() const;

private:
    // One field read under the lock into out (E_POINTER when there is no out).
    template <class T> com::HRESULT ReadLocked(T* out, const T& field) const
    {
        if (!out) return com::E_POINTER;
        std::lock_guard lock(m_lock);
        *out = field;
        return com::S_OK;
    }
    void UpdateGains();
    void UpdateStep();
    void StopLocked();
    std::uint32_t SourceRate() const;

    mutable std::mutex m_lock;
    std::shared_ptr<TMixerLink> m_link;
    std::unique_ptr<engine::IBufferMemory> m_memory;
    std::int32_t m_volume = 0;
    std::int32_t m_pan = 0;
    std::uint32_t m_frequency = 0;
    std::int32_t m_leftGain = 256;
    std::int32_t m_rightGain = 256;
    std::uint32_t m_status = 0;
    std::uint32_t m_playFlags = 0;
    std::uint32_t m_readCursor = 0;
    std::uint32_t m_writeMark = 0;
    std::uint32_t m_filled = 0; // bytes written and not yet mixed
    std::uint32_t m_outputRate = 44100;
    std::uint32_t m_phase = 0;
    std::uint32_t m_step = 0;
    std::uint32_t m_consumed = 0;
    std::uint32_t m_lastMixTime = 0;
    std::uint32_t m_lastMixInterval = 0;
    std::vector<DSBPOSITIONNOTIFY> m_notifications;
};

} // namespace tornel::recording
