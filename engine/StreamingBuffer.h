#pragma once
// The output end of one player.
//
// Design note. A streaming buffer is one ring of song data (stereo song frames) played through
// one looping device buffer per channel of the player's channel set, all the same length in
// song frames. A channel on a device with p stereo pairs gets a buffer of 2p channels and the
// song frames are spread into its pair's slot of every group. The player's timer thread fills
// the free part of the ring every pass (Fill, under the player's lock) with what its read chain
// delivers; the read also answers seek entries that say which song position each byte came
// from, and the seek map keeps them for the whole ring so the GUI thread can ask which song
// position is being heard now (AudiblePosition) at any time: the map has its own lock, taken
// only around the merge at the end of a fill and around a lookup.
//
// Ring offsets are bytes of the song format. The device buffers' play cursors count device
// bytes: p times larger on a multi-pair device.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/ObjectPool.h"
#include "engine/RecordingTap.h"
#include "engine/SeekData.h"
#include "engine/SoundChannels.h"
#include "platform/formats/WaveFormats.h"

namespace tornel::engine {

using platform::sound::DSBUFFERDESC;

// The player's read: deliver up to bytes into destination, answer the bytes delivered, and
// put seek entries (offsets relative to destination) into entries.
using TReadProc = std::uint32_t (*)(void* player, void* destination, std::uint32_t bytes, TSeekData& entries);

struct TUpdateSeekData
{
    bool valid = false;
    std::int32_t start = 0;
    std::int32_t end = 0;
    TSeekData entries;
};

class TStreamingBuffer : public TPoolObject
{
public:
    TStreamingBuffer() = default;
    ~TStreamingBuffer() override;

    // Makes the buffer ready for a new song or start position: new device buffers when the
    // description or the set changed, then stopped at position 0, empty seek map, full volume
    // and the song's rate. Raises com::EComError when a device refuses.
    void Configure(IDirectSoundSet* soundSet, const DSBUFFERDESC& description, IRecordingTap* mixer);

    // Player's timer thread: fills bytes (at most the ring) from the write cursor.
    void Fill(std::uint32_t bytes, TReadProc read, void* player);

    std::uint32_t PlayCursor() const;
    // Where the device reads the ring now (ahead of the play cursor by the output's queue): it
    // moves only while the device consumes audio.
    std::uint32_t DeviceReadPoint() const;
    std::uint32_t FreeBytes() const;
    // Where the ring may be written again for a jump while it plays: the first byte no device
    // has read yet (beyond each device's next read), with written set to the bytes already
    // written from there to the write cursor.
    std::uint32_t RewritePoint(std::uint32_t& written) const;
    // Bytes from what is heard now to the rewrite point: how much of the ring plays before a
    // jump made now is heard.
    std::uint32_t RewriteLead() const;
    // bytes of what was written from ring offset on (it wraps), in the song's format.
    void CopyWritten(std::uint32_t offset, std::uint32_t bytes, std::uint8_t* destination) const;
    // The next fill starts at offset; up to there from what is heard now, the position heard is
    // position (the jump counts from the moment it is made, as a fresh buffer would).
    void Rewind(std::uint32_t offset, std::int64_t position);
    // Any thread: the song position being heard, 0 when no entry answers.
    std::int64_t AudiblePosition() const;
    // Any thread: the song position the ring byte at offset came from.
    bool PositionAt(std::int32_t offset, std::int64_t& position) const;
    bool IsPlaying() const;
    // A device of the set went away under its buffer (it plays nothing until restored).
    bool DeviceLost() const;
    std::uint32_t GetFrequency() const;
    void SetFrequency(std::uint32_t hz);
    std::int32_t GetChannelVolume(std::int32_t index) const;
    void SetChannelVolume(std::int32_t index, std::int32_t attenuation);
    void SetPlayPosition(std::uint32_t offset);
    // The level at which a recording of the output hears these buffers when it is not the level
    // played (TVoice::kSameAsPlayed: the level played).
    void SetRecordVolume(std::int32_t attenuation);
    // All buffers start in the same device block. A lost device is opened again first; raises
    // com::EComError when it is still gone.
    void Play();
    void Stop();
    void RestoreLost();
    void AttachMixer(IRecordingTap* mixer);

    std::uint32_t RingSize() const { return m_ringSize; }
    std::uint32_t WriteCursor() const { return m_writeCursor; }
    std::uint32_t MinFrequency() const { return m_minFrequency; }
    std::uint32_t MaxFrequency() const { return m_maxFrequency; }
    std::uint8_t SilenceByte() const { return m_silenceByte; }
    // The device buffers, in channel order, the tap buffer last while a mixer is attached.
    const std::vector<com::TComPtr<IDirectSoundBuffer>>& Buffers() const { return m_buffers; }

private:
    bool SameDescription(const DSBUFFERDESC& description) const;
    void CreateBuffers();
    std::uint16_t PairsOf(std::size_t bufferIndex) const;
    std::int32_t PhaseOf(std::size_t bufferIndex) const;
    bool HasTap() const;
    void ReadPart(TUpdateSeekData& part, std::uint8_t* destination, std::uint32_t bytes, TReadProc read, void* player);
    void Spread(const std::uint8_t* source, std::uint32_t bytes, std::uint8_t* destination, std::uint16_t pairs,
                std::int32_t phase) const;

    DSBUFFERDESC m_description{};
    TFormat m_format;
    com::TComPtr<IDirectSoundSet> m_soundSet;
    std::vector<com::TComPtr<IDirectSoundChannel>> m_channels; // of the set, in order
    std::vector<com::TComPtr<IDirectSoundBuffer>> m_buffers;
    std::vector<std::uint8_t> m_scratch;
    std::vector<std::uint8_t> m_history; // the ring as written, in the song's format
    std::uint32_t m_minFrequency = 100;
    std::uint32_t m_maxFrequency = 200000;
    std::uint32_t m_ringSize = 0;
    std::uint8_t m_silenceByte = 0;
    std::uint32_t m_writeCursor = 0;
    TSeekData m_seekMap;
    mutable std::mutex m_seekLock;
    IRecordingTap* m_mixer = nullptr;
    com::TComPtr<IDirectSoundChannel> m_tapChannel;
    TUpdateSeekData m_partA;
    TUpdateSeekData m_partB;
};

// Hands a retired streaming buffer back to its pool (stopped) when destroyed.
class TBufferRecycler
{
public:
    TBufferRecycler(TObjectPool& pool, TStreamingBuffer* buffer, std::uint32_t deadlineMs)
        : m_pool(&pool), m_buffer(buffer), m_deadlineMs(deadlineMs)
    {
    }
    ~TBufferRecycler();
    TBufferRecycler(TBufferRecycler&& other) noexcept
        : m_pool(other.m_pool), m_buffer(std::exchange(other.m_buffer, nullptr)), m_deadlineMs(other.m_deadlineMs)
    {
    }
    TBufferRecycler& operator=(TBufferRecycler&& other) noexcept
    {
        if (this != &other) {
            TBufferRecycler old(std::move(*this));
            m_pool = other.m_pool;
            m_buffer = std::exchange(other.m_buffer, nullptr);
            m_deadlineMs = other.m_deadlineMs;
        }
        return *this;
    }
    std::uint32_t DeadlineMs() const { return m_deadlineMs; }
    // Deadlines are system times in ms; only differences count (wrap-safe).
    bool Expired(std::uint32_t nowMs) const { return static_cast<std::int32_t>(nowMs - m_deadlineMs) >= 0; }

private:
    TObjectPool* m_pool;
    TStreamingBuffer* m_buffer;
    std::uint32_t m_deadlineMs;
};

// A player's pending recyclers: at most kMaxPending; with that many pending, or a delay of 0,
// a buffer is returned at once. Touched only under the player's lock.
class TBufferRecyclers
{
public:
    static constexpr std::size_t kMaxPending = 5;
    void Retire(TObjectPool& pool, TStreamingBuffer* buffer, std::uint32_t delayMs, std::uint32_t nowMs);
    // Destroys the recyclers whose deadline has passed.
    void Expire(std::uint32_t nowMs);
    std::size_t Pending() const { return m_pending.size(); }
    void Clear() { m_pending.clear(); }

private:
    std::vector<TBufferRecycler> m_pending;
};

} // namespace tornel::engine
