#pragma once
// What one stereo pair of an output played, handed to the recorder: the device mixer writes
// every block it renders for that pair (after the limiter, exactly what goes to the device) into
// a single-producer single-consumer ring, and the recorder's thread reads it out as 16-bit PCM
// at the device's rate. So the recording is what was heard, sample for sample, and keeps the
// output's own time: a block the output rendered is a block in the recording.
//
// Threads: Write runs in the mixing callback (never allocates, locks or waits); Start, Stop and
// Read run on the recorder's threads, one at a time.

#include <atomic>
#include <cstdint>
#include <vector>

namespace tornel::platform::sound {

class TOutputTap
{
public:
    // A ring of seconds of stereo frames at rate.
    TOutputTap(std::uint32_t rate, std::uint32_t seconds);

    std::uint32_t Rate() const { return m_rate; }
    // Drops what the ring holds and takes the blocks rendered from now on. With skipSilence,
    // blocks in which no buffer of the output played are left out.
    void Start(bool skipSilence);
    void Stop();
    bool Active() const { return m_active.load(std::memory_order_acquire); }
    // Up to maxFrames frames of 16-bit stereo (rounded, held within full scale); answers the
    // frames delivered.
    std::uint32_t Read(std::int16_t* out, std::uint32_t maxFrames);
    std::uint32_t AvailableFrames() const;
    // Frames lost because the reader fell a whole ring behind.
    std::uint64_t LostFrames() const { return m_lost.load(std::memory_order_relaxed); }

    // Mixing callback: channels [first, first + count) of frames frames of stride channels (a
    // single channel is written to both sides). playing: some buffer of the output played.
    void Write(const float* samples, std::uint32_t frames, std::uint32_t stride, std::uint32_t first,
               std::uint32_t count, bool playing) noexcept;

private:
    std::uint32_t m_rate;
    std::vector<float> m_ring; // stereo frames
    std::uint64_t m_frames;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_skipSilence{false};
    std::atomic<std::uint64_t> m_written{0}; // frames, producer
    std::atomic<std::uint64_t> m_read{0};    // frames, consumer
    std::atomic<std::uint64_t> m_lost{0};
};

} // namespace tornel::platform::sound
