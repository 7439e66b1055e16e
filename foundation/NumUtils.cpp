/*
 * Maps values between integer and floating ranges, clamps, and splits a value into whole steps
 * from a base. Each mapper returns 0 for a degenerate source range rather than dividing by zero.
 * The integer mapper does its arithmetic in unsigned 32-bit so that overflow wraps instead of
 * being undefined. The float-to-int mapper saturates at the int32 limits. Quantize reports the
 * whole step count, the value it lands on, and what is left over.
 */
#include "foundation/NumUtils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tornel::foundation {

std::int32_t MapIntRange(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, std::int32_t x)
{
    // Example: a=0, b=10, c=0, d=100, x=5 gives product 500, divisor 10, result 0+50=50. The
    // division truncates toward zero.
    if (a == b) return 0;
    const auto u = [](std::int32_t v) { return static_cast<std::uint32_t>(v); };
    const auto product = static_cast<std::int32_t>((u(d) - u(c)) * (u(x) - u(a)));
    const auto divisor = static_cast<std::int32_t>(u(b) - u(a));
    // INT_MIN / -1 overflows int32, so the wrapped quotient is used instead, which is the product
    // itself.
    if (divisor == -1 && product == std::numeric_limits<std::int32_t>::min())
        return static_cast<std::int32_t>(u(c) + u(product));
    return static_cast<std::int32_t>(u(c) + u(product / divisor));
}

double MapIntToFloat(std::int32_t a, std::int32_t b, std::int32_t x, double lo, double hi)
{
    if (a == b) return 0;
    // Widening to double first keeps x - a and b - a from overflowing int32.
    return lo + (hi - lo) * (double(x) - a) / (double(b) - a);
}

std::int32_t MapFloatToInt(std::int32_t a, std::int32_t b, double x, double lo, double hi)
{
    if (hi == lo) return 0;
    // Under the default rounding mode nearbyint rounds halves to even. Example: a=0, b=10, lo=0,
    // hi=1, x=0.25 gives 2.5 steps, which rounds to 2.
    const double steps = std::nearbyint((x - lo) * (double(b) - a) / (hi - lo));
    const double result = a + steps;
    // The negated range test also catches NaN. NaN > 0 is false, so NaN ends up at the int32
    // minimum.
    if (!(result >= std::numeric_limits<std::int32_t>::min() &&
          result <= std::numeric_limits<std::int32_t>::max()))
        return result > 0 ? std::numeric_limits<std::int32_t>::max()
                          : std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(result);
}

double MapFloatRange(double x, double lo1, double hi1, double lo2, double hi2)
{
    if (hi1 == lo1) return 0;
    return lo2 + (x - lo1) * (hi2 - lo2) / (hi1 - lo1);
}

double ClampFloat(double x, double lo, double hi)
{
    return std::min(std::max(x, lo), hi);
}
std::int32_t ClampInt(std::int32_t x, std::int32_t lo, std::int32_t hi)
{
    return std::min(std::max(x, lo), hi);
}

TQuantized Quantize(int mode, int signRule, double base, double step, double value)
{
    TQuantized result;
    double steps = 0;
    // With step 0, steps stays 0, so the value is base and the remainder is value - base.
    if (step != 0) {
        const double exact = (value - base) / step;
        switch (mode) {
        // Modes are plain ints: 1 rounds away from base, 2 is ceiling, 3 is floor, 4 is nearest,
        // and anything else truncates toward base. Example: base 0, step 10, value 25 gives exact
        // 2.5; mode 1 gives 3 (value 30, remainder -5), while the default gives 2 (value 20,
        // remainder 5).
        case 1:
            steps = value >= base ? std::ceil(exact) : std::floor(exact);
            break;
        case 2:
            steps = std::ceil(exact);
            break;
        case 3:
            steps = std::floor(exact);
            break;
        case 4:
            steps = std::nearbyint(exact);
            break;
        default:
            steps = value >= base ? std::floor(exact) : std::ceil(exact);
            break;
        }
    }
    // 9e18 lies below 2^63 (about 9.22e18), so the int64 conversion below is always defined.
    constexpr double kLimit = 9.0e18; // inside the 64-bit range
    if (!std::isfinite(steps) || std::fabs(steps) > kLimit) steps = 0;
    result.count = static_cast<std::int64_t>(steps);
    // The sign rule clamps count before value is rebuilt from it. A clamped count therefore gives
    // value = base, and the whole distance lands in remainder.
    if (signRule == 1 && result.count < 0) result.count = 0;
    if (signRule == 2 && result.count > 0) result.count = 0;
    result.value = base + step * static_cast<double>(result.count);
    result.remainder = value - result.value;
    return result;
}

int SignOf(double x)
{
    return x > 0 ? 1 : (x < 0 ? -1 : 0);
}
double TruncTowardZero(double x)
{
    return std::trunc(x);
}

} // namespace tornel::foundation
