#pragma once
// Wave headers: a block of captured audio and its bookkeeping, as the capture device fills
// them. Made and freed only here.

#include <cstdint>

namespace tornel::engine {

// Flags of a wave header.
enum TWaveHeaderFlags : std::uint32_t
{
    WHDR_DONE = 0x1,
    WHDR_PREPARED = 0x2,
    WHDR_INQUEUE = 0x10
};

struct WAVEHDR
{
    std::uint8_t* lpData;
    std::uint32_t dwBufferLength;
    std::uint32_t dwBytesRecorded;
    std::uintptr_t dwUser;
    std::uint32_t dwFlags;
    std::uint32_t dwLoops;
    WAVEHDR* lpNext;
    std::uintptr_t reserved;
};

// A zeroed header with a zeroed data block of bytes bytes (lpData and dwBufferLength set).
WAVEHDR* NewWaveHeader(std::uint32_t bytes);
// Frees the data block, then the header, and clears the holder; nothing for none.
void FreeWaveHeader(WAVEHDR*& header);

} // namespace tornel::engine
