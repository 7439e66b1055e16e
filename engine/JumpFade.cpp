#include "engine/JumpFade.h"

#include <algorithm>
#include <cmath>

namespace tornel::engine {

namespace {
constexpr double kMostGain = 1.1; // +0.8 dB
} // namespace

void CrossfadeInto(const std::int16_t* old, std::int16_t* fresh, std::uint32_t frames, std::uint16_t channels)
{
    if (frames == 0 || channels == 0) return;
    const std::size_t samples = std::size_t(frames) * channels;
    // How alike the two sides are over the fade, and over its middle half where both are loud
    // (only a positive likeness changes the law; the larger one counts).
    auto likeness = [&](std::size_t from, std::size_t to) {
        double oo = 0, ff = 0, of = 0;
        for (std::size_t i = from; i < to; ++i) {
            oo += double(old[i]) * old[i];
            ff += double(fresh[i]) * fresh[i];
            of += double(old[i]) * fresh[i];
        }
        return oo > 0 && ff > 0 ? std::clamp(of / std::sqrt(oo * ff), 0.0, 1.0) : 0.0;
    };
    const std::size_t quarter = std::size_t(frames / 4) * channels;
    const double r = std::max(likeness(0, samples), likeness(quarter, samples - quarter));
    for (std::uint32_t f = 0; f < frames; ++f) {
        // u rises from 0 (all old) towards 1; the sum's power u^2 + v^2 + 2ruv stays 1.
        const double u = (f + 0.5) / frames;
        const double v = 1.0 - u;
        // Held below +1 dB over the two gains' sum, so that where the sides are more alike than
        // the fade as a whole the sum never rises above the louder side by more than that.
        const double k = std::min(1.0 / std::sqrt(u * u + v * v + 2.0 * r * u * v), kMostGain);
        const double in = u * k, out = v * k;
        for (std::uint16_t c = 0; c < channels; ++c) {
            const std::size_t i = std::size_t(f) * channels + c;
            const double x = out * old[i] + in * fresh[i];
            fresh[i] = static_cast<std::int16_t>(std::clamp(std::lround(x), -32768L, 32767L));
        }
    }
}

} // namespace tornel::engine
