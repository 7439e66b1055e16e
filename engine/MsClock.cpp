/*
 * Returns milliseconds from an installed source if there is one, otherwise the steady clock's
 * count cut to its low 32 bits, which is why readings wrap.
 */
#include "engine/MsClock.h"

#include <atomic>
#include <chrono>

namespace tornel::engine {

namespace {
std::atomic<TClockSource> g_source{nullptr};
}

std::uint32_t ClockMs()
{
    // The acquire load pairs with SetClockSource's release store.
    if (TClockSource source = g_source.load(std::memory_order_acquire)) return source();
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void SetClockSource(TClockSource source) { g_source.store(source, std::memory_order_release); }

} // namespace tornel::engine
