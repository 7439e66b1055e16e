#pragma once
// The seek map: for every stretch of a byte block (a ring, or one read), which stream position
// its bytes came from and in which direction the stream was read. Read stages hand these
// entries back with the bytes they deliver, so the position heard can be traced to the song.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tornel::engine {

#pragma pack(push, 4)
struct TSeekEntry
{
    std::int32_t offset;   // byte offset in the block
    std::int64_t position; // stream byte position of the byte at offset
    std::int32_t step;     // +1 read forwards, -1 backwards, 0 filler (position stays put)
};
#pragma pack(pop)
static_assert(sizeof(TSeekEntry) == 16);

// Sorted by offset, offsets unique. The position of x comes from the last entry at or below x:
// position + step * (x - offset).
class TSeekData
{
public:
    TSeekData() { m_entries.reserve(kReserved); }

    void SeekClear() { m_entries.clear(); }
    // Binary search: true and the entry's index, or false and the insertion point.
    bool SeekFind(std::int32_t offset, std::size_t& index) const;
    // Inserts an entry or overwrites the one at the same offset.
    void SeekPut(std::int32_t offset, std::int32_t step, std::int64_t position);
    // The entry that answers for x (its offset set to x), when there is one.
    bool SeekAt(std::int32_t x, TSeekEntry& entry) const;
    // Keeps the answer for end (an entry at end), then drops the entries in [start, end).
    void SeekCut(std::int32_t start, std::int32_t end);
    // Puts every entry of other with its offset shifted by base.
    void SeekMerge(const TSeekData& other, std::int32_t base);

    std::size_t Count() const { return m_entries.size(); }
    const TSeekEntry& operator[](std::size_t i) const { return m_entries[i]; }
    const std::vector<TSeekEntry>& Entries() const { return m_entries; }

private:
    // Enough for any block of the read chain, so the steady state does not allocate.
    static constexpr std::size_t kReserved = 64;
    std::vector<TSeekEntry> m_entries;
};

} // namespace tornel::engine
