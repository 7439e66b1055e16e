#pragma once
// What the LED word needs to know of a HID report descriptor: the length of the longest output
// report (counting the report-ID byte, as a report buffer holds it) and whether an output item
// carries usages of the LED page.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tornel::platform::input {

inline constexpr std::uint16_t kLedUsagePage = 0x08;

struct TOutputCaps
{
    std::size_t reportBytes = 0; // 0: the device has no output report
    bool ledUsages = false;
};

// Never reads past the descriptor; a truncated item ends the walk.
TOutputCaps ParseOutputCaps(const std::vector<std::uint8_t>& descriptor);

} // namespace tornel::platform::input
