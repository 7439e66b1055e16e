#pragma once
// The result of a song's tempo and beat analysis (TTempoAnalyser), and its storage form: one
// short text a database column or a cache file can keep, read back without analysing again.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/KeyAnalysis.h"

namespace tornel::engine {

struct TTempoAnalysis
{
    // The song's tempo at its own speed, beats per minute; 0 when no beat was found (silence,
    // a sine, speech, music without a pulse).
    double bpm = 0;
    // How sure the analysis is, 0 to 1.
    double confidence = 0;
    // True when the beats are a constant-tempo grid (most dance music); false when they were
    // tracked one by one because the tempo moves.
    bool steady = false;
    // Beat times in seconds from the start of the song, ascending. A grid's first beat may lie a
    // few milliseconds before 0 when the song starts on the beat.
    std::vector<double> beats;
    // The song's key, found in the same pass (not part of the storage form below: the song's
    // row keeps it in columns of its own).
    TKeyAnalysis key;

    bool Found() const { return bpm > 0 && !beats.empty(); }
    // The first beat's time in seconds (0 when none was found).
    double FirstBeat() const { return beats.empty() ? 0.0 : std::max(0.0, beats.front()); }
};

// The storage form: "TB1 <bpm> <confidence> G <first> <period> <count>" for a grid, or
// "TB1 <bpm> <confidence> L <t1> <t2> ..." for tracked beats (seconds, decimal). A song without
// a beat stores "TB1 0 0 L".
std::string EncodeTempoAnalysis(const TTempoAnalysis& analysis);
// Reads what EncodeTempoAnalysis wrote; nothing for text in another form, out-of-range numbers
// or beats out of order, so a damaged column only means the song is analysed again.
std::optional<TTempoAnalysis> DecodeTempoAnalysis(const std::string& text);

} // namespace tornel::engine
