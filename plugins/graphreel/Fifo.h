#pragma once
// A byte queue made of 4096-byte pages, with a small free list so that steady streaming
// allocates nothing. Every operation takes the queue's lock: one producer and one consumer thread
// may use it at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace tornel::plugins {

class TFIFO
{
public:
    static constexpr std::size_t kPageSize = 4096;
    static constexpr std::size_t kMaxFreePages = 16;

    void Write(const void* data, std::size_t length);
    // Copies up to count queued bytes without removing them; answers the number copied.
    std::size_t Peek(void* buffer, std::size_t count) const;
    // Removes up to count bytes; answers the number removed.
    std::size_t Remove(std::size_t count);
    // Peek and remove in one step.
    std::size_t Read(void* buffer, std::size_t count);
    void Clear();
    std::size_t Size() const;
    std::size_t FreePages() const;

private:
    using TPage = std::array<std::uint8_t, kPageSize>;
    std::unique_ptr<TPage> TakePage();
    void GivePage(std::unique_ptr<TPage> page);

    mutable std::mutex m_lock;
    std::deque<std::unique_ptr<TPage>> m_pages;
    std::vector<std::unique_ptr<TPage>> m_free;
    std::size_t m_writeOffset = kPageSize; // in the last page; kPageSize = full (or none)
    std::size_t m_readOffset = 0;          // in the first page
    std::size_t m_total = 0;
};

} // namespace tornel::plugins
