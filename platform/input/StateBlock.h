#pragma once
// The controller's state block: 92 bytes, fifteen 32-bit axes at offsets 0..56 and thirty
// one-byte buttons at offsets 60..89 (pressed when bit 7 is set). Axis i lives at offset 4 * i,
// button j at offset 60 + j. Axis values are 0..255, the jog wheels -128..127.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tornel::platform::input {

inline constexpr std::size_t kStateBytes = 92;
inline constexpr std::int32_t kAxisCount = 15;
inline constexpr std::int32_t kButtonCount = 30;
inline constexpr std::size_t kButtonOffset = 60;
inline constexpr std::uint8_t kButtonDown = 0x80;

using TStateBlock = std::array<std::uint8_t, kStateBytes>;

inline std::int32_t AxisValue(const TStateBlock& block, std::int32_t axis)
{
    std::int32_t v = 0;
    if (axis >= 0 && axis < kAxisCount) std::memcpy(&v, block.data() + 4 * axis, 4);
    return v;
}
inline void SetAxisValue(TStateBlock& block, std::int32_t axis, std::int32_t value)
{
    if (axis >= 0 && axis < kAxisCount) std::memcpy(block.data() + 4 * axis, &value, 4);
}
inline std::uint8_t ButtonByte(const TStateBlock& block, std::int32_t button)
{
    return button >= 0 && button < kButtonCount ? block[kButtonOffset + button] : 0;
}
inline void SetButton(TStateBlock& block, std::int32_t button, bool pressed)
{
    if (button >= 0 && button < kButtonCount) block[kButtonOffset + button] = pressed ? kButtonDown : 0;
}

} // namespace tornel::platform::input
