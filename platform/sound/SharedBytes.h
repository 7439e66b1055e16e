#pragma once
// Copies in and out of a buffer's ring that the mixer may read at the same moment. A jump
// rewrites the frames just ahead of what the output has taken, and the mixing callback may be
// reading some of them while it does (it plays those few frames old or new, which the jump's
// crossfade makes alike). Every byte goes through a relaxed atomic access, so the two threads
// share the memory without a data race; on the machines we build for these are plain moves.

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tornel::platform::sound {

inline void CopyToShared(std::uint8_t* destination, const std::uint8_t* source, std::size_t bytes) noexcept
{
    for (std::size_t i = 0; i < bytes; ++i)
        std::atomic_ref<std::uint8_t>(destination[i]).store(source[i], std::memory_order_relaxed);
}

inline void FillShared(std::uint8_t* destination, std::uint8_t value, std::size_t bytes) noexcept
{
    for (std::size_t i = 0; i < bytes; ++i)
        std::atomic_ref<std::uint8_t>(destination[i]).store(value, std::memory_order_relaxed);
}

inline void CopyFromShared(void* destination, const std::uint8_t* source, std::size_t bytes) noexcept
{
    auto* d = static_cast<std::uint8_t*>(destination);
    for (std::size_t i = 0; i < bytes; ++i)
        d[i] = std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(source[i])).load(std::memory_order_relaxed);
}

} // namespace tornel::platform::sound
