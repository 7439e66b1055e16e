#pragma once
// The software mixer of one output device.
//
// Design note. Every secondary buffer owns a TVoice: its ring of interleaved PCM, a per-frame
// "fresh" mark and the state the real-time side needs to play it. Writers (the players' timer
// threads, the GUI thread) never touch the playing state directly: they post commands through
// atomics (requested play state, requested position with a sequence number, volume, frequency)
// and the mixing callback applies them at the start of its next block. So the callback never
// waits for anyone, and everything posted between two blocks takes effect in the same block;
// TStartGroup holds back starts until a group of buffers has been told to play, which keeps
// buffers started together sample-synchronous.
//
// Freshness: Unlock marks the frames it covers as fresh; the callback clears the mark of every
// frame it has finished with. A frame whose mark is clear plays as silence, so a buffer whose
// writer stalled falls silent after one pass over what was written instead of replaying the
// old ring. The published play cursor never passes the point up to which marks are cleared,
// so a writer that writes up to the play cursor never has its marks cleared behind its back.
//
// Stopping: Stop takes the voice from the callback for a moment (the callback skips a voice it
// finds taken) and applies the stop itself, so when it returns the callback has finished every
// read of the ring and will not touch it, nor its marks, until the next play. A stopped buffer
// can then be rewritten at once (a pooled buffer reused for a seek) without racing the mixer.
//
// The play cursor is what has been heard: the callback keeps a short history of (device
// frame, buffer position) at each block start and publishes the position of the newest entry
// that the output has already played (rendered frames minus the backend's latency).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound/Backend.h"
#include "platform/sound/Limiter.h"
#include "platform/sound/OutputTap.h"

namespace tornel::platform::sound {

// True on a thread while it runs a mixing callback (tests use it to prove the callback never
// allocates).
bool InRealtimeCallback() noexcept;

// Frames every buffer of the process played as silence because nothing fresh was written
// there (see TVoice::StarvedFrames): an underrun count, never reset.
std::uint64_t StarvedFramesTotal() noexcept;

// While any TStartGroup lives, buffers told to play wait; they all start in the first block
// after the last group ends.
class TStartGroup
{
public:
    TStartGroup();
    ~TStartGroup();
    TStartGroup(const TStartGroup&) = delete;
    TStartGroup& operator=(const TStartGroup&) = delete;
};

struct TVoiceFormat
{
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits = 0;
    bool isFloat = false;
    std::uint32_t blockAlign = 0;
};

class TVoice
{
public:
    // Allocates the ring (zeroed), the freshness marks and the staging block. deviceRate is the
    // mixing rate of the device it will play on.
    TVoice(const TVoiceFormat& format, std::uint32_t ringBytes, std::uint32_t deviceRate);
    ~TVoice();

    std::uint8_t* Ring() { return m_ring.get(); }
    std::uint32_t RingBytes() const { return m_ringBytes; }
    const TVoiceFormat& Format() const { return m_format; }

    // Writer side.
    void MarkWritten(std::uint32_t offset, std::uint32_t bytes);
    void RequestPlay(bool looping);
    // Stops now: see "Stopping" above. From the callback's own thread only posts the stop.
    void Stop();
    void RequestPosition(std::uint32_t offset);
    void SetVolume(std::int32_t attenuation) { m_volume.store(attenuation, std::memory_order_relaxed); }
    void SetFrequency(std::uint32_t hz) { m_frequency.store(hz, std::memory_order_relaxed); }
    // The level at which the recording of the output hears this buffer when it differs from the
    // level played (a voice heard through another path, silent here); kSameAsPlayed to clear.
    static constexpr std::int32_t kSameAsPlayed = 1;
    void SetRecordVolume(std::int32_t attenuation) { m_recordVolume.store(attenuation, std::memory_order_relaxed); }
    std::int32_t Volume() const { return m_volume.load(std::memory_order_relaxed); }
    std::uint32_t Frequency() const { return m_frequency.load(std::memory_order_relaxed); }
    // Play and write cursors in bytes; a requested position not yet applied is reported as is.
    void Cursors(std::uint32_t& play, std::uint32_t& write) const;
    // DSBSTATUS_PLAYING and DSBSTATUS_LOOPING as requested.
    std::uint32_t Status() const;
    // Frames played as silence because nothing fresh was written there while the writer was
    // at work (it fell behind): a diagnostic count, never reset. A buffer written once and left
    // to loop (a silent keep-alive) has no writer at work and never counts.
    std::uint64_t StarvedFrames() const { return m_starved.load(std::memory_order_relaxed); }

    // Real-time side: mix frames into out (deviceChannels interleaved). blockStart is the
    // device frame of out[0]; heard the newest device frame already played. Does nothing while
    // a writer holds the voice (Stop). A voice recorded at another level than it plays adds the
    // difference into record (laid out like out). Answers kMixPlaying when it played with a
    // writer at work, kMixRecorded when it wrote into record.
    static constexpr std::uint32_t kMixPlaying = 1;
    static constexpr std::uint32_t kMixRecorded = 2;
    std::uint32_t Mix(float* out, float* record, std::uint32_t frames, std::uint32_t deviceChannels,
                      std::uint32_t deviceRate, std::uint64_t blockStart, std::uint64_t heard,
                      bool startsHeld) noexcept;

private:
    static constexpr std::uint32_t kRequestStop = 0;
    static constexpr std::uint32_t kRequestOnce = 1;
    static constexpr std::uint32_t kRequestLoop = 2;
    static constexpr int kHistory = 256;

    std::uint32_t Wrap(std::int64_t frame) const;
    // Converts the frames into the staging block; answers the channels that carry anything
    // but silence (bit ch set), 0 when all is silent.
    std::uint32_t Stage(std::int64_t first, std::uint32_t count) noexcept;
    void SkipRamp(std::uint32_t frames) noexcept;
    void ClearSpent() noexcept;
    void ClearBehind(std::uint32_t reach) noexcept;
    std::uint32_t SpanLimit(std::uint32_t reach, double step) const noexcept;
    void Emit(float* out, std::uint32_t deviceChannels, const float* frame) noexcept;
    void ApplyCommands(std::uint32_t deviceRate, bool startsHeld) noexcept;
    void Publish(std::uint64_t heard) noexcept;
    std::uint32_t MixOwned(float* out, std::uint32_t frames, std::uint32_t deviceChannels, std::uint32_t deviceRate,
                  std::uint64_t blockStart, std::uint64_t heard, bool startsHeld) noexcept;
    void ApplyStop() noexcept;

    TVoiceFormat m_format;
    std::uint32_t m_ringBytes;
    std::uint32_t m_ringFrames;
    std::unique_ptr<std::uint8_t[]> m_ring;
    std::unique_ptr<std::atomic<std::uint8_t>[]> m_fresh;
    std::vector<float> m_staging;
    std::uint32_t m_stagingFrames = 0;
    std::uint32_t m_maxReach = 0; // the widest kernel half-width in source frames

    // Posted by writers.
    std::atomic<std::uint32_t> m_request{kRequestStop};
    std::atomic<std::uint32_t> m_positionRequest{0};
    std::atomic<std::uint32_t> m_positionSeq{0};
    std::atomic<std::int32_t> m_volume{0};
    std::atomic<std::uint32_t> m_frequency{0};
    std::atomic<std::int32_t> m_recordVolume{kSameAsPlayed};

    // Held by the callback while it mixes the voice, and by Stop while it stops it.
    std::atomic<bool> m_held{false};

    // Published by the callback.
    std::atomic<std::uint32_t> m_appliedSeq{0};
    std::atomic<std::uint32_t> m_playCursor{0};
    std::atomic<std::uint32_t> m_writeCursor{0};
    std::atomic<std::uint64_t> m_starved{0};
    std::atomic<std::uint32_t> m_writes{0}; // Unlocks so far

    // Owned by the callback (and by Stop while it holds the voice).
    std::uint32_t m_rtSeq = 0;
    bool m_rtPlaying = false;
    bool m_rtLooping = false;
    std::int64_t m_abs = 0;        // source frame under the read point, unwrapped
    double m_frac = 0.0;           // fractional part of the read point
    std::int64_t m_validStart = 0; // frames before this are silence (nothing was playing)
    std::int64_t m_endAbs = 0;     // one-shot play ends here
    std::int64_t m_cleared = 0;    // freshness marks are cleared below this
    std::int64_t m_heardAbs = 0;
    std::uint32_t m_rtWrites = 0;  // m_writes as last seen
    std::int64_t m_rtWriteAbs = 0; // read point when a new write was last seen
    std::int64_t m_lastSpan = 0;   // source frames the last block read
    std::int32_t m_rtVolume = 1;   // not a valid attenuation: forces the first gain update
    float m_gain = 1.0f;
    float m_target = 1.0f;
    float m_gainStep = 0.0f;
    std::uint32_t m_rtFrequency = 0;
    float* m_outBase = nullptr;    // the block being mixed, and the record block beside it
    float* m_recordBase = nullptr;
    float m_recordDelta = 0.0f;    // record gain minus the gain played
    double m_step = 1.0;
    std::array<std::uint64_t, kHistory> m_historyFrame{};
    std::array<std::int64_t, kHistory> m_historyAbs{};
    int m_historyHead = 0;
    int m_historyCount = 0;
};

class TDeviceMixer final : public IRenderSource
{
public:
    static constexpr std::size_t kMaxVoices = 256;
    // Frames mixed at a time; a longer request is mixed in pieces of this size.
    static constexpr std::uint32_t kChunkFrames = 4096;
    static constexpr std::uint32_t kTapSeconds = 4;

    TDeviceMixer(std::uint32_t rate, std::uint32_t channels);
    std::uint32_t Rate() const { return m_rate; }
    std::uint32_t Channels() const { return m_channels; }
    // Stereo pairs (a mono device has one group of one channel). Each ends in its own limiter.
    std::uint32_t Groups() const { return static_cast<std::uint32_t>(m_limiters.size()); }
    // What pair group played, for the recorder; none for a group the device does not have.
    TOutputTap* Tap(std::uint32_t group);
    // The same for the live stream: a second reader of the very blocks the recorder gets.
    TOutputTap* StreamTap(std::uint32_t group);
    // The deepest gain reduction of the group's limiter since the last call (dB). Any thread.
    float TakeLimiterReductionDb(std::uint32_t group);

    // False when every slot is taken.
    bool Add(TVoice* voice);
    // After Remove returns, no callback touches the voice any more (waits for a running block).
    void Remove(TVoice* voice);

    void Render(float* out, std::uint32_t frames, std::uint64_t latencyFrames) noexcept override;
    std::uint64_t RenderedFrames() const { return m_published.load(std::memory_order_acquire); }

private:
    void RenderChunk(float* out, std::uint32_t frames, std::uint64_t latencyFrames) noexcept;

    std::uint32_t m_rate;
    std::uint32_t m_channels;
    std::array<std::atomic<TVoice*>, kMaxVoices> m_voices{};
    std::vector<std::unique_ptr<TLimiter>> m_limiters;    // one a group, on what is played
    std::vector<std::unique_ptr<TLimiter>> m_tapLimiters; // one a group, on what is recorded
    std::vector<std::unique_ptr<TOutputTap>> m_taps;
    std::vector<std::unique_ptr<TOutputTap>> m_streamTaps;
    std::vector<char> m_tapping; // the group's tap took the previous block (callback's own)
    std::vector<float> m_record; // differences of voices recorded at another level
    std::vector<float> m_tapBlock;
    std::atomic<std::uint64_t> m_enter{0};
    std::atomic<std::uint64_t> m_exit{0};
    std::uint64_t m_rendered = 0;
    std::atomic<std::uint64_t> m_published{0};
};

// Attenuation in hundredths of a decibel to a linear gain; -10000 and below are silence.
float AttenuationToGain(std::int32_t attenuation);

} // namespace tornel::platform::sound
