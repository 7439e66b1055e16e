#pragma once
// Shared pieces of the microphone tests: WAV files to capture from, a test-clocked output
// device, and measurements.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tornel::recording::test {

// A 16-bit stereo WAV file at 44100 Hz of frames produced by sample(frame, channel).
void WriteStereoWav(const std::filesystem::path& path, std::uint32_t frames,
                    const std::function<std::int16_t(std::uint32_t frame, int channel)>& sample);

// Power of frequency hz in x (Goertzel), per sample.
double PowerAt(const std::vector<double>& x, double rate, double hz);
double Rms(const std::vector<double>& x);

} // namespace tornel::recording::test
