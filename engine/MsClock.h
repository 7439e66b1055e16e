#pragma once
// Clock and timers shared by the engine and the user interface.
//
// ClockMs: a millisecond clock for measuring intervals (only differences of two readings mean
// anything; it wraps after 49 days, so compare with unsigned subtraction).

#include <cstdint>

namespace tornel::engine {

std::uint32_t ClockMs();

// The clock's source, replaceable by tests (none restores the monotonic clock).
using TClockSource = std::uint32_t (*)();
void SetClockSource(TClockSource source);

} // namespace tornel::engine
