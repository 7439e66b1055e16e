/*
 * Keeps cue ranges as separately allocated points under one mutex. A point's address therefore
 * stays fixed as the vector grows, and it serves as the handle until Remove or Clear frees it.
 */
#include "plugins/backspin/CuePoints.h"

#include <algorithm>

namespace tornel::plugins {

TCuePoint* TCuePoints::Add(std::int64_t start, std::int64_t length)
{
    auto point = std::make_unique<TCuePoint>(TCuePoint{start, length});
    std::lock_guard guard(m_lock);
    m_points.push_back(std::move(point));
    return m_points.back().get();
}

void TCuePoints::Remove(const void* handle)
{
    std::lock_guard guard(m_lock);
    // An unknown handle matches nothing and leaves the list unchanged.
    std::erase_if(m_points, [handle](const auto& point) { return point.get() == handle; });
}

void TCuePoints::Clear()
{
    std::lock_guard guard(m_lock);
    m_points.clear();
}

int TCuePoints::Count() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_points.size());
}

TCuePoint* TCuePoints::Item(int index) const
{
    std::lock_guard guard(m_lock);
    // Out-of-range indexes answer null instead of throwing.
    if (index < 0 || index >= static_cast<int>(m_points.size())) return nullptr;
    return m_points[static_cast<std::size_t>(index)].get();
}

bool TCuePoints::Info(const void* handle, std::int64_t& start, std::int64_t& length) const
{
    std::lock_guard guard(m_lock);
    start = 0;
    length = 0;
    const auto it = std::find_if(m_points.begin(), m_points.end(),
                                 [handle](const auto& point) { return point.get() == handle; });
    if (it == m_points.end()) return false;
    start = (*it)->start;
    length = (*it)->length;
    return true;
}

bool TCuePoints::Overlaps(std::int64_t start, std::int64_t size) const
{
    std::lock_guard guard(m_lock);
    return std::any_of(m_points.begin(), m_points.end(), [&](const auto& point) {
        // Both ranges are half-open: a point at 100 of length 50 does not overlap a query starting
        // at 150, since 150 < 150 is false.
        return point->start < start + size && start < point->start + point->length;
    });
}

} // namespace tornel::plugins
