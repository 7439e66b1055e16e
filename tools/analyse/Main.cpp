// tornel-analyse: the tempo, the first beat and the confidence of songs, one line a file, as the
// decks find them when a song is loaded.
//
//   tornel-analyse FILE...
//   128.00 BPM  first beat 0.012 s  confidence 0.97  key A minor 8A 1m  strength 0.84  FILE
//
// The key is written in the three notations; a song without a key prints "no key" in its place. A
// song without a beat prints "no beat" in place of the tempo figures; a file that cannot be read
// prints its reason on standard error. Exit code 0 when every file was read, 1 otherwise.

#include <cstdio>
#include <string>

#include "engine/KeyAnalysis.h"

#include "engine/SongAnalysis.h"

int main(int argc, char** argv)
{
    if (argc < 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
        std::fputs("Usage: tornel-analyse FILE...\n"
                   "Prints the tempo (BPM), the first beat's time (seconds), the confidence (0 to 1), the key and its\n"
                   "strength (0 to 1) of each song.\n",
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
        using namespace tornel::engine;
        std::string key = "no key";
        const TKeyAnalysis& k = analysis->key;
        if (k.Found()) {
            char text[96];
            std::snprintf(text, sizeof text, "key %s %s %s  strength %.2f", KeyName(k.key, EKeyNotation::Musical).c_str(),
                          KeyName(k.key, EKeyNotation::Camelot).c_str(), KeyName(k.key, EKeyNotation::OpenKey).c_str(), k.strength);
            key = text;
        }
        if (!analysis->Found()) std::printf("no beat  %s  %s\n", key.c_str(), argv[i]);
        else
            std::printf("%.2f BPM  first beat %.3f s  confidence %.2f  %s  %s\n", analysis->bpm, analysis->FirstBeat(),
                        analysis->confidence, key.c_str(), argv[i]);
        std::fflush(stdout);
    }
    return status;
}
