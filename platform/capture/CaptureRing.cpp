/*
 * Lock-free single-producer single-consumer frame ring. m_written and m_read are 64-bit running
 * frame counts that only grow; the fill is their difference, and a slot is a count modulo the
 * capacity. The producer copies frames in and then publishes m_written with release; the consumer
 * acquires it before copying out and hands m_read back the same way. A futex on m_signal lets the
 * consumer sleep until Write calls Wake.
 */
#include "platform/capture/CaptureRing.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tornel::platform::capture {

namespace {
// A process-private futex call on the 32-bit signal word.
long Futex(std::atomic<std::uint32_t>* word, int op, std::uint32_t value, const timespec* timeout) noexcept
{
    return syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, timeout,
                   nullptr, 0);
}
} // namespace

// Capacity is at least one frame, so the modulo in Write and Pop never divides by zero.
TCaptureRing::TCaptureRing(std::uint32_t capacityFrames, std::uint32_t frameBytes)
    : m_data(std::size_t(std::max<std::uint32_t>(capacityFrames, 1)) * frameBytes),
      m_capacity(std::max<std::uint32_t>(capacityFrames, 1)), m_frameBytes(frameBytes)
{
}

template <class Copy> std::uint32_t TCaptureRing::Write(std::uint32_t frames, Copy copy) noexcept
{
    const std::uint64_t written = m_written.load(std::memory_order_relaxed);
    const std::uint64_t read = m_read.load(std::memory_order_acquire);
    // Example: capacity 8, written 14 and read 10 leave 4 free; pushing 5 keeps 4 and drops 1,
    // writes 2 into slots 6 and 7 and the other 2 from slot 0.
    const std::uint32_t free = m_capacity - static_cast<std::uint32_t>(written - read);
    const std::uint32_t keep = std::min(frames, free);
    if (keep < frames) m_dropped.fetch_add(frames - keep, std::memory_order_relaxed);
    const std::uint32_t at = static_cast<std::uint32_t>(written % m_capacity);
    const std::uint32_t first = std::min(keep, m_capacity - at);
    copy(m_data.data() + std::size_t(at) * m_frameBytes, 0, first);
    if (keep > first) copy(m_data.data(), first, keep - first);
    m_written.store(written + keep, std::memory_order_release);
    if (keep) Wake();
    return keep;
}

std::uint32_t TCaptureRing::Push(const void* data, std::uint32_t frames) noexcept
{
    const auto* source = static_cast<const std::uint8_t*>(data);
    return Write(frames, [&](std::uint8_t* to, std::uint32_t from, std::uint32_t count) {
        std::memcpy(to, source + std::size_t(from) * m_frameBytes, std::size_t(count) * m_frameBytes);
    });
}

std::uint32_t TCaptureRing::PushSilence(std::uint32_t frames) noexcept
{
    return Write(frames, [&](std::uint8_t* to, std::uint32_t, std::uint32_t count) {
        std::memset(to, 0, std::size_t(count) * m_frameBytes);
    });
}

std::uint32_t TCaptureRing::Pop(void* destination, std::uint32_t maxFrames) noexcept
{
    const std::uint64_t read = m_read.load(std::memory_order_relaxed);
    const std::uint64_t written = m_written.load(std::memory_order_acquire);
    const std::uint32_t take = std::min<std::uint64_t>(maxFrames, written - read);
    const std::uint32_t at = static_cast<std::uint32_t>(read % m_capacity);
    const std::uint32_t first = std::min(take, m_capacity - at);
    auto* to = static_cast<std::uint8_t*>(destination);
    std::memcpy(to, m_data.data() + std::size_t(at) * m_frameBytes, std::size_t(first) * m_frameBytes);
    if (take > first)
        std::memcpy(to + std::size_t(first) * m_frameBytes, m_data.data(), std::size_t(take - first) * m_frameBytes);
    m_read.store(read + take, std::memory_order_release);
    return take;
}

std::uint32_t TCaptureRing::AvailableFrames() const noexcept
{
    return static_cast<std::uint32_t>(m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_relaxed));
}

void TCaptureRing::Wait(std::uint32_t timeoutMs) noexcept
{
    // The word is read before the fill is checked: a Wake in between changes it, so FUTEX_WAIT
    // returns at once instead of sleeping past those frames.
    const std::uint32_t seen = m_signal.load(std::memory_order_acquire);
    if (AvailableFrames() > 0) return;
    // e.g. 1500 ms becomes 1 s and 500,000,000 ns.
    timespec timeout{static_cast<time_t>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000) * 1000000L};
    Futex(&m_signal, FUTEX_WAIT, seen, &timeout);
}

void TCaptureRing::Wake() noexcept
{
    m_signal.fetch_add(1, std::memory_order_release);
    Futex(&m_signal, FUTEX_WAKE, INT_MAX, nullptr);
}

// Drops everything unread by moving the read count up to the written count; the dropped counter is
// left alone.
void TCaptureRing::Clear() noexcept { m_read.store(m_written.load(std::memory_order_acquire), std::memory_order_release); }

} // namespace tornel::platform::capture
