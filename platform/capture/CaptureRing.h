#pragma once
// The hand-over between a capture callback and the one thread that takes the captured frames:
// a single-producer single-consumer ring of whole frames. The producer (the backend's callback)
// never allocates, locks or waits: what does not fit is dropped as whole frames and counted.
// The consumer may sleep until frames arrive.

#include <atomic>
#include <cstdint>
#include <vector>

namespace tornel::platform::capture {

class TCaptureRing
{
public:
    // capacityFrames frames of frameBytes bytes each.
    TCaptureRing(std::uint32_t capacityFrames, std::uint32_t frameBytes);
    TCaptureRing(const TCaptureRing&) = delete;
    TCaptureRing& operator=(const TCaptureRing&) = delete;

    std::uint32_t FrameBytes() const { return m_frameBytes; }
    std::uint32_t CapacityFrames() const { return m_capacity; }

    // Producer: appends whole frames; answers the frames kept. Frames beyond the free space are
    // dropped (and counted); a trailing partial frame is never written.
    std::uint32_t Push(const void* data, std::uint32_t frames) noexcept;
    // Producer: appends frames of silence (a gap the source reported).
    std::uint32_t PushSilence(std::uint32_t frames) noexcept;

    // Consumer: takes up to maxFrames frames; answers the frames taken.
    std::uint32_t Pop(void* destination, std::uint32_t maxFrames) noexcept;
    std::uint32_t AvailableFrames() const noexcept;
    // Consumer: sleeps until frames are available, Wake is called or timeoutMs passed.
    void Wait(std::uint32_t timeoutMs) noexcept;
    // Any thread: ends a Wait.
    void Wake() noexcept;
    // Consumer, while the producer is stopped: empties the ring.
    void Clear() noexcept;

    // Frames dropped because the consumer fell behind, since creation.
    std::uint64_t DroppedFrames() const noexcept { return m_dropped.load(std::memory_order_relaxed); }
    std::uint64_t PushedFrames() const noexcept { return m_written.load(std::memory_order_acquire); }

private:
    template <class Copy> std::uint32_t Write(std::uint32_t frames, Copy copy) noexcept;

    std::vector<std::uint8_t> m_data;
    std::uint32_t m_capacity;
    std::uint32_t m_frameBytes;
    alignas(64) std::atomic<std::uint64_t> m_written{0}; // frames, producer
    alignas(64) std::atomic<std::uint64_t> m_read{0};    // frames, consumer
    alignas(64) std::atomic<std::uint32_t> m_signal{0};  // futex word
    std::atomic<std::uint64_t> m_dropped{0};
};

} // namespace tornel::platform::capture
