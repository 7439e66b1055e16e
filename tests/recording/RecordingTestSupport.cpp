/*
 * Reads a recorded file back as 16-bit samples through the input streamer, and describes a file by
 * running ffprobe on it. The format is copied out only when the caller passes a place for it and
 * the streamer offers IStreamerFormat.
 */
#include "RecordingTestSupport.h"

#include <cstdio>
#include <memory>

#include "streams/StreamerCalls.h"

namespace tornel::recording::test {

std::vector<std::int16_t> ReadSamples(const std::string& path, streams::WAVEFORMATEX* format)
{
    std::vector<std::int16_t> samples;
    com::TComPtr<streams::IInStreamer> in = streams::OpenSongForPlayback(path);
    if (format) {
        com::TComPtr<streams::IStreamerFormat> info;
        if (com::Succeeded(in->QueryInterface(streams::IStreamerFormat::IID, info.PutVoid()))) {
            // GetFormat takes the buffer size in bytes through a pointer.
            std::int32_t size = sizeof(streams::WAVEFORMATEX);
            info->GetFormat(format, &size);
        }
    }
    std::vector<std::int16_t> block(16384);
    for (;;) {
        std::int64_t got = 0;
        // Read counts in bytes, so the 16384-sample block is offered as 32768 bytes, and got comes
        // back in bytes. For example, got = 1000 appends 500 samples. A failed read or a count of
        // zero or less ends the loop.
        if (com::Failed(in->Read(block.data(), std::int64_t(block.size() * 2), &got)) || got <= 0) break;
        samples.insert(samples.end(), block.begin(), block.begin() + got / 2);
    }
    return samples;
}

std::string Probe(const std::string& path)
{
    // The path is put inside single quotes and stderr is thrown away, so only ffprobe's key=value
    // lines reach the pipe.
    const std::string command = "ffprobe -v error -show_entries format=format_name,duration:stream=codec_name "
                                "-of default=noprint_wrappers=1:nokey=0 '" + path + "' 2>/dev/null";
    // Using pclose as the deleter closes the pipe and waits for ffprobe on every return path.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    // An empty string means popen failed.
    if (!pipe) return {};
    std::string text;
    char line[256];
    while (std::fgets(line, sizeof line, pipe.get())) text += line;
    return text;
}

} // namespace tornel::recording::test
