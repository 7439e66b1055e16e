// Decodes one file through the decoding streamer, as a deck would, and prints the wall time.
// bench/decode.sh sets it against the ffmpeg tool on the same file.
//
//   tornel-decodebench FILE [READ_BYTES]     prints "<seconds> <frames>"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/com/ComCreate.h"
#include "streams/StreamerInterfaces.h"

using namespace tornel;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [READ_BYTES]\n", argv[0]);
        return 2;
    }
    const std::size_t readBytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 16384;
    try {
        const auto start = std::chrono::steady_clock::now();
        auto open = com::CreateInstance<streams::IInStreamerOpen>(streams::CLSID_DShowStream);
        com::Check(open->Open(argv[1], nullptr, 0));
        auto stream = com::Query<streams::IInStreamer>(open);
        std::vector<std::uint8_t> buffer(readBytes);
        std::int64_t total = 0, got = 0;
        do {
            com::Check(stream->Read(buffer.data(), static_cast<std::int64_t>(buffer.size()), &got));
            total += got;
        } while (got > 0);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        std::printf("%.3f %lld\n", seconds.count(), static_cast<long long>(total / 4));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
