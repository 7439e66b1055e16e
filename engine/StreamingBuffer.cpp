/*
 * Keeps a stereo ring of song bytes mirrored into one DirectSound buffer per channel of a sound
 * set, plus an optional recording tap buffer kept last. Configure rebuilds the buffers only when
 * the description or set changes, then resets cursors, history, seek map, volumes and frequency.
 * Fill reads from the player in up to two parts around the ring's wrap, pads any shortfall with
 * silence, copies the bytes into m_history and into every buffer, then merges the parts' seek
 * entries under m_seekLock. RewritePoint, CopyWritten and Rewind let a caller rewrite data not yet
 * taken by any device. The seek map turns ring offsets into song positions.
 */
#include "engine/StreamingBuffer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/com/ComCreate.h"
#include "platform/sound/DeviceMixer.h"
#include "platform/sound/SharedBytes.h"
#include "platform/sound/SoundBuffer.h"

namespace tornel::engine {

using namespace platform::sound;
using com::Check;

// Every buffer is stopped before the references are dropped.
TStreamingBuffer::~TStreamingBuffer()
{
    for (auto& buffer : m_buffers)
        if (buffer) buffer->Stop();
    m_buffers.clear();
}

// Only a stored format can match; the size compared is m_description's, which Configure trimmed to
// whole frames.
bool TStreamingBuffer::SameDescription(const DSBUFFERDESC& description) const
{
    return m_format && description.dwFlags == m_description.dwFlags &&
           description.dwBufferBytes == m_description.dwBufferBytes && SameFormat(description.lpwfxFormat, m_format.get());
}

// Indices past the channels belong to the tap, which plays plain stereo. A channel answering 0
// pairs counts as 1.
std::uint16_t TStreamingBuffer::PairsOf(std::size_t bufferIndex) const
{
    if (bufferIndex >= m_channels.size()) return 1; // the tap buffer
    return std::max<std::uint16_t>(m_channels[bufferIndex]->GetPairCount(), 1);
}

// The phase is the stereo slot the song occupies inside a wide frame; the tap and single-pair
// channels always use slot 0.
std::int32_t TStreamingBuffer::PhaseOf(std::size_t bufferIndex) const
{
    if (bufferIndex >= m_channels.size() || PairsOf(bufferIndex) <= 1) return 0;
    return m_channels[bufferIndex]->GetIndex();
}

// AttachMixer appends the tap after CreateBuffers' one buffer per channel, so a surplus buffer can
// only be the tap.
bool TStreamingBuffer::HasTap() const { return m_buffers.size() > m_channels.size(); }

void TStreamingBuffer::CreateBuffers()
{
    for (auto& buffer : m_buffers)
        if (buffer) buffer->Stop();
    m_buffers.clear();
    // The limits start at the full API range and narrow to the intersection of each hardware-mixed
    // buffer's device limits.
    m_minFrequency = DSBFREQUENCY_MIN;
    m_maxFrequency = DSBFREQUENCY_MAX;
    for (const auto& channel : m_channels) {
        DSBUFFERDESC description = m_description;
        description.lpwfxFormat = m_format.get();
        TFormat wide;
        const std::uint16_t pairs = std::max<std::uint16_t>(channel->GetPairCount(), 1);
        // A channel with several pairs gets an extensible format of 2 x pairs channels and a
        // buffer pairs times as long, so it holds as many frames as the ring. For example, 2 pairs
        // and a 4096-byte ring give a 4-channel, 8192-byte buffer.
        if (pairs > 1) {
            wide = NewExtensibleFormat(m_format->nSamplesPerSec, m_format->wBitsPerSample,
                                       static_cast<std::uint16_t>(2 * pairs));
            description.lpwfxFormat = wide.get();
            description.dwBufferBytes *= pairs;
            description.guid3DAlgorithm = com::GUID_NULL;
        }
        com::TComPtr<IDirectSound> device;
        Check(channel->GetDirectSound(device.Put()));
        com::TComPtr<IDirectSoundBuffer> buffer;
        Check(device->CreateSoundBuffer(&description, buffer.Put(), nullptr));
        DSBCAPS caps;
        Check(buffer->GetCaps(&caps));
        // Only hardware-mixed buffers are bound by the device's secondary sample rate range.
        if (caps.dwFlags & DSBCAPS_LOCHARDWARE) {
            DSCAPS deviceCaps;
            Check(device->GetCaps(&deviceCaps));
            m_minFrequency = std::max(m_minFrequency, deviceCaps.dwMinSecondarySampleRate);
            m_maxFrequency = std::min(m_maxFrequency, deviceCaps.dwMaxSecondarySampleRate);
        }
        m_buffers.push_back(std::move(buffer));
    }
}

void TStreamingBuffer::Configure(IDirectSoundSet* soundSet, const DSBUFFERDESC& description, IRecordingTap* mixer)
{
    if (!soundSet) throw std::invalid_argument("DirectSoundSet object is empty.");
    const WAVEFORMATEX* format = description.lpwfxFormat;
    // The ring must be stereo and hold at least one frame.
    if (!format || format->nChannels != 2 || format->nBlockAlign == 0 ||
        description.dwBufferBytes < format->nBlockAlign)
        throw std::invalid_argument("The output ring needs a stereo PCM song format.");
    // With an unchanged description and set, the existing buffers are kept and only the resets
    // below run.
    if (!SameDescription(description) || soundSet != m_soundSet.Get()) {
        // The tap is dropped first because it was initialized from the m_description about to be
        // replaced.
        AttachMixer(nullptr);
        m_description = description;
        // Trims to whole frames: 1002 bytes at a block align of 4 become 1000.
        m_description.dwBufferBytes -= m_description.dwBufferBytes % format->nBlockAlign;
        m_format = CloneFormat(format);
        m_description.lpwfxFormat = m_format.get();
        m_soundSet = com::TComPtr<IDirectSoundSet>(soundSet);
        m_channels.clear();
        for (std::int32_t i = 0; i < soundSet->GetCount(); ++i) m_channels.push_back(ChannelAt(soundSet, i));
        // Stereo song frames: the ring is as long as the song-format buffer.
        m_ringSize = m_description.dwBufferBytes;
        // Silence is the midpoint 128 for unsigned 8-bit PCM and 0 for 16-bit.
        m_silenceByte = m_format->wBitsPerSample == 8 ? 128 : 0;
        try {
            CreateBuffers();
        } catch (...) {
            // Half a set of buffers must not pass for a configured one next time.
            m_buffers.clear();
            m_soundSet = nullptr;
            m_format.reset();
            throw;
        }
    }
    // The mixer is attached on every call, so the tap follows the mixer passed now even when the
    // buffers are reused.
    AttachMixer(mixer);
    m_scratch.resize(m_ringSize);
    // History starts as silence, so a rewrite before anything was written fades out of silence.
    m_history.assign(m_ringSize, m_silenceByte);
    Stop();
    SetPlayPosition(0);
    m_writeCursor = 0;
    {
        std::lock_guard lock(m_seekLock);
        m_seekMap.SeekClear();
    }
    // Attenuation 0 is full volume for every channel buffer; SetChannelVolume passes it on to the
    // tap when its channel is the recorded one.
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(m_channels.size()); ++i) SetChannelVolume(i, 0);
    SetFrequency(m_format->nSamplesPerSec);
    SetRecordVolume(TVoice::kSameAsPlayed);
}

// Any existing tap is removed first. A new one is made only when the mixer's recorded channel
// belongs to this set.
void TStreamingBuffer::AttachMixer(IRecordingTap* mixer)
{
    if (HasTap()) {
        m_buffers.back()->Stop();
        m_buffers.pop_back();
    }
    m_tapChannel = nullptr;
    m_mixer = mixer;
    if (!mixer || !m_soundSet) return;
    com::TComPtr<IDirectSoundChannel> recorded = mixer->RecordedChannel();
    if (!recorded || !m_soundSet->Contains(recorded.Get())) return;
    com::TComPtr<IDirectSoundBuffer> tap = mixer->CreateTapBuffer();
    if (!tap) throw std::runtime_error("The recording tap made no buffer.");
    // The tap uses the song-format description, which is why PairsOf answers 1 for it.
    Check(tap->Initialize(nullptr, &m_description));
    m_tapChannel = recorded;
    m_buffers.push_back(std::move(tap));
}

// A player that reports more than asked is clamped to bytes. When it delivers less, the rest
// becomes silence, and a step-0 entry at the gap holds the position SeekAt finds there: from the
// part's own entries first, otherwise from the ring's map at the same ring offset.
void TStreamingBuffer::ReadPart(TUpdateSeekData& part, std::uint8_t* destination, std::uint32_t bytes, TReadProc read,
                                void* player)
{
    part.entries.SeekClear();
    std::uint32_t got = read ? read(player, destination, bytes, part.entries) : 0;
    got = std::min(got, bytes);
    if (got < bytes) {
        std::memset(destination + got, m_silenceByte, bytes - got);
        // Filler: the position stays where the delivered data ended.
        TSeekEntry entry{};
        if (part.entries.SeekAt(static_cast<std::int32_t>(got), entry)) {
            part.entries.SeekPut(static_cast<std::int32_t>(got), 0, entry.position);
        } else {
            std::lock_guard lock(m_seekLock);
            if (m_seekMap.SeekAt(part.start + static_cast<std::int32_t>(got), entry))
                part.entries.SeekPut(static_cast<std::int32_t>(got), 0, entry.position);
        }
    }
    // Marks the part for Fill to merge into the seek map.
    part.valid = true;
}

// Wide buffers are silenced in full, then each song frame lands in its phase slot. With 3 pairs,
// phase 1 and 4-byte frames, frame f goes to byte (3f + 1) x 4.
void TStreamingBuffer::Spread(const std::uint8_t* source, std::uint32_t bytes, std::uint8_t* destination,
                              std::uint16_t pairs, std::int32_t phase) const
{
    // The destination is the device's ring, which the mixer may be reading where a jump rewrites.
    using platform::sound::CopyToShared;
    if (pairs <= 1) {
        CopyToShared(destination, source, bytes);
        return;
    }
    const std::uint32_t frame = m_format->nBlockAlign;
    const std::uint32_t frames = bytes / frame;
    platform::sound::FillShared(destination, m_silenceByte, std::size_t(bytes) * pairs);
    for (std::uint32_t f = 0; f < frames; ++f)
        CopyToShared(destination + (std::size_t(f) * pairs + phase) * frame, source + std::size_t(f) * frame, frame);
}

// Bytes are clamped to the ring and to whole frames. Part A runs to the ring's end and part B
// wraps to its start. With a ring of 1000, cursor 800 and 400 bytes, A covers 800..1000 and B
// covers 0..200.
void TStreamingBuffer::Fill(std::uint32_t bytes, TReadProc read, void* player)
{
    if (bytes == 0 || m_ringSize == 0) return;
    bytes = std::min(bytes, m_ringSize);
    bytes -= bytes % m_format->nBlockAlign;
    if (bytes == 0) return;

    const std::uint32_t lenA = std::min(m_ringSize - m_writeCursor, bytes);
    m_partA.start = static_cast<std::int32_t>(m_writeCursor);
    m_partA.end = static_cast<std::int32_t>(m_writeCursor + lenA);
    // A is read before B so the player's stream lands in ring order.
    ReadPart(m_partA, m_scratch.data(), lenA, read, player);
    const std::uint32_t lenB = bytes - lenA;
    // Without a wrap, B stays invalid, so its stale entries are not merged.
    m_partB.valid = false;
    if (lenB > 0) {
        m_partB.start = 0;
        m_partB.end = static_cast<std::int32_t>(lenB);
        ReadPart(m_partB, m_scratch.data() + lenA, lenB, read, player);
    }

    // What the ring holds, in the song's format: a jump fades out of it.
    std::memcpy(m_history.data() + m_writeCursor, m_scratch.data(), lenA);
    if (lenB > 0) std::memcpy(m_history.data(), m_scratch.data() + lenA, lenB);

    for (std::size_t i = 0; i < m_buffers.size(); ++i) {
        const std::uint16_t pairs = PairsOf(i);
        void* p1 = nullptr;
        void* p2 = nullptr;
        std::uint32_t n1 = 0, n2 = 0;
        // Lock offsets and lengths are scaled by pairs, because wide buffers hold pairs times the
        // bytes per frame.
        Check(m_buffers[i]->Lock(pairs * m_writeCursor, pairs * bytes, &p1, &n1, &p2, &n2, 0));
        Spread(m_scratch.data(), lenA, static_cast<std::uint8_t*>(p1), pairs, PhaseOf(i));
        if (lenB > 0 && p2) Spread(m_scratch.data() + lenA, lenB, static_cast<std::uint8_t*>(p2), pairs, PhaseOf(i));
        Check(m_buffers[i]->Unlock(p1, n1, p2, n2));
    }

    m_writeCursor += bytes;
    if (m_writeCursor >= m_ringSize) m_writeCursor -= m_ringSize;

    // The seek map changes only after the data are in the buffers, and under the lock PositionAt
    // also takes. Each part first cuts the old entries in its range, then merges its own, shifted
    // by its start.
    std::lock_guard lock(m_seekLock);
    for (TUpdateSeekData* part : {&m_partA, &m_partB}) {
        if (!part->valid) continue;
        m_seekMap.SeekCut(part->start, part->end);
        m_seekMap.SeekMerge(part->entries, part->start);
    }
}

// The ring offset being heard is the first buffer's play cursor, divided by its pairs.
std::uint32_t TStreamingBuffer::PlayCursor() const
{
    if (m_buffers.empty()) return 0;
    std::uint32_t play = 0;
    Check(m_buffers.front()->GetCurrentPosition(&play, nullptr));
    return play / PairsOf(0);
}

// DirectSound's write cursor marks where the device has committed data, in song bytes.
std::uint32_t TStreamingBuffer::DeviceReadPoint() const
{
    if (m_buffers.empty()) return 0;
    std::uint32_t write = 0;
    Check(m_buffers.front()->GetCurrentPosition(nullptr, &write));
    return write / PairsOf(0);
}

// For each buffer, queued is how far the device's write cursor lies behind ours, modulo the ring.
// Queued beyond the used bytes means the device already passed the written data, so it counts as
// 0. The smallest queue wins, and 0 when no buffer answered. For example, with a ring of 8000, our
// cursor at 1000, a device at 7000 and 3000 used, queued is 2000 and the rewrite starts at 7000.
std::uint32_t TStreamingBuffer::RewritePoint(std::uint32_t& written) const
{
    written = 0;
    if (m_buffers.empty() || m_ringSize == 0) return m_writeCursor;
    const std::uint32_t used = m_ringSize - FreeBytes();
    // The buffer whose device has read furthest decides: none may have its next read rewritten.
    std::uint32_t least = m_ringSize;
    for (std::size_t i = 0; i < m_buffers.size(); ++i) {
        std::uint32_t write = 0;
        if (com::Failed(m_buffers[i]->GetCurrentPosition(nullptr, &write))) continue;
        const std::uint32_t read = write / PairsOf(i);
        std::uint32_t queued = m_writeCursor >= read ? m_writeCursor - read : m_writeCursor + m_ringSize - read;
        if (queued > used) queued = 0; // the device ran past what was written
        least = std::min(least, queued);
    }
    if (least == m_ringSize) least = 0;
    least -= least % m_format->nBlockAlign;
    written = least;
    return (m_writeCursor + m_ringSize - least) % m_ringSize;
}

// The distance from the play cursor forward to the rewrite point.
std::uint32_t TStreamingBuffer::RewriteLead() const
{
    if (m_ringSize == 0) return 0;
    std::uint32_t written = 0;
    const std::uint32_t at = RewritePoint(written);
    const std::uint32_t play = PlayCursor() % m_ringSize;
    return (at + m_ringSize - play) % m_ringSize;
}

// Reads song-format bytes from history, wrapping at the ring's end.
void TStreamingBuffer::CopyWritten(std::uint32_t offset, std::uint32_t bytes, std::uint8_t* destination) const
{
    if (m_ringSize == 0) return;
    offset %= m_ringSize;
    const std::uint32_t first = std::min(bytes, m_ringSize - offset);
    std::memcpy(destination, m_history.data() + offset, first);
    if (bytes > first) std::memcpy(destination + first, m_history.data(), bytes - first);
}

// The write cursor moves back to offset, and the span from the play cursor to offset shows the new
// position through a step-0 entry. With a ring of 8000, play at 7500 and offset 500, the spans
// 7500..8000 and 0..500 are held.
void TStreamingBuffer::Rewind(std::uint32_t offset, std::int64_t position)
{
    if (m_ringSize == 0) return;
    offset %= m_ringSize;
    // From what is heard now up to the rewrite, the position shown is already the new one.
    const std::uint32_t play = PlayCursor() % m_ringSize;
    std::lock_guard lock(m_seekLock);
    auto hold = [&](std::uint32_t from, std::uint32_t to) {
        if (from >= to) return;
        m_seekMap.SeekCut(static_cast<std::int32_t>(from), static_cast<std::int32_t>(to));
        m_seekMap.SeekPut(static_cast<std::int32_t>(from), 0, position);
    };
    if (play <= offset) {
        hold(play, offset);
    } else {
        hold(play, m_ringSize);
        hold(0, offset);
    }
    m_writeCursor = offset;
}

// Free space runs from the write cursor forward to the play cursor; it is 0 when the two coincide.
std::uint32_t TStreamingBuffer::FreeBytes() const
{
    const std::uint32_t play = PlayCursor();
    return play >= m_writeCursor ? play - m_writeCursor : play + m_ringSize - m_writeCursor;
}

// Answers 0 when no entry covers the play cursor.
std::int64_t TStreamingBuffer::AudiblePosition() const
{
    std::int64_t position = 0;
    return PositionAt(static_cast<std::int32_t>(PlayCursor()), position) ? position : 0;
}

bool TStreamingBuffer::PositionAt(std::int32_t offset, std::int64_t& position) const
{
    std::lock_guard lock(m_seekLock);
    TSeekEntry entry{};
    if (!m_seekMap.SeekAt(offset, entry)) return false;
    position = entry.position;
    return true;
}

bool TStreamingBuffer::DeviceLost() const
{
    // A buffer whose status query fails is skipped, not counted as lost.
    for (const auto& buffer : m_buffers) {
        std::uint32_t status = 0;
        if (com::Succeeded(buffer->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST)) return true;
    }
    return false;
}

bool TStreamingBuffer::IsPlaying() const
{
    if (m_buffers.empty()) return false;
    std::uint32_t status = 0;
    Check(m_buffers.front()->GetStatus(&status));
    return (status & DSBSTATUS_PLAYING) != 0;
}

std::uint32_t TStreamingBuffer::GetFrequency() const
{
    if (m_buffers.empty()) return 0;
    std::uint32_t hz = 0;
    Check(m_buffers.front()->GetFrequency(&hz));
    return hz;
}

void TStreamingBuffer::SetFrequency(std::uint32_t hz)
{
    for (auto& buffer : m_buffers) Check(buffer->SetFrequency(hz));
}

std::int32_t TStreamingBuffer::GetChannelVolume(std::int32_t index) const
{
    if (m_buffers.empty()) return 0;
    // An out-of-range index falls back to buffer 0.
    if (index < 0 || index >= static_cast<std::int32_t>(m_buffers.size())) index = 0;
    std::int32_t attenuation = 0;
    Check(m_buffers[static_cast<std::size_t>(index)]->GetVolume(&attenuation));
    return attenuation;
}

void TStreamingBuffer::SetChannelVolume(std::int32_t index, std::int32_t attenuation)
{
    if (index < 0 || index >= static_cast<std::int32_t>(m_buffers.size())) return;
    Check(m_buffers[static_cast<std::size_t>(index)]->SetVolume(attenuation));
    // The tap mirrors the volume of the channel it records.
    if (HasTap() && index < static_cast<std::int32_t>(m_channels.size()) &&
        m_channels[static_cast<std::size_t>(index)].Get() == m_tapChannel.Get())
        Check(m_buffers.back()->SetVolume(attenuation));
}

void TStreamingBuffer::SetRecordVolume(std::int32_t attenuation)
{
    // Only buffers that are TSoundBuffer take a record volume.
    for (auto& buffer : m_buffers)
        if (auto* sound = dynamic_cast<TSoundBuffer*>(buffer.Get())) sound->SetRecordVolume(attenuation);
}

void TStreamingBuffer::SetPlayPosition(std::uint32_t offset)
{
    // The offset is scaled per buffer to match its wide frames.
    for (std::size_t i = 0; i < m_buffers.size(); ++i) Check(m_buffers[i]->SetCurrentPosition(offset * PairsOf(i)));
}

void TStreamingBuffer::Play()
{
    RestoreLost();
    // The group stays alive while every buffer is started.
    TStartGroup group;
    for (auto& buffer : m_buffers) Check(buffer->Play(0, 0, DSBPLAY_LOOPING));
}

void TStreamingBuffer::Stop()
{
    for (auto& buffer : m_buffers) Check(buffer->Stop());
}

void TStreamingBuffer::RestoreLost()
{
    for (auto& buffer : m_buffers) {
        std::uint32_t status = 0;
        Check(buffer->GetStatus(&status));
        if (status & DSBSTATUS_BUFFERLOST) Check(buffer->Restore());
    }
}

TBufferRecycler::~TBufferRecycler()
{
    if (!m_buffer) return;
    // A destructor must not throw, so Stop's errors are swallowed before the buffer goes back to
    // the pool.
    try {
        m_buffer->Stop();
    } catch (...) {
        // A device error while retiring changes nothing: the buffer goes back all the same.
    }
    m_pool->ReturnObject(m_buffer);
}

void TBufferRecyclers::Retire(TObjectPool& pool, TStreamingBuffer* buffer, std::uint32_t delayMs, std::uint32_t nowMs)
{
    if (!buffer) return;
    // A temporary recycler returns the buffer at the end of this scope when there is no delay or
    // the queue is full.
    if (delayMs == 0 || m_pending.size() >= kMaxPending) {
        TBufferRecycler now(pool, buffer, nowMs);
        return;
    }
    m_pending.emplace_back(pool, buffer, nowMs + delayMs);
}

void TBufferRecyclers::Expire(std::uint32_t nowMs)
{
    // Removing a recycler runs its destructor, which returns its buffer to the pool.
    std::erase_if(m_pending, [&](const TBufferRecycler& r) { return r.Expired(nowMs); });
}

} // namespace tornel::engine
