#pragma once
// What every player needs between a source of PCM and the output channels: the transport state
// machine, the 20 ms fill timer, the channel set, the pool of streaming buffers and the ring
// length.
//
// Design note. Two threads meet here: the user-interface thread (commands) and the timer thread
// (the fill pass, which reads through the subclass's Read under the player's lock). The player's
// lock is the timer's own lock, so the timer takes it once around each tick; a command holding
// it may disable the timer without waiting for the tick (the tick gives up its wait as soon as
// its thread is told to end), so no command ever waits for the timer thread while it holds the
// lock. Everything the tick touches (buffer, reader, positions, recyclers) is guarded by it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "engine/MMTimer.h"
#include "engine/ObjectPool.h"
#include "engine/RecordingTap.h"
#include "engine/SoundChannels.h"
#include "engine/StreamingBuffer.h"
#include "platform/formats/WaveFormats.h"

namespace tornel::engine {

enum TPlayerState : std::uint8_t
{
    psStopped = 0,
    psPlaying = 1,
    psPaused = 2,
    psScrubbing = 3
};

// Errors of the players; the text is what the user reads.
class EStreamerPlayer : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Flushes denormal floats to zero on this thread while it lives: effect tails decaying towards
// silence would otherwise slow the read chain down by orders of magnitude.
class TScopedNoDenormals
{
public:
    TScopedNoDenormals();
    ~TScopedNoDenormals();
    TScopedNoDenormals(const TScopedNoDenormals&) = delete;
    TScopedNoDenormals& operator=(const TScopedNoDenormals&) = delete;

private:
    unsigned m_saved = 0;
};

class TBaseStreamerPlayer
{
public:
    using TStateEvent = std::function<void(TPlayerState oldState, TPlayerState newState)>;

    // The fill timer's period: short, so that a short lead is safe. Each pass tops the ring up
    // to the lead ahead of the device's read point; the ring beyond it is the margin for a late
    // pass.
    static constexpr std::uint32_t kTickMs = 5;
    static constexpr std::uint32_t kDefaultLeadMs = 25;
    // Free buffers kept in the pool once the player has not taken one for this long.
    static constexpr std::uint32_t kPoolIdleMs = 10000;

    explicit TBaseStreamerPlayer(std::int32_t kind);
    virtual ~TBaseStreamerPlayer();
    TBaseStreamerPlayer(const TBaseStreamerPlayer&) = delete;
    TBaseStreamerPlayer& operator=(const TBaseStreamerPlayer&) = delete;

    TPlayerState State() const { return m_state.load(); }
    bool IsActiveState() const { return State() == psPlaying || State() == psScrubbing; }
    void SetBeforeChange(TStateEvent event) { m_beforeChange = std::move(event); }
    void SetAfterChange(TStateEvent event) { m_afterChange = std::move(event); }

    virtual void SetActive(bool on);
    virtual void EnterStopped();
    virtual void EnterPlaying();
    virtual void EnterPaused();
    virtual void EnterScrubbing();
    virtual void StoppedEntered() {}
    virtual void PlayingEntered() {}
    virtual void PausedEntered() {}
    virtual void ScrubbingEntered() {}
    virtual void SetState(TPlayerState state);
    virtual void SetSoundSet(com::TComPtr<IDirectSoundSet> set);
    virtual void SetForceSoftware(bool on);
    virtual void SetBufferMs(std::uint32_t ms);
    // How far ahead of the device the fill pass renders (clamped to the ring).
    void SetLeadMs(std::uint32_t ms);
    std::uint32_t LeadMs() const { return m_leadMs.load(); }
    // Timer thread, under the lock: delivers up to bytes into destination.
    virtual std::uint32_t Read(void* destination, std::uint32_t bytes, TSeekData& entries);
    // Timer thread, under the lock, after every fill.
    virtual void AfterFill() {}

    void Play() { SetState(psPlaying); }
    void Pause() { SetState(psPaused); }
    void Stop() { SetState(psStopped); }
    void Scrub() { SetState(psScrubbing); }

    std::int32_t Kind() const { return m_kind; }
    void SetKind(std::int32_t kind) { m_kind = kind; }
    // The set in use; every channel of every device when none was given.
    com::TComPtr<IDirectSoundSet> GetSoundSet();
    bool ForceSoftware() const { return m_forceSoftware; }
    std::uint32_t BufferMs() const { return m_bufferMs; }
    void SetChannelVolume(std::int32_t index, std::int32_t attenuation);
    std::int32_t ChannelVolume(std::int32_t index);
    void SetMixer(IRecordingTap* mixer);

    // Off: the timer thread fills every 20 ms. On: nothing fills unless the owner calls
    // TimerTick (faster-than-real-time rendering under a test clock, the developer tool).
    void SetExternalTick(bool on);
    // One fill pass, as the timer runs it. Any thread; takes the lock.
    void TimerTick();

    // The longest time between two fill passes since the player last became active (ms): a gap
    // longer than the ring is an underrun.
    std::uint32_t LongestFillGapMs() const { return m_longestGapMs.load(); }
    void ResetFillGap();

    TSyncObject& Lock() { return m_timer; }
    // The current buffer (under the lock), none when nothing is loaded.
    TStreamingBuffer* Buffer() const { return m_buffer; }
    const WAVEFORMATEX* Format() const { return m_format.get(); }
    std::size_t PendingRecyclers() const { return m_recyclers.Pending(); }

protected:
    // Takes a buffer from the pool configured for bytes of the player's format.
    TStreamingBuffer* NewStreamingBuffer(std::uint32_t bytes);
    // Releases the current buffer to the pool at once.
    void ReleaseBuffer();
    void Retire(TStreamingBuffer* buffer, std::uint32_t delayMs);
    // Fills a fresh ring through Read, up to the lead.
    void FillWhole(TStreamingBuffer* buffer);
    // One fill of buffer through Read: up to the lead, and at least minBytes (a rewound ring
    // must cover what it held before).
    void FillAtLeast(TStreamingBuffer* buffer, std::uint32_t minBytes);
    // The bytes a pass writes into buffer: up to the lead ahead of the device's read point.
    std::uint32_t BytesToFill(const TStreamingBuffer& buffer) const;
    std::uint64_t LeadBytes(const TStreamingBuffer& buffer) const;
    void DropRecyclers() { m_recyclers.Clear(); }
    void SetFormat(TFormat format) { m_format = std::move(format); }
    // Whether an active buffer may sound (a still deck keeps its buffer stopped).
    virtual bool CanSound() const { return true; }
    // A changed set, flag or length takes effect.
    virtual void Rebuild() {}
    // Where a rebuild goes on from when the ring was released before it (a new mixer: the old
    // ring fed the old one); -1 otherwise: where the ring is heard.
    std::int64_t RebuildFrom() const { return m_rebuildFrom; }
    IRecordingTap* Mixer() const { return m_mixer; }
    void SetBufferInternal(TStreamingBuffer* buffer) { m_buffer = buffer; }
    // Stops the timer; call at the start of the most derived destructor.
    void Shutdown();

private:
    static std::uint32_t ReadThunk(void* player, void* destination, std::uint32_t bytes, TSeekData& entries);
    void FillPass();

    std::atomic<TPlayerState> m_state{psStopped};
    TStateEvent m_beforeChange;
    TStateEvent m_afterChange;
    std::int32_t m_kind;
    com::TComPtr<IDirectSoundSet> m_soundSet;
    IRecordingTap* m_mixer = nullptr;
    std::int64_t m_rebuildFrom = -1;
    bool m_forceSoftware = false;
    std::uint32_t m_bufferMs = 200;
    std::atomic<std::uint32_t> m_leadMs{kDefaultLeadMs};
    TFormat m_format;
    TStreamingBuffer* m_buffer = nullptr;
    // The pool outlives the recyclers that hand buffers back to it.
    TDefinedObjectPool<TStreamingBuffer> m_pool;
    TBufferRecyclers m_recyclers;
    TMMTimer m_timer;
    bool m_externalTick = false;
    std::uint32_t m_lastTakeMs = 0;
    std::uint32_t m_lastFillMs = 0;
    bool m_fillTimed = false;
    std::atomic<std::uint32_t> m_longestGapMs{0};
};

} // namespace tornel::engine
