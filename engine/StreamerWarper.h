#pragma once
// Key lock: tempo changes without pitch change. The song is cut into segments (100 ms); at every
// segment boundary the read position jumps ahead (faster) or back (slower) in the source by a
// fraction of a segment, and the first 80 ms of the new segment fade from the continuation of
// the old position into the new one. The ring, the tables and the aligner's scratch are made once
// per song, so Process allocates nothing.
//
// Jumps: a fixed jump of segment x factor frames puts the two sides of a crossfade out of phase
// for any tone whose period does not divide the jump, and the phase slips at every boundary
// shift the heard pitch (about 19 cents for a 440 Hz tone at +-8 %). The fixed mode keeps that
// plain rule with equal-power tables in integer arithmetic (15-bit weights).
//
// The aligned mode (the default) chooses each jump as the position near where it should land
// whose waveform best matches the old continuation over 30 ms of both channels: every eighth
// candidate on a mono sum first, then every other frame around the three best, then the frames
// either side. A window that long covers several periods of every note of a chord, so the match
// keeps all of its partials in phase rather than the loudest one. Where the jump should land and
// how far it looks depend on what comes:
// - through steady sound (held notes, chords, pads) it lands half a segment's drift beyond the
//   rate's position (so the read index crosses it mid-segment), looking 25 ms either side, far enough to find a lag that suits every note, and staying put (no seam
//   at all) is a candidate too;
// - when an attack (a kick, a snare, a word) comes within the next segment and crossfade, it
//   lands where that attack comes out exactly when the factor's rate wants it, looking only 2 ms
//   either side, and the seam ends 2 ms before the attack on either side. So a beat is heard
//   once, on time to a few milliseconds whatever the factor, and two synced decks keep their
//   kicks together; the read position a deck reports is right at its attacks. Only when that
//   landing is further than a jump may go (a large factor, the attack far ahead) does the jump
//   stay near the rate's position, looking 8 ms either side, and a later one places the attack.
// A small penalty on the distance from where the jump should land breaks near ties. Where the rate
// wants the read index is kept exactly (not as whole frames per segment), so the source is used up
// at the factor's rate however long the song.
//
// The crossfade adapts to how alike the two sides are: raised-cosine weights a + b = 1 scaled by
// 1 / sqrt(a^2 + b^2 + 2abr) for their correlation r, which is equal gain for aligned, correlated
// sides and equal power for unrelated ones, so a steady tone keeps its level through the seam.
// The ring keeps four segments so the wider jumps and the look ahead find their samples.
//
// Threads: Process and Reset run under the player's lock (the timer thread and the seek).

#include <array>
#include <cstdint>
#include <vector>

#include "engine/DelayBuffer.h"
#include "engine/InPlaceProcessor.h"
#include "engine/SeekData.h"
#include "platform/formats/WaveFormats.h"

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
    // The frames [k, k + count) as floats, one array per channel (channel c at out + c * count).
    void Planar(std::int64_t k, std::uint32_t count, float* out) const;
    // The crossfade's gain tables for sides with correlation r, over frames (at most the
    // crossfade; the seam under way lasts that long).
    void MakeGains(double r, std::uint32_t frames);
    // Where the first attack within frames of the read index starts (frames from it), or -1
    // when the level stays steady.
    std::int64_t FirstAttack(std::int64_t frames);
    // A seek entry at outputOffset for the ring's logical frame (step 0 for the end entry).
    void PutEntry(TSeekData& entries, std::uint32_t outputOffset, std::int64_t frame, bool end);

    TFormat m_format;
    bool m_supported = false;
    TJumpMode m_mode;
    std::uint32_t m_blockAlign = 1;
    std::uint32_t m_crossfade = 0; // L, frames
    std::uint32_t m_segment = 0;   // S, frames
    std::uint32_t m_radius = 0;    // search radius of aligned jumps, frames (tonal sound)
    std::uint32_t m_narrowRadius = 0; // the same for sound with an attack ahead
    std::uint32_t m_attackRadius = 0; // the same for the jump that places an attack
    std::uint32_t m_window = 0;    // frames compared when aligning
    std::vector<std::int32_t> m_fadeIn;
    std::vector<std::int32_t> m_fadeOut;
    std::vector<float> m_shape;    // aligned mode: the raised cosine the crossfade rises by
    std::vector<float> m_gainIn;   // aligned mode: the weights of the crossfade under way, one
    std::vector<float> m_gainOut;  // per sample (frames x channels)
    // Scratch of the aligner, sized once: the reference (the old continuation) and the region of
    // candidates, at full rate and at half rate per channel, and at an eighth as a mono sum.
    std::vector<float> m_reference;
    std::vector<float> m_region;
    std::vector<float> m_midReference;
    std::vector<float> m_midRegion;
    std::vector<float> m_coarseReference;
    std::vector<float> m_coarseRegion;
    std::vector<float> m_ahead;     // the next segment and crossfade, to look for attacks
    std::vector<double> m_energy;   // running sums of the coarse region's energy
    std::vector<double> m_scores;
    TDelayBuffer m_ring;
    std::uint32_t m_phase = 0;
    double m_factor = 0;           // the tempo factor of the last block
    bool m_haveFactor = false;
    std::int64_t m_jump = 0;
    std::int64_t m_readIndex = 0; // logical frame
    double m_ideal = 0;           // logical frame where the factor's rate wants the read index
    std::uint32_t m_fade = 0;     // frames of the seam under way (the crossfade, or less before an attack)
    std::uint32_t m_block = 1;    // 10 ms, the attack finder's block
    bool m_newTempo = false;      // the factor changed since the last jump
    bool m_primed = false;        // a block has been read since the last reset
    std::int64_t m_available = 0; // logical frame where the frames delivered end
    bool m_dry = false;           // the source had nothing in this pass
};

} // namespace tornel::engine
