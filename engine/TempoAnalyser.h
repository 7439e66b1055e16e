#pragma once
// Tempo and beat analysis of a whole song, from its decoded samples.
//
// Design note. Four steps, each after a well-known method of the beat-tracking literature:
//  1. An onset-strength envelope (TOnsetEnvelope: spectral flux of the log magnitude spectrum,
//     about 172 values a second).
//  2. The tempo: the envelope's autocorrelation read through a comb (the lags of one to four
//     beats) for every tempo from 60 to 200 BPM in 0.05 BPM steps, weighted by a broad prior.
//     Which octave (x or 2x) is the beat is then decided by the beats themselves (see
//     ChooseOctave in the source).
//  3. The beats: dynamic programming over the envelope, which picks the beat sequence that
//     lands on strong onsets while keeping its spacing close to the tempo's period.
//  4. A constant-tempo grid, when the tracked beats agree with one (most dance music): a robust
//     straight-line fit of beat time against beat number over the whole song gives the period to
//     a few microseconds and the phase to a millisecond or two; the grid starts where the steady
//     beat starts (a tempo-free intro gets none) and runs to the end. A song whose tempo moves
//     keeps its tracked beats.
//
// A song is pushed in blocks as it is decoded, then Finish analyses it. Costs about 1/800 of
// the song's duration on one core (bench/tempo.sh). Not thread-safe: one thread owns an analyser.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/OnsetEnvelope.h"
#include "engine/TempoAnalysis.h"

namespace tornel::engine {

class TTempoAnalyser
{
public:
    static constexpr double kMinBpm = 60.0;
    static constexpr double kMaxBpm = 200.0;

    // rate: the song's sample rate in Hz.
    explicit TTempoAnalyser(std::uint32_t rate) : m_envelope(rate) {}

    // Interleaved samples of `channels` channels.
    void Push(const float* samples, std::size_t frames, std::uint32_t channels) { m_envelope.Push(samples, frames, channels); }
    void PushPcm16(const std::int16_t* samples, std::size_t frames, std::uint32_t channels)
    {
        m_envelope.PushPcm16(samples, frames, channels);
    }

    // Analyses what was pushed. A song shorter than a few seconds, or without a pulse, gives a
    // result whose Found() is false.
    TTempoAnalysis Finish() const;

    const TOnsetEnvelope& Envelope() const { return m_envelope; }

private:
    TOnsetEnvelope m_envelope;
};

// The whole analysis of interleaved 16-bit samples held in memory.
TTempoAnalysis AnalyseTempo(const std::int16_t* samples, std::size_t frames, std::uint32_t channels, std::uint32_t rate);

} // namespace tornel::engine
