// Decodes one file through the decoding streamer, as a deck would, and prints the wall time.
// bench/decode.sh sets it against the ffmpeg tool on the same file.
//
//   tornel-decodebench FILE [READ_BYTES]     prints "<seconds> <frames>"
//   tornel-decodebench --seeks FILE N         prints the mean, worst and median time of N random
//                                             seeks, each followed by a 16 KiB read, in milliseconds

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/com/ComCreate.h"
#include "streams/StreamerInterfaces.h"

using namespace tornel;

// Two modes share this entry: with exactly three arguments after the program and "--seeks" first
// it times random seeks, otherwise it streams the whole file once and times that.
int main(int argc, char** argv)
{
    // Any other argument count falls through to the read mode below, even when the first argument
    // is "--seeks".
    if (argc == 4 && std::strcmp(argv[1], "--seeks") == 0) {
        try {
            auto open = com::CreateInstance<streams::IInStreamerOpen>(streams::CLSID_DShowStream);
            com::Check(open->Open(argv[2], nullptr, 0));
            auto stream = com::Query<streams::IInStreamer>(open);
            std::int64_t size = 0;
            com::Check(stream->GetSize(&size));
            // Seed 1, so every run seeks to the same positions in the same order.
            std::mt19937 random(1);
            // The distribution draws an index and the seek multiplies it by 4, so targets stay on
            // multiples of 4 (the unit the read mode divides by to count frames); a size of 4000
            // gives indices 0 to 999 and positions 0 to 3996.
            std::uniform_int_distribution<std::int64_t> pick(0, size / 4 - 1);
            std::vector<std::uint8_t> buffer(16384);
            const int n = std::atoi(argv[3]);
            double sum = 0, worst = 0;
            std::vector<double> times;
            for (int i = 0; i < n; ++i) {
                const auto start = std::chrono::steady_clock::now();
                std::int64_t reached = 0, got = 0;
                // Neither the reached position nor the bytes got are checked; only the time of
                // seek plus read is kept.
                com::Check(stream->Seek(pick(random) * 4, &reached));
                com::Check(stream->Read(buffer.data(), static_cast<std::int64_t>(buffer.size()), &got));
                const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - start;
                sum += ms.count();
                worst = std::max(worst, ms.count());
                times.push_back(ms.count());
            }
            std::sort(times.begin(), times.end());
            // For an even count this takes the upper of the two middle values: four sorted times
            // give times[2].
            const double median = times.empty() ? 0 : times[times.size() / 2];
            std::printf("%.1f %.1f %.1f\n", sum / n, worst, median);
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [READ_BYTES]\n", argv[0]);
        return 2;
    }
    // READ_BYTES sets the size of the buffer handed to each Read, 16384 by default.
    const std::size_t readBytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 16384;
    try {
        // The clock starts before the streamer is created, so creating it and opening the file
        // count in the printed time.
        const auto start = std::chrono::steady_clock::now();
        auto open = com::CreateInstance<streams::IInStreamerOpen>(streams::CLSID_DShowStream);
        com::Check(open->Open(argv[1], nullptr, 0));
        auto stream = com::Query<streams::IInStreamer>(open);
        std::vector<std::uint8_t> buffer(readBytes);
        std::int64_t total = 0, got = 0;
        // Reads until a call returns zero bytes; that final empty read is part of the timed loop.
        do {
            com::Check(stream->Read(buffer.data(), static_cast<std::int64_t>(buffer.size()), &got));
            total += got;
        } while (got > 0);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        // Bytes become frames by dividing by 4: 1,764,000 bytes print as 441000.
        std::printf("%.3f %lld\n", seconds.count(), static_cast<long long>(total / 4));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
