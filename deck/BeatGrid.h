#pragma once
// Where the beats of a song lie, in frames of the song's own PCM: the answer behind quantize,
// beat jumps, beat loops and the phase of a synced deck.
//
// A steady analysis is a grid (first beat + k x period) and is answered exactly at any k, also
// before the first and after the last beat found. Tracked beats are answered from their list,
// continued with the tempo's period beyond its ends. Without an analysis but with a tempo (a
// tapped one) there is no grid: only the period is known, and positions are not snapped.

#include <cstdint>
#include <vector>

#include "engine/TempoAnalysis.h"

namespace tornel::deck {

class TBeatGrid
{
public:
    TBeatGrid() = default;
    // analysis: the song's beats (may be absent or without a beat); bpm: the tempo to use when
    // there is no grid (0: none); rate: frames a second.
    TBeatGrid(const engine::TTempoAnalysis* analysis, double bpm, std::uint32_t rate);

    // A period to count beats with (a grid or a tempo).
    bool HasTempo() const { return m_period > 0; }
    // Beats at known places (quantize and phase need them).
    bool HasGrid() const { return m_grid || m_beats.size() >= 2; }
    // Frames a beat at the song's own speed; 0 without a tempo.
    double BeatFrames() const { return m_period; }

    // The beat's index as a real number at frame (1.5 halfway between beats 1 and 2); needs a grid.
    double BeatIndex(double frame) const;
    // The frame of (real) beat index i; needs a grid.
    double FrameOf(double index) const;
    // The beat nearest to frame (frame itself without a grid).
    double Nearest(double frame) const;
    // The first beat at or after frame, within tolerance frames before it counting as at it
    // (frame itself without a grid).
    double NextFrom(double frame, double tolerance = 0) const;
    // frame moved by beats (may be fractional): along the grid where there is one (a frame on a
    // beat lands on a beat), by the period otherwise.
    double Shift(double frame, double beats) const;

private:
    bool m_grid = false;
    double m_first = 0;
    double m_period = 0;
    std::vector<double> m_beats; // tracked beats, frames
};

} // namespace tornel::deck
