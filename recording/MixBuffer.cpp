/*
 * Implements a software sound buffer behind the DirectSound buffer interface, plus a small event
 * that such buffers signal at notification positions. A writer fills the ring through Lock and
 * Unlock, which move a write mark and a count of filled bytes. A mixer that walks the shared
 * link's list calls OutputFrames to learn how much is ready and MixInto to add the buffer into its
 * interleaved 16-bit stereo output, resampling with a phase accumulator. Each buffer's state is
 * guarded by its own lock, registration by the link's list lock, and GetCurrentPosition
 * interpolates the play cursor from the last mix pass's timing.
 */
#include "recording/MixBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/formats/DSHelpers.h"
#include "engine/MsClock.h"

namespace tornel::recording {

using namespace platform::sound;
using com::E_INVALIDARG;
using com::E_POINTER;
using com::HRESULT;
using com::S_OK;

// The flag is set under the lock but waiters are woken after it is released, so they need not wait
// for the setter; the flag stays set until Reset, so later waiters see it too.
void TNotifyEvent::Set()
{
    {
        std::lock_guard lock(m_lock);
        m_set = true;
    }
    m_changed.notify_all();
}

// Clears the flag without waking anyone.
void TNotifyEvent::Reset()
{
    std::lock_guard lock(m_lock);
    m_set = false;
}

bool TNotifyEvent::IsSet() const
{
    std::lock_guard lock(m_lock);
    return m_set;
}

// True when the flag is set within timeoutMs, including when it was already set; false on timeout.
// The flag is not reset here.
bool TNotifyEvent::Wait(std::uint32_t timeoutMs)
{
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_set; });
}

// A buffer made on a detached link stays off the list; the output rate is copied now and later
// follows OutputRateChanged.
TMixBuffer::TMixBuffer(std::shared_ptr<TMixerLink> link) : m_link(std::move(link))
{
    std::lock_guard lock(m_link->listLock);
    m_outputRate = m_link->outputRate;
    if (!m_link->detached) m_link->buffers.push_back(this);
}

TMixBuffer::~TMixBuffer()
{
    // Off the list first: once this returns, the mixer never touches the buffer again.
    {
        std::lock_guard lock(m_link->listLock);
        auto& list = m_link->buffers;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    std::lock_guard lock(m_lock);
    // Stopping signals a trailing stop notification, so a waiter learns the buffer has ended.
    StopLocked();
    m_memory.reset();
}

HRESULT TMixBuffer::Initialize(IDirectSound*, const DSBUFFERDESC* description) noexcept
{
    std::lock_guard lock(m_lock);
    if (m_memory) return DSERR_ALREADYINITIALIZED;
    // Hardware buffers and zero sizes are refused; the memory is kept only when its format, block
    // align and rate are valid, so a failed call can be retried.
    if (!description || (description->dwFlags & DSBCAPS_LOCHARDWARE) || description->dwBufferBytes == 0)
        return E_INVALIDARG;
    try {
        auto memory = std::make_unique<engine::TBufferMemory>(description->dwBufferBytes, description->dwFlags);
        if (com::Failed(memory->SetFormat(description->lpwfxFormat)) || memory->GetBlockAlign() == 0 ||
            memory->GetSampleRate() == 0)
            return E_INVALIDARG;
        m_memory = std::move(memory);
    } catch (...) {
        return E_INVALIDARG;
    }
    // The playback frequency starts at the data's own rate.
    m_frequency = m_memory->GetSampleRate();
    m_readCursor = m_writeMark = m_filled = m_phase = 0;
    UpdateStep();
    return S_OK;
}

HRESULT TMixBuffer::GetCaps(DSBCAPS* caps) noexcept
{
    if (!caps) return E_POINTER;
    std::lock_guard lock(m_lock);
    if (!m_memory) return DSERR_UNINITIALIZED;
    caps->dwFlags = m_memory->GetFlags();
    caps->dwBufferBytes = m_memory->GetSize();
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return S_OK;
}

HRESULT TMixBuffer::GetFormat(streams::WAVEFORMATEX* format, std::uint32_t sizeAllocated,
                              std::uint32_t* sizeWritten) noexcept
{
    std::lock_guard lock(m_lock);
    if (!m_memory) return DSERR_UNINITIALIZED;
    const streams::WAVEFORMATEX* held = m_memory->GetFormat();
    const auto needed = static_cast<std::uint32_t>(engine::FormatSize(held));
    if (sizeWritten) *sizeWritten = needed;
    // With no format pointer only the needed size is reported, so a caller can ask before
    // allocating.
    if (!format) return S_OK;
    if (sizeAllocated < needed) return E_INVALIDARG;
    std::memcpy(format, held, needed);
    return S_OK;
}

HRESULT TMixBuffer::GetVolume(std::int32_t* attenuation) noexcept { return ReadLocked(attenuation, m_volume); }

HRESULT TMixBuffer::GetPan(std::int32_t* pan) noexcept { return ReadLocked(pan, m_pan); }

HRESULT TMixBuffer::GetFrequency(std::uint32_t* hz) noexcept { return ReadLocked(hz, m_frequency); }

HRESULT TMixBuffer::GetStatus(std::uint32_t* status) noexcept { return ReadLocked(status, m_status); }

// The format is fixed at Initialize, so a change is always refused.
HRESULT TMixBuffer::SetFormat(const streams::WAVEFORMATEX*) noexcept { return DSERR_INVALIDCALL; }

HRESULT TMixBuffer::SetVolume(std::int32_t attenuation) noexcept
{
    if (attenuation > DSBVOLUME_MAX || attenuation < DSBVOLUME_MIN) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    m_volume = attenuation;
    UpdateGains();
    return S_OK;
}

HRESULT TMixBuffer::SetPan(std::int32_t pan) noexcept
{
    if (pan > 10000 || pan < -10000) return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    m_pan = pan;
    UpdateGains();
    return S_OK;
}

HRESULT TMixBuffer::SetFrequency(std::uint32_t hz) noexcept
{
    std::lock_guard lock(m_lock);
    if (!m_memory) return DSERR_UNINITIALIZED;
    if (hz != DSBFREQUENCY_ORIGINAL && (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX)) return E_INVALIDARG;
    m_frequency = hz == DSBFREQUENCY_ORIGINAL ? m_memory->GetSampleRate() : hz;
    UpdateStep();
    return S_OK;
}

void TMixBuffer::UpdateGains()
{
    std::int32_t left = m_volume;
    std::int32_t right = m_volume;
    // Pan lowers only the opposite side: pan -600 at volume 0 leaves left at 0 and sets right to
    // -600, while a positive pan lowers left instead.
    if (m_pan < 0)
        right = std::clamp(m_volume + m_pan, DSBVOLUME_MIN, DSBVOLUME_MAX);
    else
        left = std::clamp(m_volume - m_pan, DSBVOLUME_MIN, DSBVOLUME_MAX);
    // Gains are in 1/256 units: 100 percent gives 256, which is unity, and 50 percent gives 128.
    m_leftGain = engine::AttenuationToPercent(left) * 256 / 100;
    m_rightGain = engine::AttenuationToPercent(right) * 256 / 100;
}

std::uint32_t TMixBuffer::SourceRate() const { return m_memory ? m_memory->GetSampleRate() : 0; }

void TMixBuffer::UpdateStep()
{
    // m_step is how far the phase moves per output frame, measured against SourceRate per source
    // frame: 44100 Hz data played at 44100 into a 48000 Hz output gives 44100*44100/48000 = 40516,
    // about 0.919 source frames per output frame. An output rate of zero counts as 44100.
    const std::uint32_t rate = m_outputRate ? m_outputRate : 44100;
    m_step = static_cast<std::uint32_t>(std::uint64_t(m_frequency) * SourceRate() / rate);
}

void TMixBuffer::OutputRateChanged(std::uint32_t rate)
{
    std::lock_guard lock(m_lock);
    m_outputRate = rate;
    UpdateStep();
}

std::int32_t TMixBuffer::LeftGain() const
{
    std::lock_guard lock(m_lock);
    return m_leftGain;
}

std::int32_t TMixBuffer::RightGain() const
{
    std::lock_guard lock(m_lock);
    return m_rightGain;
}

HRESULT TMixBuffer::GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) noexcept
{
    std::lock_guard lock(m_lock);
    if (!m_memory) return DSERR_UNINITIALIZED;
    const std::int64_t size = m_memory->GetSize();
    const std::uint32_t align = m_memory->GetBlockAlign();
    std::int64_t position = m_readCursor;
    // Until a mix pass has run since Play, the read cursor is reported as it stands.
    if ((m_status & DSBSTATUS_PLAYING) && m_lastMixInterval > 0) {
        // Move smoothly between mix passes instead of jumping by a whole pass.
        const std::uint32_t since = engine::ClockMs() - m_lastMixTime;
        const std::int64_t part = std::min(m_lastMixInterval, since);
        // The cursor already moved by m_consumed at the last pass, so this backs it up and moves
        // forward by the share of time elapsed. With 4000 bytes consumed over 20 ms and 5 ms
        // since, the result is the cursor minus 3000; after a whole interval it is the cursor
        // itself.
        position += std::int64_t(m_consumed) * part / m_lastMixInterval - m_consumed;
        position %= size;
        if (position < 0) position += size;
    }
    position -= position % align;
    if (play) *play = static_cast<std::uint32_t>(position);
    if (write) {
        // The write cursor is in the half opposite the play position: play in the first half
        // writes from size/2, otherwise from 0.
        std::int64_t mark = position < size / 2 ? size / 2 : 0;
        mark -= mark % align;
        *write = static_cast<std::uint32_t>(mark);
    }
    return S_OK;
}

HRESULT TMixBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1, void** part2,
                         std::uint32_t* bytes2, std::uint32_t flags) noexcept
{
    if (!part1 || !bytes1) return E_POINTER;
    // GetCurrentPosition takes m_lock itself, so the write cursor is fetched before this method
    // locks.
    if (flags & DSBLOCK_FROMWRITECURSOR) {
        std::uint32_t write = 0;
        const HRESULT hr = GetCurrentPosition(nullptr, &write);
        if (com::Failed(hr)) return hr;
        offset = write;
    }
    std::lock_guard lock(m_lock);
    if (!m_memory) return DSERR_UNINITIALIZED;
    void* second = nullptr;
    std::uint32_t secondBytes = 0;
    const HRESULT hr = m_memory->Lock(offset, bytes, flags, part1, bytes1, &second, &secondBytes);
    if (com::Failed(hr)) return hr;
    if (part2) *part2 = second;
    if (bytes2) *bytes2 = secondBytes;
    // The write mark moves at Unlock, once the region's data can be read.
    return S_OK;
}

HRESULT TMixBuffer::Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) noexcept
{
    std::lock_guard lock(m_lock);
    if (!m_memory) return DSERR_UNINITIALIZED;
    const std::uint32_t size = m_memory->GetSize();
    // Where the region starts: part1 points into the back block.
    void* back = nullptr;
    std::uint32_t backBytes = 0;
    void* none = nullptr;
    std::uint32_t noneBytes = 0;
    // Locking the entire buffer yields the back block's base, which part1 is checked against and
    // turned into an offset from.
    if (com::Failed(m_memory->Lock(0, 0, engine::DSBLOCK_ENTIREBUFFER, &back, &backBytes, &none, &noneBytes)))
        return E_INVALIDARG;
    const auto* first = static_cast<const std::uint8_t*>(part1);
    const auto* base = static_cast<const std::uint8_t*>(back);
    // A region outside the back block, or one larger than the buffer, is refused before the memory
    // is unlocked.
    if (!first || first < base || first + bytes1 > base + size || bytes1 + bytes2 > size) return E_INVALIDARG;
    const HRESULT hr = m_memory->Unlock(part1, bytes1, part2, bytes2);
    if (com::Failed(hr)) return hr;

    const auto offset = static_cast<std::uint32_t>(first - base);
    const std::uint32_t written = bytes1 + (part2 ? bytes2 : 0);
    if (written == 0) return S_OK;
    if (offset != m_writeMark) {
        // The writer started over somewhere else: what it writes now is what plays next.
        m_readCursor = offset;
        m_filled = written;
        m_phase = 0;
    } else {
        m_filled += written;
    }
    m_writeMark = (offset + written) % size;
    // For example, with size 8000, mark 6000 and 7000 filled, writing 3000 more at 6000 makes
    // 10000, so filled becomes 8000 and both the mark and the cursor sit at 1000.
    if (m_filled > size) {
        // The writer lapped the reader: the oldest surviving byte is at the write mark.
        m_filled = size;
        m_readCursor = m_writeMark;
        m_phase = 0;
    }
    return S_OK;
}

HRESULT TMixBuffer::Play(std::uint32_t, std::uint32_t, std::uint32_t flags) noexcept
{
    std::lock_guard lock(m_lock);
    if (!m_memory) return DSERR_UNINITIALIZED;
    // A second Play keeps the running state and ignores the new flags.
    if (m_status & DSBSTATUS_PLAYING) return S_OK;
    // A zero interval stops GetCurrentPosition from interpolating until the first mix pass.
    m_consumed = 0;
    m_lastMixInterval = 0;
    m_lastMixTime = engine::ClockMs();
    m_playFlags = flags;
    m_status = DSBSTATUS_PLAYING | ((flags & DSBPLAY_LOOPING) ? DSBSTATUS_LOOPING : 0);
    return S_OK;
}

HRESULT TMixBuffer::SetCurrentPosition(std::uint32_t offset) noexcept
{
    std::lock_guard lock(m_lock);
    if (!m_memory) return DSERR_UNINITIALIZED;
    const std::uint32_t size = m_memory->GetSize();
    if (offset >= size) return E_INVALIDARG;
    m_readCursor = offset;
    // Filled becomes the distance forward from the new cursor to the write mark: size 8000, mark
    // 1000 and offset 6000 give 3000, and an offset at the mark gives 0.
    m_filled = m_writeMark >= offset ? m_writeMark - offset : m_writeMark + size - offset;
    m_phase = 0;
    m_consumed = 0;
    return S_OK;
}

void TMixBuffer::StopLocked()
{
    // Stopping keeps the read cursor, so a later Play resumes from it; only a final
    // DSBPN_OFFSETSTOP entry is signalled.
    m_status = 0;
    m_playFlags = 0;
    if (!m_notifications.empty() && m_notifications.back().dwOffset == DSBPN_OFFSETSTOP &&
        m_notifications.back().hEventNotify)
        m_notifications.back().hEventNotify->Set();
}

HRESULT TMixBuffer::Stop() noexcept
{
    std::lock_guard lock(m_lock);
    StopLocked();
    return S_OK;
}

HRESULT TMixBuffer::SetNotificationPositions(std::uint32_t count, const DSBPOSITIONNOTIFY* positions) noexcept
{
    if (count > 0 && !positions) return E_POINTER;
    std::lock_guard lock(m_lock);
    try {
        // Replaces the whole list, and a count of zero clears it.
        m_notifications.assign(positions, positions + count);
    } catch (...) {
        return com::E_OUTOFMEMORY;
    }
    return S_OK;
}

bool TMixBuffer::IsPlaying() const
{
    std::lock_guard lock(m_lock);
    return (m_status & DSBSTATUS_PLAYING) != 0;
}

std::uint32_t TMixBuffer::OutputFrames() const
{
    std::lock_guard lock(m_lock);
    if (!m_memory || m_step == 0) return 0;
    const std::uint32_t align = m_memory->GetBlockAlign();
    // A non-looping buffer counts only data up to its end, since MixInto stops there.
    std::uint64_t frames = m_filled / align;
    if (!(m_playFlags & DSBPLAY_LOOPING)) frames = std::min<std::uint64_t>(frames, (m_memory->GetSize() - m_readCursor) / align);
    // Output frame k reads the source frame (phase + k * step) / rate ahead of the cursor.
    const std::uint64_t reach = frames * SourceRate();
    if (reach <= m_phase) return 0;
    // Rounds up: 100 filled frames at 44100 with step 40516 and phase 0 give a reach of 4410000
    // and 109 output frames, the last of which still starts inside the data.
    const std::uint64_t out = (reach - m_phase + m_step - 1) / m_step;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(out, 0x7FFFFFFF));
}

void TMixBuffer::DropBacklog()
{
    std::lock_guard lock(m_lock);
    // Skips all unplayed data, so the next mix starts where the writer will continue.
    m_readCursor = m_writeMark;
    m_filled = 0;
    m_phase = 0;
}

namespace {

inline std::int16_t Saturate(std::int32_t value)
{
    return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

} // namespace

void TMixBuffer::MixInto(std::int16_t* out, std::uint32_t frames)
{
    std::lock_guard lock(m_lock);
    // A stopped, uninitialised or zero-step buffer adds nothing, and formats other than 8 or 16
    // bits with one or two channels are skipped.
    if (!m_memory || !(m_status & DSBSTATUS_PLAYING) || m_step == 0) return;
    const streams::WAVEFORMATEX* format = m_memory->GetFormat();
    const std::uint16_t bits = format->wBitsPerSample;
    const std::uint16_t channels = format->nChannels;
    if ((bits != 8 && bits != 16) || (channels != 1 && channels != 2)) return;
    const std::uint32_t size = m_memory->GetSize();
    const std::uint32_t frameBytes = m_memory->GetBlockAlign();
    const std::uint32_t rate = SourceRate();
    const std::uint32_t start = m_readCursor;
    std::uint64_t passed = 0;
    bool wrapped = false;

    const std::uint8_t* front = m_memory->LockFront();
    for (std::uint32_t i = 0; i < frames && (m_status & DSBSTATUS_PLAYING); ++i) {
        const std::uint8_t* frame = front + m_readCursor;
        std::int32_t left = 0;
        std::int32_t right = 0;
        if (bits == 8) {
            // 8-bit data is unsigned around 128; with a gain of 256 it lands on the 16-bit scale,
            // mapping -128..127 to -32768..32512.
            const std::int32_t l = std::int32_t(frame[0]) - 128;
            const std::int32_t r = channels == 2 ? std::int32_t(frame[1]) - 128 : l;
            left = l * m_leftGain;
            right = r * m_rightGain;
        } else {
            std::int16_t l = 0;
            std::int16_t r = 0;
            std::memcpy(&l, frame, 2);
            // Mono copies its one sample to both sides before each side's gain is applied.
            if (channels == 2)
                std::memcpy(&r, frame + 2, 2);
            else
                r = l;
            left = l * m_leftGain / 256; // truncates towards zero
            right = r * m_rightGain / 256;
        }
        // The sum is added into the shared stereo output and saturated at the 16-bit limits.
        out[2 * i] = Saturate(out[2 * i] + left);
        out[2 * i + 1] = Saturate(out[2 * i + 1] + right);

        m_phase += m_step;
        // Each time the phase reaches SourceRate one source frame is used up; a step above the
        // rate uses several per output frame.
        while (m_phase >= rate) {
            m_phase -= rate;
            m_readCursor += frameBytes;
            passed += frameBytes;
            if (m_readCursor >= size) {
                m_readCursor -= size;
                wrapped = true;
                if (!(m_playFlags & DSBPLAY_LOOPING)) {
                    StopLocked();
                    // The break leaves only the inner loop; the outer loop's playing check then
                    // ends the pass.
                    break;
                }
            }
        }
    }
    m_memory->UnlockFront();

    // Notification positions passed in this pass (a trailing stop entry is for Stop only).
    std::size_t count = m_notifications.size();
    // A trailing stop entry is signalled by StopLocked, not by position.
    if (count > 0 && m_notifications.back().dwOffset == DSBPN_OFFSETSTOP) --count;
    if (passed > 0) {
        for (std::size_t n = 0; n < count; ++n) {
            const std::uint32_t at = m_notifications[n].dwOffset;
            // A pass over a whole buffer or more hits every position; otherwise the span from
            // start to the cursor is tested, split at the wrap. With size 8000, start 7000 and
            // cursor 1000 after wrapping, 7500 and 500 hit but 4000 does not.
            const bool hit = passed >= size ||
                             (wrapped || m_readCursor < start ? (at >= start || at < m_readCursor)
                                                              : (at >= start && at < m_readCursor));
            if (hit && m_notifications[n].hEventNotify) m_notifications[n].hEventNotify->Set();
        }
    }

    // m_consumed feeds the interpolation in GetCurrentPosition, and filled drops by it but never
    // below zero.
    m_consumed = static_cast<std::uint32_t>(std::min<std::uint64_t>(passed, size));
    m_filled -= std::min<std::uint32_t>(m_filled, m_consumed);
    const std::uint32_t now = engine::ClockMs();
    // Unsigned subtraction keeps the interval right when the millisecond clock wraps.
    m_lastMixInterval = now - m_lastMixTime;
    m_lastMixTime = now;
}

} // namespace tornel::recording
