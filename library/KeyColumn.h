#pragma once
// How the songs' Key column holds a key: its place round the wheel, 1 to 24 (1A, 1B, 2A, 2B ...
// 12B), so sorting the column sorts the songs as DJs order keys; 0 or empty for no key. The
// strength beside it is a whole percent. And the notation the grid writes keys in, chosen in
// SETUP.

#include <atomic>
#include <cmath>
#include <cstdint>

#include "engine/KeyAnalysis.h"

namespace tornel::library {

inline std::int64_t KeyToColumn(int key)
{
    return key >= 0 && key < 24 ? engine::KeySortOrder(key) + 1 : 0;
}

inline int KeyFromColumn(std::int64_t value)
{
    if (value < 1 || value > 24) return engine::kNoKey;
    for (int key = 0; key < 24; ++key)
        if (engine::KeySortOrder(key) + 1 == value) return key;
    return engine::kNoKey;
}

inline std::int64_t StrengthToColumn(double strength)
{
    return std::llround(std::fmax(0.0, std::fmin(1.0, strength)) * 100.0);
}

// The notation of the grid's Key column (any thread; the grid reads it when it draws).
void SetKeyNotation(engine::EKeyNotation notation);
engine::EKeyNotation KeyNotation();

} // namespace tornel::library
