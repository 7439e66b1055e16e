/*
 * Maps song frames to real-valued beat indices and back, in one of three forms the constructor
 * picks: an exact grid (m_first plus index times m_period), a list of tracked beat frames
 * continued by m_period past both ends, or a bare period with no grid. Nearest, NextFrom and Shift
 * are all built from BeatIndex and FrameOf.
 */
#include "deck/BeatGrid.h"

#include <algorithm>
#include <cmath>

namespace tornel::deck {

TBeatGrid::TBeatGrid(const engine::TTempoAnalysis* analysis, double bpm, std::uint32_t rate)
{
    if (rate == 0) return;
    if (analysis && analysis->Found() && analysis->bpm > 0) {
        const std::vector<double>& beats = analysis->beats;
        m_period = 60.0 / analysis->bpm * rate;
        if (analysis->steady && beats.size() >= 2) {
            m_grid = true;
            m_first = beats.front() * rate;
            // The grid's period is the mean spacing from the first to the last found beat, not the
            // analysis tempo, so FrameOf lands on the last beat exactly: five beats from 1.0 s to
            // 3.0 s give (3 - 1) / 4 = 0.5 s, 22050 frames at 44100.
            m_period = (beats.back() - beats.front()) / double(beats.size() - 1) * rate;
        } else {
            m_beats.reserve(beats.size());
            for (double t : beats) m_beats.push_back(t * rate);
        }
        // A zero period drops the analysis: the bare tempo below is used instead, and any grid or
        // beat list is cleared.
        if (m_period > 0) return;
    }
    if (bpm > 0 && std::isfinite(bpm)) m_period = 60.0 / bpm * rate;
    m_grid = false;
    m_beats.clear();
}

double TBeatGrid::BeatIndex(double frame) const
{
    if (m_grid) return (frame - m_first) / m_period;
    if (m_beats.size() < 2 || m_period <= 0) return 0;
    if (frame < m_beats.front()) return (frame - m_beats.front()) / m_period;
    if (frame >= m_beats.back()) return double(m_beats.size() - 1) + (frame - m_beats.back()) / m_period;
    const auto next = std::upper_bound(m_beats.begin(), m_beats.end(), frame);
    // upper_bound finds the first beat after frame; the one before it is at or before frame, and
    // the bounds checked above keep i + 1 inside the list.
    const auto i = static_cast<std::size_t>(next - m_beats.begin()) - 1;
    const double span = m_beats[i + 1] - m_beats[i];
    return double(i) + (span > 0 ? (frame - m_beats[i]) / span : 0);
}

double TBeatGrid::FrameOf(double index) const
{
    if (m_grid) return m_first + index * m_period;
    if (m_beats.size() < 2) return 0;
    const double last = double(m_beats.size() - 1);
    if (index < 0) return m_beats.front() + index * m_period;
    if (index >= last) return m_beats.back() + (index - last) * m_period;
    const auto i = static_cast<std::size_t>(std::floor(index));
    return m_beats[i] + (index - double(i)) * (m_beats[i + 1] - m_beats[i]);
}

double TBeatGrid::Nearest(double frame) const
{
    if (!HasGrid()) return frame;
    return FrameOf(std::round(BeatIndex(frame)));
}

double TBeatGrid::NextFrom(double frame, double tolerance) const
{
    if (!HasGrid()) return frame;
    // A hair of slack so a frame computed on a beat is at it, not one period before the next.
    return FrameOf(std::ceil(BeatIndex(frame - tolerance) - 1e-9));
}

double TBeatGrid::Shift(double frame, double beats) const
{
    if (HasGrid()) return FrameOf(BeatIndex(frame) + beats);
    return frame + beats * m_period;
}

} // namespace tornel::deck
