#pragma once
// Key lock: tempo changes without pitch change. The song is cut into segments (100 ms); at every
// segment boundary the read position jumps ahead (faster) or back (slower) in the source by a
// fraction of a segment, and the first 80 ms of the new segment fade from the continuation of
// the old position into the new one with equal-power weights. Integer arithmetic with 15-bit
// weights; the ring and the tables are made once per song, so Process allocates nothing.
//
// Threads: Process and Reset run under the player's lock (the timer thread and the seek).

#include <cstdint>
#include <vector>

#include "engine/DelayBuffer.h"
#include "engine/InPlaceProcessor.h"
#include "engine/SeekData.h"
#include "engine/WaveFormats.h"

namespace tornel::engine {

class TStreamerWarper
{
public:
    // The stretch factors the player may ask for.
    static constexpr double kMinFactor = -0.5;
    static constexpr double kMaxFactor = 0.5;

    TStreamerWarper(const WAVEFORMATEX* format, std::uint32_t crossfadeMs, std::uint32_t segmentMs);

    // Forgets everything read (after a seek).
    void Reset();
    // Writes bytes of stretched sound read through source; factor is the tempo adjust (0.1 plays
    // 10 % faster, NaN counts as 0, values beyond +-0.5 are held there). Answers the bytes
    // written: fewer than asked when the source ended, none for a format it cannot stretch
    // (other than 8-bit or 16-bit, mono or stereo).
    std::uint32_t Process(std::uint8_t* destination, std::uint32_t bytes, TReadFunc source, void* sourceObject,
                          double factor, TSeekData& entries);

    std::uint32_t CrossfadeFrames() const { return m_crossfade; }
    std::uint32_t SegmentFrames() const { return m_segment; }
    const std::vector<std::int32_t>& FadeIn() const { return m_fadeIn; }
    const std::vector<std::int32_t>& FadeOut() const { return m_fadeOut; }

private:
    // Makes the ring's logical frame read index + relative available, filling when needed (which
    // moves the read index down to the new block); false when the source has nothing more.
    bool Ensure(std::int64_t relative, TReadFunc source, void* sourceObject);
    // A seek entry at outputOffset for the ring's logical frame (step 0 for the end entry).
    void PutEntry(TSeekData& entries, std::uint32_t outputOffset, std::int64_t frame, bool end);

    TFormat m_format;
    bool m_supported = false;
    std::uint32_t m_blockAlign = 1;
    std::uint32_t m_crossfade = 0; // L, frames
    std::uint32_t m_segment = 0;   // S, frames
    std::vector<std::int32_t> m_fadeIn;
    std::vector<std::int32_t> m_fadeOut;
    TDelayBuffer m_ring;
    std::uint32_t m_phase = 0;
    std::int64_t m_jump = 0;
    std::int64_t m_readIndex = 0; // logical frame
    bool m_primed = false;        // a block has been read since the last reset
};

} // namespace tornel::engine
