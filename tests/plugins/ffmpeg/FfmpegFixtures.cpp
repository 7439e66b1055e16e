/*
 * These helpers build test songs by running the ffmpeg command-line tool and read them back
 * through the streamer interfaces. `MakeTone` puts together a lavfi generator, a trim to an exact
 * sample count, a channel count, the tags and the encoder arguments into one `RunFfmpeg` call.
 * `OpenDecoder` creates the decoding class directly, while `OpenThroughMapper` lets the mapper
 * choose the class. `ReadToEnd`, `Property` and `MeasureFrequency` turn an opened stream into PCM
 * bytes, tag text or a measured frequency. Callers check `HaveFfmpeg` first, since the rest need
 * the tool.
 */
#include "tests/plugins/ffmpeg/FfmpegFixtures.h"

#include <cstdlib>
#include <cstring>

#include "platform/com/ComCreate.h"

namespace tornel::test {

bool RunFfmpeg(const std::string& arguments)
{
    // All output goes to `/dev/null`, so only the exit status is seen; `-y` overwrites an earlier
    // file, and `-nostdin` keeps ffmpeg from reading the terminal.
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool HaveFfmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

std::string TagArguments()
{
    // The single quotes keep each value with spaces as one shell word; tests read these values
    // back, for example "Test Tone" as "Title".
    return "-metadata title='Test Tone' -metadata artist='Test Artist' -metadata album='Test Album' "
           "-metadata genre='Ambient' -metadata date=2019 -metadata comment='A comment'";
}

std::filesystem::path MakeTone(const std::filesystem::path& folder, const std::string& name, int rate, int channels,
                               const std::string& encoderArgs, bool ramp)
{
    const std::filesystem::path out = folder / name;
    // For example, 44100 × 3 gives 132300 frames.
    const long samples = static_cast<long>(rate) * kSeconds;
    std::string source;
    // Exactly `samples` frames: the generators are cut by sample count, not by time.
    if (ramp) {
        // The C++ `\\,` becomes `\,`, which escapes the comma inside the filter argument; as
        // 16-bit PCM, a value of (n mod 32768)/32768 becomes sample n mod 32768, so frame 40000
        // holds 7232.
        std::string exprs = "mod(n\\,32768)/32768";
        // There is one ramp expression per channel, joined by `|`, so every channel holds the same
        // ramp.
        for (int c = 1; c < channels; ++c) exprs += "|mod(n\\,32768)/32768";
        source = "-f lavfi -i \"aevalsrc=exprs=" + exprs + ":sample_rate=" + std::to_string(rate) + "\"";
    } else {
        source = "-f lavfi -i \"sine=frequency=" + std::to_string(kToneHz) + ":sample_rate=" + std::to_string(rate) +
                 "\"";
    }
    // `atrim` cuts after exactly `samples` frames, so the source length does not depend on the
    // generator's timing.
    const std::string filter = "-af \"atrim=end_sample=" + std::to_string(samples) + "\"";
    const std::string pan = "-ac " + std::to_string(channels);
    if (!RunFfmpeg(source + " " + filter + " " + pan + " " + TagArguments() + " " + encoderArgs + " \"" +
                   out.string() + "\""))
        return {};
    return out;
}

com::TComPtr<streams::IInStreamer> OpenDecoder(const std::filesystem::path& file, const streams::WAVEFORMATEX* format,
                                               com::HRESULT* result, std::int32_t flags)
{
    auto open = com::CreateInstance<streams::IInStreamerOpen>(streams::CLSID_DShowStream);
    // The streamer is returned even when `Open` fails, so tests can probe a failed object;
    // `result` is optional.
    const com::HRESULT hr = open->Open(file.c_str(), format, flags);
    if (result) *result = hr;
    return open.As<streams::IInStreamer>();
}

com::TComPtr<streams::IInStreamer> OpenThroughMapper(const std::filesystem::path& file, com::HRESULT* result)
{
    auto mapper = com::CreateInstance<streams::IInStreamerMapper>(streams::CLSID_InStreamerMapper);
    com::TComPtr<streams::IInStreamer> stream;
    const com::HRESULT hr = mapper->CreateInStreamer(file.c_str(), nullptr, nullptr, stream.Put());
    if (result) *result = hr;
    return stream;
}

std::vector<std::uint8_t> ReadToEnd(streams::IInStreamer& stream, std::size_t chunkBytes, com::HRESULT* result)
{
    std::vector<std::uint8_t> all;
    std::vector<std::uint8_t> chunk(chunkBytes);
    for (;;) {
        std::int64_t got = 0;
        // Bytes from a read that fails but reports `got > 0` are still appended, because the
        // append comes before the break check.
        const com::HRESULT hr = stream.Read(chunk.data(), static_cast<std::int64_t>(chunk.size()), &got);
        if (result) *result = hr;
        if (got > 0) all.insert(all.end(), chunk.begin(), chunk.begin() + got);
        if (com::Failed(hr) || got == 0) break;
    }
    return all;
}

std::string Property(streams::IInStreamer& stream, const char* name)
{
    com::TComPtr<streams::IStreamerProperties> properties;
    // Every failing step answers an empty string, so a missing tag and a failed query look the
    // same.
    if (com::Failed(stream.QueryInterface(streams::IStreamerProperties::IID, properties.PutVoid()))) return {};
    com::TComPtr<com::IUnknown> value;
    if (com::Failed(properties->GetProperty(name, value.Put(), 1)) || !value) return {};
    auto text = value.As<streams::IStreamerString>();
    if (!text) return {};
    std::int32_t length = 0;
    if (com::Failed(text->GetLength(&length))) return {};
    // One byte is added for the terminating zero that `GetText` may write; `resize` then drops it,
    // so for "Test Tone" (length 9) the buffer is 10 bytes and ends as 9.
    std::string buffer(static_cast<std::size_t>(length) + 1, '\0');
    std::int32_t size = length + 1;
    if (com::Failed(text->GetText(buffer.data(), &size))) return {};
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

double MeasureFrequency(const std::vector<std::uint8_t>& pcm, int channels, int rate, std::size_t fromFrame,
                        std::size_t toFrame)
{
    // Each frame takes 2 × `channels` bytes, so a stereo frame is 4 bytes; channel 0 is the first
    // sample of each frame.
    const std::size_t frames = pcm.size() / (2 * channels);
    toFrame = std::min(toFrame, frames);
    auto sample = [&](std::size_t frame) {
        std::int16_t v;
        std::memcpy(&v, pcm.data() + frame * 2 * channels, 2);
        return v;
    };
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = fromFrame + 1; i < toFrame; ++i) {
        const int a = sample(i - 1), b = sample(i);
        // Only rising crossings count, so each one marks one period.
        if (a < 0 && b >= 0) {
            // Linear interpolation between the two samples: with a = −100 and b = 300 the crossing
            // is at i − 1 + 0.25.
            const double at = static_cast<double>(i - 1) + static_cast<double>(-a) / (b - a);
            // The first crossing only anchors the count; each later one adds a whole period.
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    // Fewer than two crossings give 0 rather than dividing by a zero span.
    if (crossings == 0) return 0;
    // Periods over elapsed frames times the rate: 2000 periods over 88200 frames at 44100 Hz give
    // 1000 Hz.
    return crossings * rate / (last - first);
}

} // namespace tornel::test
