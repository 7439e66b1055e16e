#pragma once
// One 32-bit entry per column of the level trace: the low 16 bits of the absolute value are the
// upper level, the high 16 bits the lower level; a negative entry marks a beat in that column.

#include <cstdint>
#include <vector>

namespace tornel::engine {

using TEKGArray = std::vector<std::int32_t>;

inline std::int32_t EKGUpper(std::int32_t entry) { return static_cast<std::int32_t>((entry < 0 ? -static_cast<std::int64_t>(entry) : entry) & 0xFFFF); }
inline std::int32_t EKGLower(std::int32_t entry) { return static_cast<std::int32_t>(((entry < 0 ? -static_cast<std::int64_t>(entry) : entry) >> 16) & 0xFFFF); }

} // namespace tornel::engine
