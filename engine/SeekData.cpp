/*
 * Keeps the seek map's entries in a vector sorted by offset. Each insert and each lookup goes
 * through the binary search in SeekFind, so inserting at the point it returns keeps the offsets
 * sorted and unique, which SeekAt's search for the governing entry relies on.
 */
#include "engine/SeekData.h"

#include <algorithm>

namespace tornel::engine {

bool TSeekData::SeekFind(std::int32_t offset, std::size_t& index) const
{
    // lower_bound finds the first entry whose offset is not below the one asked for, so the index
    // is either the match or where the offset belongs.
    auto it = std::lower_bound(m_entries.begin(), m_entries.end(), offset,
                               [](const TSeekEntry& e, std::int32_t o) { return e.offset < o; });
    index = static_cast<std::size_t>(it - m_entries.begin());
    return it != m_entries.end() && it->offset == offset;
}

void TSeekData::SeekPut(std::int32_t offset, std::int32_t step, std::int64_t position)
{
    std::size_t index = 0;
    if (SeekFind(offset, index)) {
        m_entries[index].step = step;
        m_entries[index].position = position;
        return;
    }
    // Inserting mid-vector shifts the later entries. While the count stays within the capacity
    // reserved at construction, this does not allocate.
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(index), TSeekEntry{offset, position, step});
}

bool TSeekData::SeekAt(std::int32_t x, TSeekEntry& entry) const
{
    std::size_t index = 0;
    if (!SeekFind(x, index)) {
        // x lies before the first entry, so nothing answers for it.
        if (index == 0) return false;
        --index;
    }
    const TSeekEntry& e = m_entries[index];
    entry.offset = x;
    entry.step = e.step;
    // Extrapolates from the entry in force. For example, an entry {offset 100, position 5000, step
    // -1} gives x = 140 the position 5000 - 40 = 4960.
    entry.position = e.position + static_cast<std::int64_t>(e.step) * (static_cast<std::int64_t>(x) - e.offset);
    return true;
}

void TSeekData::SeekCut(std::int32_t start, std::int32_t end)
{
    TSeekEntry atEnd{};
    // The answer for end is pinned first, so bytes from end on keep their positions once the entry
    // that governed them is erased.
    if (SeekAt(end, atEnd)) SeekPut(end, atEnd.step, atEnd.position);
    auto first = std::lower_bound(m_entries.begin(), m_entries.end(), start,
                                  [](const TSeekEntry& e, std::int32_t o) { return e.offset < o; });
    auto last = std::lower_bound(first, m_entries.end(), end,
                                 [](const TSeekEntry& e, std::int32_t o) { return e.offset < o; });
    // Erases the offsets in [start, end), so the entry just put at end survives.
    m_entries.erase(first, last);
}

void TSeekData::SeekMerge(const TSeekData& other, std::int32_t base)
{
    // Each entry goes through SeekPut, which keeps the order. An entry of other that lands on an
    // offset already present overwrites it.
    for (const TSeekEntry& e : other.m_entries) SeekPut(e.offset + base, e.step, e.position);
}

} // namespace tornel::engine
