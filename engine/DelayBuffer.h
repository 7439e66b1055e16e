#pragma once
// The source ring of the time stretch. It is filled half a ring at a time; the newest half is
// the block that logical frame 0 starts, and the half before it is kept so that jumps back
// still find their samples. Logical byte indices wrap around the ring in both directions.

#include <cstdint>
#include <vector>

#include "engine/InPlaceProcessor.h"
#include "engine/SeekData.h"

namespace tornel::engine {

class TDelayBuffer
{
public:
    // length: bytes of the ring; fillByte: what stands for silence (128 for 8-bit sound).
    TDelayBuffer(std::uint32_t length, std::uint8_t fillByte);

    // Ring to the fill byte, offsets and map cleared.
    void Clear();
    // Reads n bytes at the write offset through source (wrapping), pads what was not delivered
    // with the fill byte and keeps the seek map for them; the block becomes logical 0.
    // Answers the bytes delivered.
    std::uint32_t Fill(std::uint32_t n, TReadFunc source, void* sourceObject);

    std::uint32_t Length() const { return static_cast<std::uint32_t>(m_ring.size()); }
    std::uint32_t Delivered() const { return m_delivered; }
    // The ring offset of a logical byte index (any sign).
    std::uint32_t RingOffset(std::int64_t index) const;
    std::uint8_t Byte(std::int64_t index) const { return m_ring[RingOffset(index)]; }
    // The ring's bytes from a logical index, and how many follow before the ring wraps.
    const std::uint8_t* At(std::int64_t index) const { return m_ring.data() + RingOffset(index); }
    std::uint32_t ContiguousBytes(std::int64_t index) const { return Length() - RingOffset(index); }
    std::int16_t Sample16(std::int64_t index) const;
    std::int32_t Sample32(std::int64_t index) const;
    // The stream position of the ring byte at a logical index, when the map knows it.
    bool SeekAt(std::int64_t index, TSeekEntry& entry) const;
    // Bytes from a logical index to the first seek entry after it (a jump in the stream, such as
    // a loop's), or bytes when none comes within them. The span must not wrap the ring.
    std::uint32_t BytesToNextEntry(std::int64_t index, std::uint32_t bytes) const;

private:
    void ReadPart(std::uint32_t offset, std::uint32_t bytes, TReadFunc source, void* sourceObject, std::uint32_t& got);

    std::uint8_t m_fillByte;
    std::vector<std::uint8_t> m_ring;
    std::uint32_t m_writeOffset = 0;
    std::uint32_t m_baseOffset = 0;
    std::uint32_t m_delivered = 0;
    TSeekData m_seekMap;
    TSeekData m_readEntries;
};

} // namespace tornel::engine
