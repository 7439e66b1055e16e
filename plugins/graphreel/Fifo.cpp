/*
 * A byte queue made of fixed-size pages. Write fills the back page and adds a new page when it is
 * full. Peek copies from the front without consuming, and Remove moves the read offset forward,
 * passing fully read pages to a capped free list that TakePage reuses. m_readOffset points into
 * the front page, m_writeOffset into the back page, and m_total counts the bytes queued. Each
 * public call takes m_lock. Read is Peek followed by Remove, and relies on there being a single
 * consumer.
 */
#include "plugins/graphreel/Fifo.h"

#include <algorithm>
#include <cstring>

namespace tornel::plugins {

std::unique_ptr<TFIFO::TPage> TFIFO::TakePage()
{
    if (!m_free.empty()) {
        auto page = std::move(m_free.back());
        m_free.pop_back();
        return page;
    }
    return std::make_unique<TPage>();
}

// Called under m_lock. Past the kMaxFreePages cap, the page is freed when its unique_ptr goes out
// of scope.
void TFIFO::GivePage(std::unique_ptr<TPage> page)
{
    if (m_free.size() < kMaxFreePages) m_free.push_back(std::move(page));
}

void TFIFO::Write(const void* data, std::size_t length)
{
    std::lock_guard lock(m_lock);
    auto* from = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        // A m_writeOffset of kPageSize marks a full last page, or no page at all. Remove and Clear
        // set it that way when the queue empties, so the next Write starts a fresh page.
        if (m_pages.empty() || m_writeOffset == kPageSize) {
            m_pages.push_back(TakePage());
            m_writeOffset = 0;
        }
        const std::size_t n = std::min(length, kPageSize - m_writeOffset);
        std::memcpy(m_pages.back()->data() + m_writeOffset, from, n);
        m_writeOffset += n;
        m_total += n;
        from += n;
        length -= n;
    }
}

std::size_t TFIFO::Peek(void* buffer, std::size_t count) const
{
    std::lock_guard lock(m_lock);
    auto* to = static_cast<std::uint8_t*>(buffer);
    std::size_t copied = 0;
    std::size_t offset = m_readOffset;
    count = std::min(count, m_total);
    for (std::size_t i = 0; copied < count && i < m_pages.size(); ++i) {
        // Only the back page ends at m_writeOffset, and only the front page starts at
        // m_readOffset; the pages between are full.
        const std::size_t end = i + 1 == m_pages.size() ? m_writeOffset : kPageSize;
        const std::size_t n = std::min(count - copied, end - offset);
        std::memcpy(to + copied, m_pages[i]->data() + offset, n);
        copied += n;
        offset = 0;
    }
    return copied;
}

std::size_t TFIFO::Remove(std::size_t count)
{
    std::lock_guard lock(m_lock);
    count = std::min(count, m_total);
    std::size_t left = count;
    while (left > 0 && !m_pages.empty()) {
        // With a single page, data ends at m_writeOffset. Reading up to that point releases the
        // page even though writing could have continued on it.
        const std::size_t end = m_pages.size() == 1 ? m_writeOffset : kPageSize;
        const std::size_t n = std::min(left, end - m_readOffset);
        m_readOffset += n;
        left -= n;
        if (m_readOffset == end) {
            // A page read to its end (or the last page emptied) goes back to the free list.
            GivePage(std::move(m_pages.front()));
            m_pages.pop_front();
            m_readOffset = 0;
            if (m_pages.empty()) m_writeOffset = kPageSize;
        }
    }
    // count was clamped to m_total above, so this subtraction cannot wrap.
    m_total -= count;
    return count;
}

std::size_t TFIFO::Read(void* buffer, std::size_t count)
{
    // One consumer: nothing can remove bytes between the two steps.
    const std::size_t copied = Peek(buffer, count);
    return Remove(copied);
}

// Every queued page goes to the free list, up to its cap.
void TFIFO::Clear()
{
    std::lock_guard lock(m_lock);
    while (!m_pages.empty()) {
        GivePage(std::move(m_pages.front()));
        m_pages.pop_front();
    }
    m_writeOffset = kPageSize;
    m_readOffset = 0;
    m_total = 0;
}

std::size_t TFIFO::Size() const
{
    std::lock_guard lock(m_lock);
    return m_total;
}

std::size_t TFIFO::FreePages() const
{
    std::lock_guard lock(m_lock);
    return m_free.size();
}

} // namespace tornel::plugins
