#pragma once
// The tempo stage of a player's read chain: tap tempo turned back into the song's native tempo,
// the beat positions the views and beat sync query, and a short-time level envelope of the
// sound going out, one packed value per window of frames (the "EKG" trace). A value whose
// window holds a beat is negative, so the trace marks the beats.
//
// The beats belong to the song (the deck sets them from its tempo analysis): a seek or a format
// reset leaves them; a new song clears them (ClearBeats, SetBeats).
//
// Threads: ProcessBlock runs on the player's timer thread under the stage's lock; Tap, Envelope,
// IsBeat and BeatsBetween come from the user-interface thread. The two lists have their own
// short locks; the envelope list is a ring sized when its length is set, so processing never
// allocates.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/BPMFinder.h"
#include "engine/EKGArray.h"
#include "engine/InPlaceProcessor.h"

namespace tornel::engine {

class TBPMEngine final : public TInPlaceProcessor
{
public:
    TBPMEngine();

    void Tap(std::int64_t timeMs);
    double Bpm() const { return m_bpm.load(); }
    void SetBpm(double bpm) { m_bpm.store(bpm); }

    void SetBeatThreshold(std::int32_t percent);
    std::int32_t BeatThreshold() const;

    // |speed| x (1 + tempo adjust), set by the player.
    void SetRate(float rate) { m_rate.store(rate); }
    float Rate() const { return m_rate.load(); }
    void SetAutomatic(bool on) { m_automatic.store(on); }
    bool Automatic() const { return m_automatic.load(); }
    // Off while the player refills after a seek.
    void SetAnalysis(bool on) { m_analysis.store(on); }
    void SetEnvelopeEnabled(bool on) { m_envelopeEnabled.store(on); }
    bool EnvelopeEnabled() const { return m_envelopeEnabled.load(); }

    // N values kept; N <= 0 keeps none.
    void SetEnvelopeLength(std::int32_t n);
    std::int32_t EnvelopeLength() const { return m_envelopeLength; }
    // Frames per envelope value (0 while no length or format is set).
    std::int32_t Window() const { return m_window; }
    // N values, the stored ones at the end and zeros before them.
    void Envelope(TEKGArray& out) const;

    bool IsBeat(std::int32_t ms, std::int64_t position) const;
    std::vector<std::int64_t> BeatsBetween(std::int64_t low, std::int64_t high) const;
    // The song's beats, as byte positions in any order (kept sorted).
    void SetBeats(std::vector<std::int64_t> positions);
    void AddBeat(std::int64_t position);
    void ClearBeats();
    std::size_t BeatCount() const;
    void ClearEnvelope();

    void Reset() override;

protected:
    void FormatChanged() override;
    bool IsActive() override { return m_analysis.load() && m_envelopeEnabled.load(); }
    void ProcessBlock(std::uint8_t* data, std::uint32_t bytes, TSeekData& entries) override;

private:
    void OnTempo(float bpm);
    void Append(std::int32_t value, std::int64_t begin, std::int64_t end);
    bool BeatWithin(std::int64_t a, std::int64_t b) const;

    TBPMFinder m_finder;
    std::atomic<double> m_bpm{120.0};
    std::atomic<float> m_rate{1.0f};
    std::atomic<bool> m_automatic{false};
    std::atomic<bool> m_analysis{true};
    std::atomic<bool> m_envelopeEnabled{false};
    std::atomic<std::int32_t> m_threshold;

    mutable std::mutex m_beatLock;
    std::vector<std::int64_t> m_beats; // ascending

    mutable std::mutex m_envelopeLock;
    std::vector<std::int32_t> m_envelope; // ring of N values
    // The song positions each value's window ends and starts at (-1: not known), beside the ring.
    std::vector<std::int64_t> m_envelopeEnd;
    std::vector<std::int64_t> m_envelopeBegin;
    std::int64_t m_windowBegin = -1;
    std::size_t m_envelopeStart = 0;
    std::size_t m_envelopeCount = 0;

    std::int32_t m_envelopeLength = -1;
    std::int32_t m_window = 0;
    std::int32_t m_countdown = 0;
    std::int64_t m_left = 0;
    std::int64_t m_right = 0;
};

} // namespace tornel::engine
