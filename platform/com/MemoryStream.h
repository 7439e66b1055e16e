/*
 * Keeps a growable byte vector and one read/write position, and answers the stream interface on
 * them: Read and Write move the position by what they transfer, Seek sets it from the start, the
 * current position or the end, and SetSize resizes the vector without touching the position. New
 * wraps a fresh stream in a counted pointer, and Bytes and Rewind let the owner inspect the
 * contents or read them again from the start.
 */
#pragma once
// A seekable byte stream in memory (presets travel through it between the effects and the
// settings store).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/com/ComObject.h"

namespace tornel::com {

class TMemoryStream final : public TComObject<IStream>
{
public:
    explicit TMemoryStream(std::vector<std::uint8_t> bytes = {}) : m_bytes(std::move(bytes)) {}
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    void Rewind() { m_position = 0; }
    static TComPtr<TMemoryStream> New(std::vector<std::uint8_t> bytes = {})
    {
        return MakeComObject<TMemoryStream>(std::move(bytes));
    }

    HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* bytesRead) noexcept override
    {
        // The position may lie past the end after a Seek or a SetSize; the inner min then makes
        // the remaining count 0 instead of wrapping around. Reading 10 bytes at position 6 of 8
        // copies 2 bytes and answers S_FALSE.
        const std::size_t n = std::min<std::size_t>(count, m_bytes.size() - std::min(m_position, m_bytes.size()));
        if (n) std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        if (bytesRead) *bytesRead = static_cast<std::uint32_t>(n);
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* bytesWritten) noexcept override
    {
        try {
            // Writing past the end grows the vector, and resize zero-fills any gap left by a Seek
            // beyond the end.
            if (m_bytes.size() < m_position + count) m_bytes.resize(m_position + count);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        if (count) std::memcpy(m_bytes.data() + m_position, buffer, count);
        m_position += count;
        if (bytesWritten) *bytesWritten = count;
        return S_OK;
    }
    HRESULT Seek(std::int64_t offset, TStreamSeek origin, std::uint64_t* newPosition) noexcept override
    {
        const std::int64_t base = origin == TStreamSeek::Set       ? 0
                                  : origin == TStreamSeek::Current ? static_cast<std::int64_t>(m_position)
                                                                        : static_cast<std::int64_t>(m_bytes.size());
        if (base + offset < 0) return E_INVALIDARG;
        m_position = static_cast<std::size_t>(base + offset);
        if (newPosition) *newPosition = m_position;
        return S_OK;
    }
    HRESULT SetSize(std::uint64_t size) noexcept override
    {
        try {
            m_bytes.resize(size);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }
    HRESULT Commit() noexcept override { return S_OK; }
    HRESULT GetSize(std::uint64_t* size) noexcept override
    {
        if (!size) return E_POINTER;
        *size = m_bytes.size();
        return S_OK;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};

} // namespace tornel::com
