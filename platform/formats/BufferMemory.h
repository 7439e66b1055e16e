#pragma once
// The memory behind a software sound buffer of the recording tap: a back block that writers
// fill through Lock/Unlock and a front block that the recording mixer reads. Data becomes
// visible to the reader only at Unlock, whole regions at a time, and never while the reader
// holds the front block.
//
// Threads: writers call Lock/Unlock from a player's fill pass; the reader brackets its pass with
// LockFront/UnlockFront on the recorder's thread. The copy in Unlock and the reader's pass take
// the one lock; Lock itself never blocks.

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/formats/WaveFormats.h"
#include "platform/com/Result.h"

namespace tornel::engine {

inline constexpr com::HRESULT DSERR_BADFORMAT = com::MakeFailure(0x88780064u);
inline constexpr std::uint32_t DSBLOCK_ENTIREBUFFER = 0x2;

class IBufferMemory
{
public:
    virtual ~IBufferMemory() = default;
    virtual std::uint32_t GetSize() const = 0;
    virtual std::uint32_t GetFlags() const = 0;
    // Borrowed; none before a successful SetFormat.
    virtual const WAVEFORMATEX* GetFormat() const = 0;
    virtual com::HRESULT SetFormat(const WAVEFORMATEX* format) = 0;
    virtual std::uint32_t GetSampleRate() const = 0;
    virtual std::uint16_t GetBlockAlign() const = 0;
    virtual com::HRESULT Lock(std::uint32_t offset, std::uint32_t length, std::uint32_t lockFlags, void** ptr1,
                              std::uint32_t* len1, void** ptr2, std::uint32_t* len2) = 0;
    virtual com::HRESULT Unlock(void* ptr1, std::uint32_t len1, void* ptr2, std::uint32_t len2) = 0;
    // The front block with the lock held; pair every call with UnlockFront.
    virtual const std::uint8_t* LockFront() = 0;
    virtual void UnlockFront() = 0;
};

class TBufferMemory final : public IBufferMemory
{
public:
    TBufferMemory(std::uint32_t size, std::uint32_t flags);

    std::uint32_t GetSize() const override { return m_size; }
    std::uint32_t GetFlags() const override { return m_flags; }
    const WAVEFORMATEX* GetFormat() const override { return m_format.get(); }
    // Accepts plain PCM only (DSERR_BADFORMAT otherwise) and recomputes the block alignment.
    com::HRESULT SetFormat(const WAVEFORMATEX* format) override;
    std::uint32_t GetSampleRate() const override { return m_format ? m_format->nSamplesPerSec : 0; }
    std::uint16_t GetBlockAlign() const override { return m_format ? m_format->nBlockAlign : 0; }
    // A request longer than the buffer, or starting beyond it, answers E_INVALIDARG.
    com::HRESULT Lock(std::uint32_t offset, std::uint32_t length, std::uint32_t lockFlags, void** ptr1,
                      std::uint32_t* len1, void** ptr2, std::uint32_t* len2) override;
    com::HRESULT Unlock(void* ptr1, std::uint32_t len1, void* ptr2, std::uint32_t len2) override;
    const std::uint8_t* LockFront() override;
    void UnlockFront() override;

private:
    std::mutex m_lock;
    std::uint32_t m_flags;
    std::uint32_t m_size;
    std::vector<std::uint8_t> m_front;
    std::vector<std::uint8_t> m_back;
    TFormat m_format;
};

} // namespace tornel::engine
