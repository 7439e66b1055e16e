/*
 * Writes 16-bit PCM stereo WAV files for capture tests, building the header and samples in
 * little-endian order, and measures signals: the Goertzel power of one frequency and the root mean
 * square.
 */
#include "tests/recording/mic/MicTestKit.h"

#include <numbers>

#include "tests/support/TestFolders.h"

namespace tornel::recording::test {

void WriteStereoWav(const std::filesystem::path& path, std::uint32_t frames,
                    const std::function<std::int16_t(std::uint32_t frame, int channel)>& sample)
{
    std::vector<unsigned char> bytes;
    auto put16 = [&](std::uint32_t v) {
        bytes.push_back(v & 0xFF);
        bytes.push_back((v >> 8) & 0xFF);
    };
    auto put32 = [&](std::uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    auto tag = [&](const char* t) {
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<unsigned char>(t[k]));
    };
    // Four bytes per frame, two channels of two bytes each; 100 frames give a 400-byte data chunk.
    const std::uint32_t data = frames * 4;
    tag("RIFF");
    // The RIFF size counts everything after its own 8 bytes: 4 for "WAVE", 24 for the fmt chunk
    // and 8 for the data chunk's header, plus the samples.
    put32(36 + data);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1);
    put16(2);
    put32(44100);
    put32(44100 * 4);
    put16(4);
    put16(16);
    tag("data");
    put32(data);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < 2; ++c) put16(static_cast<std::uint16_t>(sample(i, c)));
    tornel::test::WriteFile(path, bytes);
}

double PowerAt(const std::vector<double>& x, double rate, double hz)
{
    const double w = 2 * std::numbers::pi * hz / rate;
    const double coefficient = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double v : x) {
        const double s = v + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // Squared magnitude after the last sample; dividing by the squared length keeps a steady
    // tone's value about the same whatever the length of x.
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return power / (double(x.size()) * double(x.size()));
}

double Rms(const std::vector<double>& x)
{
    double sum = 0;
    for (double v : x) sum += v * v;
    // An empty signal gives 0 rather than dividing by zero.
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

} // namespace tornel::recording::test
