#pragma once
// The crossfade of a jump in what a player plays (a seek, a cue, a loop's seam, a search grain):
// the old sound fades out while the new one fades in, so a jump never clicks and never sounds
// twice. The law keeps the level of the sum where the two sides are: equal power where the two
// sounds are unrelated, moving towards equal gain as far as they are alike (a loop over a steady
// beat), measured over the fade itself.

#include <cstdint>

namespace tornel::engine {

// The fade of a jump: at most this long at the output.
inline constexpr double kJumpFadeMs = 8.0;

// fresh becomes old fading out plus fresh fading in, frames interleaved frames of 16-bit PCM of
// channels channels. The first frame is old's, the one after the last is fresh's own.
void CrossfadeInto(const std::int16_t* old, std::int16_t* fresh, std::uint32_t frames, std::uint16_t channels);

} // namespace tornel::engine
