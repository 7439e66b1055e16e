#pragma once
// The onset-strength envelope of a song: how much new sound starts in each short step of time,
// the input of the tempo and beat analysis (TTempoAnalyser).
//
// The song is mixed to mono and decimated to about 11 kHz (the onsets a beat is made of are all
// below 5 kHz), cut into Hann-windowed frames of 256 samples every 64 samples (about 5.8 ms at
// 44.1 kHz), and each frame's log-compressed magnitude spectrum is compared with the previous
// one: the sum of the rises over all bins, weighted as a mel scale spaces them, is the frame's
// onset strength (spectral flux). A second
// envelope sums the rises of the plain magnitudes between 30 and 200 Hz, where the kick drum
// lives, and a third keeps
// each frame's level, so quiet passages can be told from tempo-free ones.
//
// Samples arrive in blocks of any size (Push), so a song is analysed while it is decoded and is
// never held whole at its own rate. Not thread-safe: one thread feeds one envelope.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/RealFft.h"

namespace tornel::engine {

class TOnsetEnvelope
{
public:
    static constexpr std::size_t kFrameSamples = 256; // decimated samples per analysis frame
    static constexpr std::size_t kHopSamples = 64;    // decimated samples between frames
    static constexpr double kTargetRate = 11025.0;    // the decimated rate aimed at

    // rate: the song's sample rate in Hz (at least 1).
    explicit TOnsetEnvelope(std::uint32_t rate);

    // Interleaved samples of `channels` channels (at least 1), mixed to mono.
    void Push(const float* samples, std::size_t frames, std::uint32_t channels);
    void PushPcm16(const std::int16_t* samples, std::size_t frames, std::uint32_t channels);

    // Envelope values per second.
    double FrameRate() const { return m_decimatedRate / double(kHopSamples); }
    // The song time (seconds) that value i stands for: the middle of the hop of new samples it
    // adds. Attacks show as the rise from one frame to the next, so this is where they land.
    double FrameTime(double i) const;
    std::size_t Count() const { return m_full.size(); }
    // Onset strength over the whole band, and over the kick-drum band. The kick-drum band's
    // rises are of the plain magnitude, not its log: there a kick must outweigh a bass note.
    const std::vector<float>& Full() const { return m_full; }
    const std::vector<float>& Low() const { return m_low; }
    // Mean square of each frame's new samples.
    const std::vector<float>& Level() const { return m_level; }
    // Seconds of song pushed so far.
    double Seconds() const { return double(m_framesIn) / m_rate; }

private:
    void AddDecimated(float sample);
    void AnalyseFrame();

    std::uint32_t m_rate;
    std::uint32_t m_factor;
    double m_decimatedRate;
    std::uint64_t m_framesIn = 0;
    // Decimation: the running sum of the current group of `m_factor` mono samples.
    float m_groupSum = 0;
    std::uint32_t m_groupCount = 0;
    // The last kFrameSamples decimated samples (a sliding window) and how many new ones arrived.
    std::vector<float> m_window;
    std::size_t m_newSamples = 0;
    double m_hopEnergy = 0;
    std::vector<float> m_hann;
    std::vector<float> m_windowed, m_magnitudes;
    TRealFft m_fft;
    std::vector<float> m_lastLog;
    std::vector<float> m_lastMagnitude;
    std::vector<float> m_weight; // of each bin in the full-band sum
    std::size_t m_lowFirst, m_lowLast, m_fullLast;
    std::vector<float> m_full, m_low, m_level;
};

} // namespace tornel::engine
