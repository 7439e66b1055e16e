#pragma once
// Numeric helpers: range mapping, clamping, quantising. A degenerate range maps to 0.

#include <cstdint>

namespace tornel::foundation {

// c + (d - c) * (x - a) div (b - a); the product wraps in 32 bits; 0 when a = b.
std::int32_t MapIntRange(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t x);
// lo + (hi - lo) * (x - a) / (b - a); 0 when a = b.
double MapIntToFloat(std::int32_t a, std::int32_t b, std::int32_t x, double lo, double hi);
// a + round((x - lo) * (b - a) / (hi - lo)); 0 when hi = lo. Rounds half to even.
std::int32_t MapFloatToInt(std::int32_t a, std::int32_t b, double x, double lo, double hi);
// lo2 + (x - lo1) * (hi2 - lo2) / (hi1 - lo1); 0 when hi1 = lo1.
double MapFloatRange(double x, double lo1, double hi1, double lo2, double hi2);

// min(max(x, lo), hi): hi wins when lo > hi.
double ClampFloat(double x, double lo, double hi);
std::int32_t ClampInt(std::int32_t x, std::int32_t lo, std::int32_t hi);

enum class TQuantizeMode : int
{
    TowardBase = 0,
    AwayFromBase = 1,
    Ceiling = 2,
    Floor = 3,
    Nearest = 4
};
enum class TQuantizeSign : int
{
    Any = 0,
    NotNegative = 1, // count >= 0
    NotPositive = 2  // count <= 0
};

struct TQuantized
{
    double value = 0; // base + step * count
    std::int64_t count = 0;
    double remainder = 0; // input - value
};
// Steps of size step from base to value, rounded by mode. A step of 0 (or a result that is not
// a number) gives count 0.
TQuantized Quantize(int mode, int signRule, double base, double step, double value);

int SignOf(double x);
double TruncTowardZero(double x);

} // namespace tornel::foundation
