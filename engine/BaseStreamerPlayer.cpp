/*
 * Drives a player's fill loop. A timer, or an owner calling TimerTick, runs FillPass under the
 * timer's lock; the pass tops the current buffer up to the lead by calling the subclass's Read
 * through ReadThunk, then expires retired buffers and trims the pool. SetState runs the Enter
 * hooks before storing the new state and the Entered hooks after it, so Enter code still sees the
 * old state. A change of sound set, software flag, ring length or mixer goes through the
 * subclass's Rebuild. Buffers are taken from a pool and leave through the recyclers.
 */
#include "engine/BaseStreamerPlayer.h"

#include <algorithm>
#include <mutex>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "engine/AppParams.h"
#include "engine/MsClock.h"

namespace tornel::engine {

using namespace platform::sound;

namespace {
// Free buffers kept once the pool has been idle.
constexpr std::uint32_t kTrimKeep = 1;
// Each pass trims the pool down to kTrimKeep free buffers once no buffer has been taken for this
// long.
constexpr std::uint32_t kTrimAfterMs = 5000;
} // namespace

TScopedNoDenormals::TScopedNoDenormals()
{
#if defined(__SSE__)
    m_saved = _mm_getcsr();
    _mm_setcsr(m_saved | 0x8040); // flush to zero, denormals are zero
#endif
}

TScopedNoDenormals::~TScopedNoDenormals()
{
#if defined(__SSE__)
    _mm_setcsr(m_saved);
#endif
}

void TBaseStreamerPlayer::FillWhole(TStreamingBuffer* buffer)
{
    TScopedNoDenormals noDenormals;
    // A fresh ring: nothing queued, the lead (or the whole ring when the lead is longer).
    buffer->Fill(static_cast<std::uint32_t>(std::min<std::uint64_t>(buffer->RingSize(), LeadBytes(*buffer))), &ReadThunk,
                 this);
}

void TBaseStreamerPlayer::FillAtLeast(TStreamingBuffer* buffer, std::uint32_t minBytes)
{
    TScopedNoDenormals noDenormals;
    // Takes the larger of the lead's shortfall and minBytes. A rewound ring that held 4000 bytes
    // but is only 1000 short of the lead still gets 4000.
    buffer->Fill(std::max(BytesToFill(*buffer), minBytes), &ReadThunk, this);
}

std::uint64_t TBaseStreamerPlayer::LeadBytes(const TStreamingBuffer& buffer) const
{
    const WAVEFORMATEX* format = m_format.get();
    // Without a format the lead is the whole ring, so BytesToFill returns all the free space.
    if (!format) return buffer.RingSize();
    // The lead is time at the output: a deck played faster (pitch, search) eats the ring faster.
    const double speed = std::max(1.0, double(buffer.GetFrequency()) / std::max<std::uint32_t>(format->nSamplesPerSec, 1));
    // At 44.1 kHz, 16-bit stereo is 176400 bytes per second. With the default 25 ms and a buffer
    // frequency of 88200 Hz (speed 2), the lead is 2 x 176400 x 25 / 1000 = 8820 bytes. Slower
    // playback keeps speed 1.
    return static_cast<std::uint64_t>(speed * double(format->nAvgBytesPerSec) * m_leadMs.load() / 1000);
}

std::uint32_t TBaseStreamerPlayer::BytesToFill(const TStreamingBuffer& buffer) const
{
    const std::uint32_t ring = buffer.RingSize();
    const std::uint32_t free = buffer.FreeBytes();
    const std::uint64_t lead = LeadBytes(buffer);
    // With an empty ring, or a lead at least as long as the ring, the pass fills all the free
    // space.
    if (ring == 0 || lead >= ring) return free;
    // Written but not yet reached by the device. When the device ran past the writer (an
    // underrun), what looks queued is more than what is unplayed: nothing is queued.
    const std::uint32_t used = ring - free;
    const std::uint32_t read = buffer.DeviceReadPoint();
    const std::uint32_t write = buffer.WriteCursor();
    // The queued bytes are the write cursor's distance ahead of the read point, wrapped around the
    // ring. With ring 8000, read 7000 and write 1000, that is 2000 queued.
    std::uint32_t queued = write >= read ? write - read : write + ring - read;
    if (queued > used) queued = 0;
    if (queued >= lead) return 0;
    // Only the shortfall to the lead is filled, capped by the free space. A lead of 8820 with 2000
    // queued asks for 6820 if that much is free.
    return std::min<std::uint32_t>(free, static_cast<std::uint32_t>(lead - queued));
}

void TBaseStreamerPlayer::SetLeadMs(std::uint32_t ms) { m_leadMs.store(std::max<std::uint32_t>(ms, 1)); }

TBaseStreamerPlayer::TBaseStreamerPlayer(std::int32_t kind)
    : m_kind(kind), m_timer(kTickMs, TThreadPriority::Highest)
{
    m_timer.SetOnTimer([this] { FillPass(); });
    m_lastTakeMs = ClockMs();
}

TBaseStreamerPlayer::~TBaseStreamerPlayer() { Shutdown(); }

void TBaseStreamerPlayer::Shutdown()
{
    // The timer is disabled before the lock is taken, so no new tick starts. The recyclers and the
    // current buffer are then dropped with the lock held.
    m_timer.SetEnabled(false);
    std::lock_guard lock(m_timer);
    m_recyclers.Clear();
    if (m_buffer) {
        try {
            m_buffer->Stop();
        } catch (...) {
            // A device that fails while going away changes nothing here.
        }
        m_pool.ReturnObject(m_buffer);
        m_buffer = nullptr;
    }
}

void TBaseStreamerPlayer::SetExternalTick(bool on)
{
    std::lock_guard lock(m_timer);
    m_externalTick = on;
    if (on) m_timer.SetEnabled(false);
    else if (IsActiveState()) m_timer.SetEnabled(true);
}

void TBaseStreamerPlayer::TimerTick()
{
    std::lock_guard lock(m_timer);
    FillPass();
}

void TBaseStreamerPlayer::ResetFillGap()
{
    std::lock_guard lock(m_timer);
    m_fillTimed = false;
    m_longestGapMs.store(0);
}

void TBaseStreamerPlayer::FillPass()
{
    std::uint32_t now = ClockMs();
    // The gap is measured only between back-to-back passes; SetActive and ResetFillGap clear
    // m_fillTimed, so time spent inactive never counts. The unsigned subtraction stays correct
    // across a clock wrap.
    if (m_fillTimed && now - m_lastFillMs > m_longestGapMs.load()) m_longestGapMs.store(now - m_lastFillMs);
    m_lastFillMs = now;
    m_fillTimed = true;
    if (m_buffer) {
        TScopedNoDenormals noDenormals;
        m_buffer->Fill(BytesToFill(*m_buffer), &ReadThunk, this);
    }
    // The clock is read again after the fill, which may take a while, so expiry and trimming use
    // the later time.
    now = ClockMs();
    m_recyclers.Expire(now);
    if (now - m_lastTakeMs > kTrimAfterMs) m_pool.TrimFree(kTrimKeep);
    // A stopped player ticks on only until the buffers fading out have gone.
    if (!IsActiveState() && m_recyclers.Pending() == 0 && !m_externalTick) m_timer.SetEnabled(false);
    AfterFill();
}

std::uint32_t TBaseStreamerPlayer::ReadThunk(void* player, void* destination, std::uint32_t bytes, TSeekData& entries)
{
    // A static trampoline: the buffer's Fill takes a plain function and a context pointer, and the
    // context is this player.
    return static_cast<TBaseStreamerPlayer*>(player)->Read(destination, bytes, entries);
}

std::uint32_t TBaseStreamerPlayer::Read(void*, std::uint32_t, TSeekData& entries)
{
    entries.SeekClear();
    return 0;
}

void TBaseStreamerPlayer::SetActive(bool on)
{
    std::lock_guard lock(m_timer);
    // Buffers retired while they fade out keep the timer until their time is up.
    if (!m_externalTick) m_timer.SetEnabled(on || m_recyclers.Pending() > 0);
    if (m_buffer) {
        if (on && CanSound()) m_buffer->Play();
        else if (!on) m_buffer->Stop();
    }
    // Passes are timed only while they run back to back.
    m_fillTimed = false;
}

void TBaseStreamerPlayer::EnterStopped()
{
    if (State() != psStopped) SetActive(false);
}

// Only a move between the inactive states (Stopped, Paused) and the active ones (Playing,
// Scrubbing) touches the timer and the buffer, so Playing to Scrubbing leaves both running. Stop
// deactivates from any other state, Paused included.
void TBaseStreamerPlayer::EnterPlaying()
{
    if (State() == psStopped || State() == psPaused) SetActive(true);
}

void TBaseStreamerPlayer::EnterScrubbing()
{
    if (State() == psStopped || State() == psPaused) SetActive(true);
}

void TBaseStreamerPlayer::EnterPaused()
{
    if (State() == psPlaying || State() == psScrubbing) SetActive(false);
}

void TBaseStreamerPlayer::SetState(TPlayerState state)
{
    std::lock_guard lock(m_timer);
    const TPlayerState old = State();
    if (state == old) return;
    // A request for the current state returns before any callback. The before-callback still sees
    // the old state stored, and every hook and callback runs under the lock.
    if (m_beforeChange) m_beforeChange(old, state);
    switch (state) {
    case psStopped: EnterStopped(); break;
    case psPlaying: EnterPlaying(); break;
    case psPaused: EnterPaused(); break;
    case psScrubbing: EnterScrubbing(); break;
    }
    m_state.store(state);
    switch (state) {
    case psStopped: StoppedEntered(); break;
    case psPlaying: PlayingEntered(); break;
    case psPaused: PausedEntered(); break;
    case psScrubbing: ScrubbingEntered(); break;
    }
    if (m_afterChange) m_afterChange(old, state);
}

void TBaseStreamerPlayer::SetSoundSet(com::TComPtr<IDirectSoundSet> set)
{
    std::lock_guard lock(m_timer);
    // The same set is ignored. A new set drops every pending recycler before the rebuild.
    if (set.Get() == m_soundSet.Get()) return;
    m_soundSet = std::move(set);
    m_recyclers.Clear();
    Rebuild();
}

void TBaseStreamerPlayer::SetForceSoftware(bool on)
{
    std::lock_guard lock(m_timer);
    if (on == m_forceSoftware) return;
    m_forceSoftware = on;
    Rebuild();
}

void TBaseStreamerPlayer::SetBufferMs(std::uint32_t ms)
{
    std::lock_guard lock(m_timer);
    // Zero and the current length are both ignored, so neither triggers a rebuild.
    if (ms == m_bufferMs || ms == 0) return;
    m_bufferMs = ms;
    Rebuild();
}

com::TComPtr<IDirectSoundSet> TBaseStreamerPlayer::GetSoundSet()
{
    std::lock_guard lock(m_timer);
    if (!m_soundSet) m_soundSet = AllChannelsSet();
    return m_soundSet;
}

void TBaseStreamerPlayer::SetChannelVolume(std::int32_t index, std::int32_t attenuation)
{
    std::lock_guard lock(m_timer);
    if (m_buffer) m_buffer->SetChannelVolume(index, attenuation);
}

std::int32_t TBaseStreamerPlayer::ChannelVolume(std::int32_t index)
{
    std::lock_guard lock(m_timer);
    return m_buffer ? m_buffer->GetChannelVolume(index) : 0;
}

void TBaseStreamerPlayer::SetMixer(IRecordingTap* mixer)
{
    std::lock_guard lock(m_timer);
    m_mixer = mixer;
    if (!m_buffer) return;
    const std::uint32_t bytes = m_buffer->RingSize();
    // The ring fed the old mixer and goes at once; the song goes on where it was heard.
    m_rebuildFrom = m_buffer->AudiblePosition();
    ReleaseBuffer();
    // The new ring keeps the old ring's size and is configured with the new mixer before Rebuild
    // refills it.
    m_buffer = NewStreamingBuffer(bytes);
    try {
        Rebuild();
    } catch (...) {
        // m_rebuildFrom goes back to -1 on both the failing and the succeeding path, so a later
        // Rebuild never sees a stale position.
        m_rebuildFrom = -1;
        throw;
    }
    m_rebuildFrom = -1;
}

TStreamingBuffer* TBaseStreamerPlayer::NewStreamingBuffer(std::uint32_t bytes)
{
    com::TComPtr<IDirectSoundSet> set = GetSoundSet();
    // The checks run in this order, each with a message the user reads, and nothing is taken from
    // the pool until all of them pass.
    if (!set) throw EStreamerPlayer("No DirectSoundSet object.");
    if (set->GetCount() == 0) throw EStreamerPlayer("DirectSoundSet object is empty.");
    if (!m_format) throw EStreamerPlayer("No streamer present.");
    DSBUFFERDESC description;
    description.dwSize = 36;
    description.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
    if (m_forceSoftware) description.dwFlags |= DSBCAPS_LOCSOFTWARE;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = m_format.get();
    // If Configure fails, the buffer returns to the pool and the error propagates. On success, the
    // take time postpones the pool trim.
    TStreamingBuffer* buffer = m_pool.Take();
    try {
        buffer->Configure(set.Get(), description, m_mixer);
    } catch (...) {
        m_pool.ReturnObject(buffer);
        throw;
    }
    m_lastTakeMs = ClockMs();
    return buffer;
}

void TBaseStreamerPlayer::ReleaseBuffer()
{
    if (!m_buffer) return;
    TStreamingBuffer* buffer = std::exchange(m_buffer, nullptr);
    Retire(buffer, 0);
}

void TBaseStreamerPlayer::Retire(TStreamingBuffer* buffer, std::uint32_t delayMs)
{
    m_recyclers.Retire(m_pool, buffer, delayMs, ClockMs());
}

} // namespace tornel::engine
