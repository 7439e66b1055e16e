#pragma once
// Base of our effect processors. An effect is configured for a rate and channel count (1 or 2;
// this is where it allocates), then processes interleaved samples in place, 16-bit or float.
//
// Parameters: the GUI thread writes targets (one atomic float each, so a value never tears);
// the processing thread picks them up every kControlFrames frames, glides the continuous ones
// towards their targets (about 20 ms) and recomputes its coefficients. Control ticks count
// frames since the last flush, not calls, so the output is the same whatever the block size.
//
// Real-time contract: Process, ProcessFloat and Flush allocate nothing, take no lock and do no
// I/O. Configure allocates and must not run concurrently with processing.

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "effects/EffectParams.h"

namespace tornel::effects {

class TAudioEffect
{
public:
    static constexpr std::uint32_t kMaxParams = kGraphicEqBands;
    static constexpr std::uint32_t kControlFrames = 32;
    // Output level limit of the float path: +6 dBFS.
    static constexpr float kOutputLimit = 2.0f;

    explicit TAudioEffect(TEffectKind kind);
    virtual ~TAudioEffect() = default;
    TAudioEffect(const TAudioEffect&) = delete;
    TAudioEffect& operator=(const TAudioEffect&) = delete;

    TEffectKind Kind() const { return m_kind; }
    std::span<const TEffectParamInfo> Params() const { return m_params; }
    // Index of the parameter with that exact name, or -1.
    int IndexOf(std::string_view name) const;
    // Any thread. False (and nothing changes) for an unknown index, NaN or a value out of range.
    bool SetParam(std::uint32_t index, float value);
    float Param(std::uint32_t index) const;
    void ResetParams();

    // Not while processing. False for a rate of 0 or a channel count other than 1 or 2.
    bool Configure(std::uint32_t rate, std::uint16_t channels);
    bool IsConfigured() const { return m_rate != 0; }
    std::uint32_t Rate() const { return m_rate; }
    std::uint16_t Channels() const { return m_channels; }
    // Processing thread: forgets all signal history (tails, delay lines, envelopes).
    void Flush();
    // Processing thread.
    void Process(std::int16_t* samples, std::uint32_t frames);
    void ProcessFloat(float* samples, std::uint32_t frames);
    // Frames of delay the effect adds to the signal.
    virtual std::uint32_t LatencyFrames() const { return 0; }

protected:
    // Allocates the effect's buffers for m_rate and m_channels.
    virtual void OnConfigure() = 0;
    // Clears the signal state.
    virtual void OnFlush() = 0;
    // Control tick: m_value holds the glided parameters; recompute coefficients.
    virtual void OnControl() = 0;
    // Processes frames (at most kControlFrames) of interleaved float samples.
    virtual void Render(float* samples, std::uint32_t frames) = 0;

    float Value(std::uint32_t index) const { return m_value[index]; }
    std::uint32_t m_rate = 0;
    std::uint16_t m_channels = 0;

private:
    void ControlTick();

    TEffectKind m_kind;
    std::span<const TEffectParamInfo> m_params;
    std::array<std::atomic<float>, kMaxParams> m_target;
    std::array<float, kMaxParams> m_value{};
    bool m_snap = true;           // the next tick jumps to the targets (after configure/flush)
    std::uint32_t m_sinceTick = 0; // frames since the last control tick
    float m_glide = 1.0f;          // fraction of the distance covered per tick
    std::vector<float> m_scratch;  // float copy of a 16-bit block
};

} // namespace tornel::effects
