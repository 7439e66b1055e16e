#pragma once
// The drawing surface handed to painters (paint box elements): the GUI layer implements it over
// its own painter, so objects that draw stay free of any GUI library.

#include <cstdint>

namespace tornel::foundation {

struct TRect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// 0x00BBGGRR, as colours are written in skin files.
using TColor = std::uint32_t;
inline constexpr TColor kColorBlack = 0x000000;
inline constexpr TColor kColorRed = 0x0000FF;
inline constexpr TColor kColorBlue = 0xFF0000;

class ICanvas
{
public:
    virtual void FillRect(const TRect& area, TColor color) = 0;
    virtual void Line(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, TColor color) = 0;

protected:
    ~ICanvas() = default;
};

} // namespace tornel::foundation
