// Encoding a recording as the recorder does (the encoded writer, in 200 ms blocks) from raw
// 16-bit stereo 44.1 kHz: bench/encode.sh runs it against the ffmpeg tool with the same settings.
//
//   tornel-encodebench FORMAT QUALITY IN.raw OUT      FORMAT: flac, mp3, vorbis, opus

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "recording/EncodedWriter.h"

using namespace tornel;

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: tornel-encodebench flac|mp3|vorbis|opus QUALITY IN.raw OUT\n");
        return 2;
    }
    const std::string name = argv[1];
    const recording::TEncodedFormat format = name == "flac"     ? recording::TEncodedFormat::Flac
                                             : name == "mp3"    ? recording::TEncodedFormat::Mp3
                                             : name == "vorbis" ? recording::TEncodedFormat::Vorbis
                                                                : recording::TEncodedFormat::Opus;
    FILE* in = std::fopen(argv[3], "rb");
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        return 1;
    }
    streams::WAVEFORMATEX pcm{};
    engine::FillPcmFormat(44100, 16, 2, pcm);
    constexpr std::uint32_t kBlockFrames = 44100 / 5; // the recorder's pull at the default buffer
    std::vector<std::int16_t> block(kBlockFrames * 2);
    const auto start = std::chrono::steady_clock::now();
    {
        auto writer = com::MakeComObject<recording::TEncodedWriter>(argv[4], recording::TEncoding{format, std::atoi(argv[2])},
                                                                    pcm);
        for (std::size_t frames; (frames = std::fread(block.data(), 4, kBlockFrames, in)) > 0;)
            if (!writer->Write(block.data(), static_cast<std::uint32_t>(frames))) {
                std::fprintf(stderr, "%s\n", writer->GetLastError().c_str());
                return 1;
            }
    }
    std::fclose(in);
    std::printf("%.3f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}
