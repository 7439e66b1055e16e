/*
 * Keeps a single-producer, single-consumer ring of float stereo frames. Write copies mixer output
 * in and advances a monotonic frame counter. Read converts frames to 16-bit PCM and advances its
 * own counter. Positions are 64-bit frame counts taken modulo the ring size. The writer never
 * waits for the reader. A reader that falls a whole ring behind skips to the oldest surviving
 * frames and adds the skipped count to the loss total.
 */
#include "platform/sound/OutputTap.h"

#include <algorithm>
#include <cmath>

namespace tornel::platform::sound {

TOutputTap::TOutputTap(std::uint32_t rate, std::uint32_t seconds)
    : m_rate(rate), m_frames(std::max<std::uint64_t>(std::uint64_t(rate) * std::max<std::uint32_t>(seconds, 1), 1024))
{
    m_ring.assign(m_frames * 2, 0.0f);
}

void TOutputTap::Start(bool skipSilence)
{
    m_skipSilence.store(skipSilence, std::memory_order_relaxed);
    // The consumer owns the read index: dropping the backlog is moving it to the writer.
    m_read.store(m_written.load(std::memory_order_acquire), std::memory_order_release);
    m_active.store(true, std::memory_order_release);
}

void TOutputTap::Stop() { m_active.store(false, std::memory_order_release); }

std::uint32_t TOutputTap::AvailableFrames() const
{
    const std::uint64_t written = m_written.load(std::memory_order_acquire);
    const std::uint64_t read = m_read.load(std::memory_order_relaxed);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(written - read, m_frames));
}

std::uint32_t TOutputTap::Read(std::int16_t* out, std::uint32_t maxFrames)
{
    const std::uint64_t written = m_written.load(std::memory_order_acquire);
    std::uint64_t read = m_read.load(std::memory_order_relaxed);
    // Example: a 48000-frame ring with written 100000 and read 40000 records 12000 lost frames and
    // resumes at 52000.
    if (written - read > m_frames) {
        // The writer lapped the reader: the oldest whole ring that survived is what is left.
        m_lost.fetch_add(written - read - m_frames, std::memory_order_relaxed);
        read = written - m_frames;
    }
    const auto frames = static_cast<std::uint32_t>(std::min<std::uint64_t>(written - read, maxFrames));
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float* frame = &m_ring[((read + i) % m_frames) * 2];
        for (int c = 0; c < 2; ++c) {
            // Scaling by 32768 and clamping maps +1.0 to 32767 and -1.0 to -32768.
            const float v = std::clamp(frame[c] * 32768.0f, -32768.0f, 32767.0f);
            out[2 * i + c] = static_cast<std::int16_t>(std::lrint(v));
        }
    }
    m_read.store(read + frames, std::memory_order_release);
    return frames;
}

void TOutputTap::Write(const float* samples, std::uint32_t frames, std::uint32_t stride, std::uint32_t first,
                       std::uint32_t count, bool playing) noexcept
{
    // While inactive, the written count stays put, so Start's backlog drop covers only frames
    // written while active.
    if (!m_active.load(std::memory_order_acquire)) return;
    if (!playing && m_skipSilence.load(std::memory_order_relaxed)) return;
    std::uint64_t written = m_written.load(std::memory_order_relaxed);
    for (std::uint32_t f = 0; f < frames; ++f, ++written) {
        const float* s = samples + std::size_t(f) * stride + first;
        float* d = &m_ring[(written % m_frames) * 2];
        d[0] = s[0];
        d[1] = count > 1 ? s[1] : s[0];
    }
    // The release store publishes the ring contents before the new count, which Read's acquire
    // load pairs with.
    m_written.store(written, std::memory_order_release);
}

} // namespace tornel::platform::sound
