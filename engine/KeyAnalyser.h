#pragma once
// Key analysis of a whole song, from its decoded samples, fed in the same decode pass as the
// tempo analysis (SongAnalysis).
//
// Design note.
//  1. The song is mixed to mono and decimated to about 5.5 kHz through a triangular filter (its
//     nulls fall on the multiples of the new rate, so little folds into the notes' range).
//  2. Frames of 4096 decimated samples (0.74 s: a bin of 1.35 Hz, a third of the semitone of
//     the lowest bass notes) every 2048, Hann-windowed. The spectral peaks from 50 Hz to 2 kHz,
//     placed between bins by a parabola through the log magnitudes, go into a pitch histogram of
//     ten-cent steps folded into one octave.
//  3. The tuning: every peak's distance from the A = 440 Hz semitone grid, averaged round the
//     circle of one semitone (weighted by the peaks' magnitude). A song tuned off 440 Hz (vinyl
//     rips, old records, a pitched master) keeps its notes in their pitch classes.
//  4. Twelve pitch classes per frame (the chroma), summed over the song and correlated with a
//     major and a minor key profile in each of the twelve rotations; the best is the key, its
//     correlation the strength. Windows of about 24 s give the local keys, and a local key that
//     holds for three windows in a row (about 48 s) is a key change.
//
// Not thread-safe: one thread owns an analyser.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/KeyAnalysis.h"
#include "engine/RealFft.h"

namespace tornel::engine {

class TKeyAnalyser
{
public:
    static constexpr std::size_t kFrameSamples = 4096; // decimated samples per frame
    static constexpr std::size_t kHopSamples = 2048;
    static constexpr double kTargetRate = 5512.5;
    static constexpr int kBinsPerOctave = 120; // ten-cent steps

    // rate: the song's sample rate in Hz (at least 1).
    explicit TKeyAnalyser(std::uint32_t rate);

    // Interleaved samples of `channels` channels (at least 1), mixed to mono.
    void Push(const float* samples, std::size_t frames, std::uint32_t channels);
    void PushPcm16(const std::int16_t* samples, std::size_t frames, std::uint32_t channels);

    // Analyses what was pushed; a song without pitched sound gives a result whose Found() is
    // false.
    TKeyAnalysis Finish() const;

    // The song's twelve pitch classes (C first), tuned; for tests and tools.
    std::vector<double> Chroma() const;

private:
    void AddMono(float sample);
    // One group of m_factor mono samples: their sum and their sum weighted by place (0, 1 ...).
    void AddGroup(float sum, float ramp);
    void AnalyseFrame();
    double TuningCents() const;
    // The 12 pitch classes (C first) of frames [first, last) after the tuning.
    void FoldChroma(std::size_t first, std::size_t last, double tuning, double* chroma) const;

    std::uint32_t m_rate;
    std::uint32_t m_factor;
    double m_decimatedRate;
    // The triangular decimation filter: the plain and the ramp-weighted sums of the current and
    // the previous group of `m_factor` samples.
    float m_groupSum = 0, m_groupRamp = 0, m_lastSum = 0, m_lastRamp = 0;
    std::uint32_t m_groupCount = 0;
    std::vector<float> m_window; // the frame being filled (the second half is new)
    std::size_t m_filled;
    std::vector<float> m_hann, m_windowed, m_magnitudes;
    std::vector<double> m_prefix; // running sums of m_magnitudes
    TRealFft m_fft;
    std::size_t m_firstBin, m_lastBin;
    // Tuning: the sums of sine and cosine of each peak's place in its semitone, by magnitude.
    double m_tuneSin = 0, m_tuneCos = 0;
    // kBinsPerOctave values per frame: the pitch histogram before the tuning.
    std::vector<float> m_histogram;
    std::size_t m_frames = 0;
};

} // namespace tornel::engine
