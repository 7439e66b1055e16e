// The cost of the key analysis beside the tempo analysis, on generated songs held in memory (no
// decoding): CPU time of each over the same samples, as times real time, and the key's share of
// the tempo's cost.
//
//   tornel-keybench [SECONDS]      (default 300: one five-minute song per run, six songs)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/KeyAnalyser.h"
#include "engine/TempoAnalyser.h"
#include "tools/songgen/SongSynth.h"

namespace {

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace tornel;
    const double seconds = argc > 1 ? std::atof(argv[1]) : 300.0;
    double tempoCpu = 0, keyCpu = 0, audio = 0;
    for (int song = 0; song < 6; ++song) {
        tools::TSongSettings s;
        s.tempoBpm = 100 + 9 * song;
        s.keyRoot = (song * 5) % 12;
        s.minor = song % 2 == 0;
        s.seed = 90 + song;
        s.lengthSeconds = seconds;
        const std::vector<std::int16_t> samples = tools::RenderSong(s);
        const std::size_t frames = samples.size() / 2;
        double start = CpuSeconds();
        engine::TTempoAnalyser tempo(s.rate);
        tempo.PushPcm16(samples.data(), frames, 2);
        const engine::TTempoAnalysis t = tempo.Finish();
        tempoCpu += CpuSeconds() - start;
        start = CpuSeconds();
        engine::TKeyAnalyser key(s.rate);
        key.PushPcm16(samples.data(), frames, 2);
        const engine::TKeyAnalysis k = key.Finish();
        keyCpu += CpuSeconds() - start;
        audio += seconds;
        std::printf("song %d: %.2f BPM, %s (truth %s)\n", song, t.bpm, engine::KeyName(k.key, engine::EKeyNotation::Musical).c_str(),
                    engine::KeyName(engine::MakeKey(s.keyRoot, s.minor), engine::EKeyNotation::Musical).c_str());
    }
    std::printf("tempo and beats: %.0fx real time\n", audio / tempoCpu);
    std::printf("key:             %.0fx real time\n", audio / keyCpu);
    std::printf("both:            %.0fx real time; the key adds %.1f %% to the tempo analysis\n", audio / (tempoCpu + keyCpu),
                100.0 * keyCpu / tempoCpu);
    return 0;
}
