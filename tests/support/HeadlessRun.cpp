/*
 * Runs the headless driver on a script through the shell and decodes the WAV files it renders into
 * samples that tests can measure. RunHeadless writes the script into a new temporary folder and
 * sends the driver's standard output and error to files there. It reads them back along with the
 * exit status. ReadSamples walks the RIFF chunks to the data chunk and scales it to doubles, and
 * ReadLeft keeps the first channel of each frame. Amplitude and Db turn those samples into the
 * level of one frequency and then into decibels.
 */
#include "tests/support/HeadlessRun.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/TestFolders.h"

namespace tornel::test {


// environment: "NAME=value " prefixes for the driver's command line.
TRun RunHeadless(const std::string& script, const std::string& args, const std::string& environment)
{
    const auto folder = MakeTempFolder("headless");
    WriteTextFile(folder / "script.txt", script);
    // The environment text is put in front as it is, so each entry must end with a space to stay
    // apart from the driver's path.
    const std::string command = environment + (BuildTree() / "bin" / "tornel-headless").string() + " " + args + " " +
                                (folder / "script.txt").string() + " >" + (folder / "out.txt").string() + " 2>" +
                                (folder / "err.txt").string();
    TRun run;
    const int raw = std::system(command.c_str());
    // std::system returns a wait status; anything but a normal exit, such as death by a signal, is
    // reported as -1.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadText(folder / "out.txt");
    run.err = ReadText(folder / "err.txt");
    return run;
}

// The interleaved samples of a WAV file (16-bit PCM or 32-bit float), its rate and channels.
std::vector<double> ReadSamples(const std::filesystem::path& path, std::uint32_t& rate, std::uint16_t& channels)
{
    const auto bytes = ReadFile(path);
    std::vector<double> samples;
    std::uint16_t format = 0, bits = 0;
    channels = 0;
    // The first 12 bytes are the RIFF header; after it, each chunk starts with a 4-byte id and
    // then a 4-byte size.
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = 0;
        std::memcpy(&size, &bytes[at + 4], 4);
        const std::string id(reinterpret_cast<const char*>(&bytes[at]), 4);
        if (id == "fmt ") {
            std::memcpy(&format, &bytes[at + 8], 2);
            std::memcpy(&channels, &bytes[at + 10], 2);
            std::memcpy(&rate, &bytes[at + 12], 4);
            std::memcpy(&bits, &bytes[at + 22], 2);
        } else if (id == "data") {
            // bits and channels come from the fmt chunk read earlier in the walk.
            const std::size_t sample = bits / 8;
            // The end is clamped to the file's size, so a truncated file gives only the samples it
            // holds.
            const std::size_t end = std::min<std::size_t>(bytes.size(), at + 8 + size);
            for (std::size_t p = at + 8; p + sample * channels <= end; p += sample) {
                if (bits == 16) {
                    std::int16_t v;
                    std::memcpy(&v, &bytes[p], 2);
                    // Scaling by 32768 maps 16-bit values into [-1, 1): -32768 becomes -1.0 and
                    // 16384 becomes 0.5; any other format pushes nothing.
                    samples.push_back(v / 32768.0);
                } else if (bits == 32 && format == 3) {
                    float v;
                    std::memcpy(&v, &bytes[p], 4);
                    samples.push_back(v);
                }
            }
            break;
        }
        // Chunks are padded to an even length, so a 5-byte chunk moves the walk on by 8 + 5 + 1 =
        // 14 bytes.
        at += 8 + size + (size & 1);
    }
    return samples;
}

// The left channel of a rendered WAV file, and its rate.
std::vector<double> ReadLeft(const std::filesystem::path& path, std::uint32_t& rate)
{
    std::uint16_t channels = 0;
    const auto samples = ReadSamples(path, rate, channels);
    std::vector<double> left;
    // Steps one frame at a time; when no fmt chunk was found, channels is 0 and the result is
    // empty.
    for (std::size_t i = 0; channels && i < samples.size(); i += channels) left.push_back(samples[i]);
    return left;
}

// Amplitude of the hz component over [from, to) samples.
double Amplitude(const std::vector<double>& x, std::size_t from, std::size_t to, double hz, std::uint32_t rate)
{
    // This is a single-frequency DFT: for a sine of peak 0.5 over whole periods, |sum| comes to
    // about 0.25·N, so doubling and dividing by N gives back 0.5.
    std::complex<double> sum;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        sum += x[i] * std::polar(1.0, -2 * M_PI * hz * double(i) / rate);
    return 2 * std::abs(sum) / double(to - from);
}

// The floor keeps a zero ratio at -180 dB rather than minus infinity; a ratio of 0.5 gives about
// -6.02 dB.
double Db(double ratio) { return 20 * std::log10(std::max(ratio, 1e-9)); }

} // namespace tornel::test
