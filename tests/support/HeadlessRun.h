#pragma once
// Running tornel-headless as a user would and reading what it rendered.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tornel::test {

struct TRun
{
    int status = -1;
    std::string out, err;
};

// Runs the script with args; environment: "NAME=value " prefixes for the command line.
TRun RunHeadless(const std::string& script, const std::string& args = "--sound null --clock test",
                 const std::string& environment = {});
// The interleaved samples of a WAV file (16-bit PCM or 32-bit float), its rate and channels.
std::vector<double> ReadSamples(const std::filesystem::path& path, std::uint32_t& rate, std::uint16_t& channels);
// The left channel of a rendered WAV file, and its rate.
std::vector<double> ReadLeft(const std::filesystem::path& path, std::uint32_t& rate);
// Amplitude of the hz component over [from, to) samples.
double Amplitude(const std::vector<double>& x, std::size_t from, std::size_t to, double hz, std::uint32_t rate);
double Db(double ratio);

} // namespace tornel::test
