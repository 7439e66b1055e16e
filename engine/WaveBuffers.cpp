/*
 * Allocates and frees wave headers together with their zeroed data blocks, always as a pair.
 */
#include "engine/WaveBuffers.h"

#include <new>

namespace tornel::engine {

WAVEHDR* NewWaveHeader(std::uint32_t bytes)
{
    auto* header = new WAVEHDR{};
    // If the block's allocation throws, the header is freed before the exception is rethrown.
    try {
        header->lpData = new std::uint8_t[bytes]{};
    } catch (...) {
        delete header;
        throw;
    }
    header->dwBufferLength = bytes;
    return header;
}

void FreeWaveHeader(WAVEHDR*& header)
{
    if (!header) return;
    delete[] header->lpData;
    delete header;
    header = nullptr;
}

} // namespace tornel::engine
