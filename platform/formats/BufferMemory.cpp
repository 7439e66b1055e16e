/*
 * Implements the two-block buffer. Lock hands writers pointers into the back block, and Unlock
 * publishes those regions by copying each one to the same offset of the front block. That copy
 * runs under the mutex the reader holds between LockFront and UnlockFront.
 */
#include "platform/formats/BufferMemory.h"

#include <cstring>

namespace tornel::engine {

TBufferMemory::TBufferMemory(std::uint32_t size, std::uint32_t flags)
    : m_flags(flags), m_size(size), m_front(size, 0), m_back(size, 0)
{
}

com::HRESULT TBufferMemory::SetFormat(const WAVEFORMATEX* format)
{
    // The format is cleared first, so a rejected format leaves none rather than the previous one.
    m_format.reset();
    if (!format || format->wFormatTag != streams::WAVE_FORMAT_PCM) return DSERR_BADFORMAT;
    m_format = CloneFormat(format);
    m_format->nBlockAlign = static_cast<std::uint16_t>(format->nChannels * (format->wBitsPerSample / 8));
    return com::S_OK;
}

com::HRESULT TBufferMemory::Lock(std::uint32_t offset, std::uint32_t length, std::uint32_t lockFlags, void** ptr1,
                                 std::uint32_t* len1, void** ptr2, std::uint32_t* len2)
{
    if (!ptr1 || !len1 || !ptr2 || !len2) return com::E_POINTER;
    std::uint8_t* back = m_back.data();
    *ptr2 = nullptr;
    *len2 = 0;
    if (lockFlags & DSBLOCK_ENTIREBUFFER) {
        *ptr1 = back;
        *len1 = m_size;
        return com::S_OK;
    }
    if (offset >= m_size || length > m_size) {
        *ptr1 = nullptr;
        *len1 = 0;
        return com::E_INVALIDARG;
    }
    *ptr1 = back + offset;
    // A region that runs past the end wraps to the start: with size 1000, offset 900 and length
    // 300, it gives 100 bytes at 900 and 200 bytes at 0.
    if (std::uint64_t(offset) + length > m_size) {
        *len1 = m_size - offset;
        *ptr2 = back;
        *len2 = length - *len1;
    } else {
        *len1 = length;
    }
    return com::S_OK;
}

com::HRESULT TBufferMemory::Unlock(void* ptr1, std::uint32_t len1, void* ptr2, std::uint32_t len2)
{
    auto copy = [this](void* ptr, std::uint32_t len) {
        if (!ptr || len == 0) return;
        const auto* source = static_cast<const std::uint8_t*>(ptr);
        if (source < m_back.data() || source + len > m_back.data() + m_size) return; // not ours
        const std::size_t offset = static_cast<std::size_t>(source - m_back.data());
        std::memcpy(m_front.data() + offset, source, len);
    };
    // Both copies happen under one lock, so the reader sees both halves of a wrapped region or
    // neither.
    std::lock_guard lock(m_lock);
    copy(ptr1, len1);
    copy(ptr2, len2);
    return com::S_OK;
}

const std::uint8_t* TBufferMemory::LockFront()
{
    m_lock.lock();
    return m_front.data();
}

void TBufferMemory::UnlockFront() { m_lock.unlock(); }

} // namespace tornel::engine
