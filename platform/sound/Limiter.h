#pragma once
// The peak limiter at the end of every output: one per group of channels that play together (a
// stereo pair, or a mono device's one channel), gain linked across the group.
//
// Below the threshold (-1 dBFS) it does nothing at all: the gain is exactly 1 and every sample
// passes bit for bit. Above it no sample leaves beyond the threshold. It adds no latency: within
// a block it sees the peaks ahead and lowers the gain smoothly before them (a ramp of a few
// milliseconds); a peak at the very start of a block that the previous block could not see is
// met at once. The gain recovers exponentially once the peaks have passed.
//
// Real-time contract: Process allocates nothing, takes no lock and never waits. Configure
// allocates and must come before the first Process.

#include <atomic>
#include <cstdint>
#include <vector>

namespace tornel::platform::sound {

class TLimiter
{
public:
    // -1 dBFS.
    static constexpr float kThreshold = 0.8912509381f;
    static constexpr double kAttackSeconds = 0.002;
    static constexpr double kReleaseSeconds = 0.1;

    // Blocks of up to maxFrames at rate.
    void Configure(std::uint32_t rate, std::uint32_t maxFrames);
    // Limits channels [first, first + count) of frames interleaved frames of stride channels, in
    // place. frames must not exceed the configured maximum.
    void Process(float* samples, std::uint32_t frames, std::uint32_t stride, std::uint32_t first,
                 std::uint32_t count) noexcept;
    // The deepest gain reduction since the last call, in dB (0 when none). Any thread.
    float TakeReductionDb() noexcept;
    // Takes over another limiter's gain (so two limiters fed the same signal give the same output).
    void FollowState(const TLimiter& other) noexcept { m_gain = other.m_gain; }

private:
    std::vector<float> m_need; // the gain each frame of the block may have at most
    float m_gain = 1.0f;
    float m_attackStep = 1.0f;
    float m_release = 1.0f;
    std::atomic<float> m_lowest{1.0f};
};

} // namespace tornel::platform::sound
