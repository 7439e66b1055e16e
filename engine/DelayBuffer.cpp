/*
 * Keeps a byte ring filled from a read function, with a seek map from ring offsets to stream
 * positions. Fill reads through ReadPart, which pads a short read with the fill byte and pins the
 * padding to the position where delivery stopped; Fill then makes the block just written the base
 * of logical indices, which RingOffset wraps in either direction.
 */
#include "engine/DelayBuffer.h"

#include <algorithm>
#include <cstring>

namespace tornel::engine {

TDelayBuffer::TDelayBuffer(std::uint32_t length, std::uint8_t fillByte)
    : m_fillByte(fillByte), m_ring(std::max<std::uint32_t>(length, 1), fillByte)
{
}

void TDelayBuffer::Clear()
{
    std::fill(m_ring.begin(), m_ring.end(), m_fillByte);
    m_writeOffset = 0;
    m_baseOffset = 0;
    m_delivered = 0;
    m_seekMap.SeekClear();
}

void TDelayBuffer::ReadPart(std::uint32_t offset, std::uint32_t bytes, TReadFunc source, void* sourceObject, std::uint32_t& got)
{
    m_readEntries.SeekClear();
    got = source ? std::min(bytes, source(sourceObject, m_ring.data() + offset, bytes, m_readEntries)) : 0;
    // Only the undelivered tail is padded with the fill byte.
    std::memset(m_ring.data() + offset + got, m_fillByte, bytes - got);
    const auto start = static_cast<std::int32_t>(offset);
    // Drops the old entries of the span being overwritten before the new ones are merged at its
    // offset.
    m_seekMap.SeekCut(start, start + static_cast<std::int32_t>(bytes));
    m_seekMap.SeekMerge(m_readEntries, start);
    if (got < bytes) {
        // Filler from where the delivered bytes end: the position stays put.
        TSeekEntry end{};
        if (m_seekMap.SeekAt(start + static_cast<std::int32_t>(got), end))
            m_seekMap.SeekPut(start + static_cast<std::int32_t>(got), 0, end.position);
    }
}

std::uint32_t TDelayBuffer::Fill(std::uint32_t n, TReadFunc source, void* sourceObject)
{
    n = std::min(n, Length());
    // The part before the ring's end; with length 8, write offset 6 and n 4, first is 2 and the
    // other 2 bytes go to offset 0.
    const std::uint32_t first = std::min(n, Length() - m_writeOffset);
    std::uint32_t got = 0;
    ReadPart(m_writeOffset, first, source, sourceObject, got);
    std::uint32_t delivered = got;
    if (first < n) {
        const std::uint32_t rest = n - first;
        // The wrapped part is read only when the first part came whole; a short first part means
        // the source ended.
        if (got == first) {
            ReadPart(0, rest, source, sourceObject, got);
            delivered += got;
        } else {
            // The song ended in the first part: the rest is filler at the end position.
            TSeekEntry end{};
            const bool known = m_seekMap.SeekAt(static_cast<std::int32_t>(m_writeOffset + first), end);
            std::memset(m_ring.data(), m_fillByte, rest);
            m_seekMap.SeekCut(0, static_cast<std::int32_t>(rest));
            if (known) m_seekMap.SeekPut(0, 0, end.position);
        }
    }
    // Logical index 0 becomes the first byte of the block just filled.
    m_baseOffset = m_writeOffset;
    m_writeOffset = (m_writeOffset + n) % Length();
    m_delivered = delivered;
    return delivered;
}

std::uint32_t TDelayBuffer::BytesToNextEntry(std::int64_t index, std::uint32_t bytes) const
{
    const auto from = static_cast<std::int32_t>(RingOffset(index));
    std::size_t i = 0;
    // Searches from one past the index, so an entry at the index itself is not counted.
    m_seekMap.SeekFind(from + 1, i);
    if (i >= m_seekMap.Count()) return bytes;
    const std::int64_t distance = std::int64_t(m_seekMap[i].offset) - from;
    // An entry at or before the index, or beyond the span, leaves the whole span.
    return distance > 0 && distance < bytes ? static_cast<std::uint32_t>(distance) : bytes;
}

std::uint32_t TDelayBuffer::RingOffset(std::int64_t index) const
{
    const auto length = static_cast<std::int64_t>(Length());
    std::int64_t offset = (static_cast<std::int64_t>(m_baseOffset) + index) % length;
    // The % operator keeps the sign of a negative sum: with base 0, index -1 and length 8 it
    // yields -1, turned into 7.
    if (offset < 0) offset += length;
    return static_cast<std::uint32_t>(offset);
}

std::int16_t TDelayBuffer::Sample16(std::int64_t index) const
{
    const std::uint8_t lo = Byte(index);
    const std::uint8_t hi = Byte(index + 1);
    // Low byte first.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | (hi << 8)));
}

std::int32_t TDelayBuffer::Sample32(std::int64_t index) const
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | Byte(index + i);
    return static_cast<std::int32_t>(v);
}

bool TDelayBuffer::SeekAt(std::int64_t index, TSeekEntry& entry) const
{
    return m_seekMap.SeekAt(static_cast<std::int32_t>(RingOffset(index)), entry);
}

} // namespace tornel::engine
