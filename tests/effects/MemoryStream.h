#pragma once
// A byte stream in memory for preset round trips.

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/com/ComObject.h"

namespace tornel::test {

class TMemoryStream final : public com::TComObject<com::IStream>
{
public:
    static com::TComPtr<TMemoryStream> New(std::vector<std::uint8_t> bytes = {})
    {
        auto s = com::MakeComObject<TMemoryStream>();
        s->m_bytes = std::move(bytes);
        return s;
    }
    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    void Rewind() { m_position = 0; }

    com::HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* bytesRead) noexcept override
    {
        const std::size_t n = std::min<std::size_t>(count, m_bytes.size() - std::min(m_position, m_bytes.size()));
        if (n) std::memcpy(buffer, m_bytes.data() + m_position, n);
        m_position += n;
        if (bytesRead) *bytesRead = static_cast<std::uint32_t>(n);
        return n == count ? com::S_OK : com::S_FALSE;
    }
    com::HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* bytesWritten) noexcept override
    {
        if (m_bytes.size() < m_position + count) m_bytes.resize(m_position + count);
        std::memcpy(m_bytes.data() + m_position, buffer, count);
        m_position += count;
        if (bytesWritten) *bytesWritten = count;
        return com::S_OK;
    }
    com::HRESULT Seek(std::int64_t offset, com::TStreamSeek origin, std::uint64_t* newPosition) noexcept override
    {
        const std::int64_t base = origin == com::TStreamSeek::Set ? 0
                                  : origin == com::TStreamSeek::Current ? static_cast<std::int64_t>(m_position)
                                                                        : static_cast<std::int64_t>(m_bytes.size());
        if (base + offset < 0) return com::E_INVALIDARG;
        m_position = static_cast<std::size_t>(base + offset);
        if (newPosition) *newPosition = m_position;
        return com::S_OK;
    }
    com::HRESULT SetSize(std::uint64_t size) noexcept override
    {
        m_bytes.resize(size);
        return com::S_OK;
    }
    com::HRESULT Commit() noexcept override { return com::S_OK; }
    com::HRESULT GetSize(std::uint64_t* size) noexcept override
    {
        *size = m_bytes.size();
        return com::S_OK;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
};

} // namespace tornel::test
