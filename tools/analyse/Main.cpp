// tornel-analyse: the tempo, the first beat and the confidence of songs, one line a file, as the
// decks find them when a song is loaded.
//
//   tornel-analyse FILE...
//   128.00 BPM  first beat 0.012 s  confidence 0.97  FILE
//
// A song without a beat prints "no beat" in place of the figures; a file that cannot be read
// prints its reason on standard error. Exit code 0 when every file was read, 1 otherwise.

#include <cstdio>
#include <string>

#include "engine/SongAnalysis.h"

int main(int argc, char** argv)
{
    if (argc < 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
        std::fputs("Usage: tornel-analyse FILE...\n"
                   "Prints the tempo (BPM), the first beat's time (seconds) and the confidence (0 to 1) of each song.\n",
                   argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        const auto analysis = tornel::engine::AnalyseSongFile(argv[i], nullptr, &error);
        if (!analysis) {
            std::fprintf(stderr, "tornel-analyse: %s: %s\n", argv[i], error.c_str());
            status = 1;
            continue;
        }
        if (!analysis->Found()) std::printf("no beat  %s\n", argv[i]);
        else
            std::printf("%.2f BPM  first beat %.3f s  confidence %.2f  %s\n", analysis->bpm, analysis->FirstBeat(),
                        analysis->confidence, argv[i]);
        std::fflush(stdout);
    }
    return status;
}
