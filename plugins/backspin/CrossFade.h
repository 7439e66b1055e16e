#pragma once
// Sample arithmetic of the seam repair: where two independently decoded blocks meet, one is
// cross-faded into the other over a short stretch so that no click is heard.

#include <cstddef>
#include <cstdint>

namespace tornel::plugins {

// Weights are in 1/16384 steps: 0 is all of the first buffer, 16384 all of the second.
inline constexpr std::int32_t kBlendUnity = 16384;

// Weight of frame i of an n-frame cross-fade: i × 16384 ÷ (n − 1), rounded. A single frame
// takes the second buffer whole (the fade has ended).
std::int32_t BlendWeight(std::int64_t i, std::int64_t n);

// Cross-fades n frames from a to b into out (out may be a or b). Mono or stereo, 8 or 16 bits;
// any other layout leaves out unchanged and answers false.
bool CrossFade(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, std::int64_t frames,
               int channels, int bitsPerSample);

// Number of leading silent bytes of data (0, or 128 for 8-bit samples), rounded down to whole
// frames when the silence stops before the end of the range.
std::size_t SilentPrefix(const std::uint8_t* data, std::size_t bytes, int bitsPerSample, std::size_t blockAlign);

} // namespace tornel::plugins
