#pragma once
// Key lock: tempo changes without pitch change. The song is cut into segments (100 ms); at every
// segment boundary the read position jumps ahead (faster) or back (slower) in the source by a
// fraction of a segment, and the first 80 ms of the new segment fade from the continuation of
// the old position into the new one with equal-power weights. Integer arithmetic with 15-bit
// weights; the ring and the tables are made once per song, so Process allocates nothing.
//
// Jumps: a fixed jump of segment x factor frames puts the two sides of a crossfade out of phase
// for any tone whose period does not divide the jump, and the phase slips at every boundary
// shift the heard pitch (about 19 cents for a 440 Hz tone at +-8 %). The aligned mode (the
// default) looks within +-10 ms of the jump for the position whose waveform best matches the
// old continuation, and steers later jumps so that the source is still consumed at exactly the
// factor's rate over time. The fixed mode keeps the plain rule.
//
// Threads: Process and Reset run under the player's lock (the timer thread and the seek).

#include <array>
#include <cstdint>
#include <vector>

#include "engine/DelayBuffer.h"
#include "engine/InPlaceProcessor.h"
#include "engine/SeekData.h"
#include "engine/WaveFormats.h"

namespace tornel::engine {

enum class TJumpMode
{
    Aligned,
    Fixed
};

class TStreamerWarper
{
public:
    // The stretch factors the player may ask for.
    static constexpr double kMinFactor = -0.5;
    static constexpr double kMaxFactor = 0.5;

    TStreamerWarper(const WAVEFORMATEX* format, std::uint32_t crossfadeMs, std::uint32_t segmentMs,
                    TJumpMode mode = TJumpMode::Aligned);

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
    // Frames from logical frame k that are delivered and lie before the ring wraps.
    std::int64_t Run(std::int64_t k) const;
    // The jump to take at a segment boundary for the nominal jump.
    std::int64_t ChooseJump(std::int64_t nominal, TReadFunc source, void* sourceObject);
    // Mono sum of the frames [k, k + count) into out (as ints).
    void Mono(std::int64_t k, std::uint32_t count, std::int32_t* out) const;
    // A seek entry at outputOffset for the ring's logical frame (step 0 for the end entry).
    void PutEntry(TSeekData& entries, std::uint32_t outputOffset, std::int64_t frame, bool end);

    TFormat m_format;
    bool m_supported = false;
    TJumpMode m_mode;
    std::uint32_t m_blockAlign = 1;
    std::uint32_t m_crossfade = 0; // L, frames
    std::uint32_t m_segment = 0;   // S, frames
    std::uint32_t m_radius = 0;    // search radius of aligned jumps, frames
    std::uint32_t m_window = 0;    // frames compared when aligning
    std::vector<std::int32_t> m_fadeIn;
    std::vector<std::int32_t> m_fadeOut;
    std::vector<std::int32_t> m_reference; // scratch of the aligner, sized once
    std::vector<std::int32_t> m_region;
    TDelayBuffer m_ring;
    std::uint32_t m_phase = 0;
    double m_factor = 0;           // the tempo factor of the last block
    bool m_haveFactor = false;
    std::int64_t m_jump = 0;
    std::int64_t m_readIndex = 0; // logical frame
    std::int64_t m_drift = 0;     // frames jumped beyond the nominal jumps so far
    bool m_primed = false;        // a block has been read since the last reset
};

} // namespace tornel::engine
