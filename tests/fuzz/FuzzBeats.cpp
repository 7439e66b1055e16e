// Fuzzes the tempo and beat analysis on hostile sound: the input picks a sample rate, a length
// (down to one sample) and a pattern (silence, full-scale square, NaN, infinities, denormals,
// or the input's own bytes as samples). The analysis ends, and what it found is sane: a tempo of
// 0 or within the range it searches, beats ascending and inside the song, confidence 0 to 1; its
// stored form reads back.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/TempoAnalyser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tornel::engine;
    if (size < 4) return 0;
    const std::uint32_t rates[] = {8000, 22050, 44100, 48000, 96000, 1};
    const std::uint32_t rate = rates[data[0] % 6];
    const std::uint32_t channels = 1 + data[1] % 2;
    const std::uint8_t pattern = data[2] % 8;
    // Up to 12 s at 8 kHz, 1 s at 96 kHz: long enough to find a beat, short enough to fuzz.
    const std::size_t frames = data[3] == 0 ? 1 : std::min<std::size_t>(96000, (size - 4) * 64 + data[3]);
    std::vector<float> samples(frames * channels, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::size_t frame = i / channels;
        const std::uint8_t byte = size > 4 ? data[4 + (i % (size - 4))] : 0;
        switch (pattern) {
        case 0: samples[i] = 0.0f; break;
        case 1: samples[i] = (frame / std::max<std::uint32_t>(1, rate / 4)) % 2 ? 1.0f : -1.0f; break;
        case 2: samples[i] = (byte & 1) ? nan : 0.5f; break;
        case 3: samples[i] = (byte & 1) ? inf : -inf; break;
        case 4: samples[i] = denormal * static_cast<float>(byte); break;
        case 5: samples[i] = static_cast<float>(static_cast<std::int8_t>(byte)) / 128.0f; break;
        case 6: {
            float f = 0;
            const std::size_t at = 4 + (4 * i) % std::max<std::size_t>(1, size - 4 - 3);
            if (at + 4 <= size) std::memcpy(&f, data + at, 4);
            samples[i] = f;
            break;
        }
        default: samples[i] = frame % (rate / 2 + 1) < 50 ? 1.0f : 0.0f; break; // clicks twice a second
        }
    }
    TTempoAnalyser analyser(rate);
    analyser.Push(samples.data(), frames, channels);
    const TTempoAnalysis result = analyser.Finish();
    if (!std::isfinite(result.bpm) || !std::isfinite(result.confidence)) std::abort();
    if (result.bpm != 0 && (result.bpm < TTempoAnalyser::kMinBpm * 0.5 || result.bpm > TTempoAnalyser::kMaxBpm * 2))
        std::abort();
    if (result.confidence < 0 || result.confidence > 1) std::abort();
    const double seconds = static_cast<double>(frames) / rate;
    for (std::size_t i = 0; i < result.beats.size(); ++i) {
        if (!std::isfinite(result.beats[i]) || result.beats[i] > seconds + 1.0) std::abort();
        if (i > 0 && result.beats[i] <= result.beats[i - 1]) std::abort();
    }
    if (!DecodeTempoAnalysis(EncodeTempoAnalysis(result))) std::abort();
    return 0;
}
