/*
 * Declares the enumerations that skin attributes set on glyph controls, and converts the skin
 * files' packed colour integers to and from QColor. Q_NAMESPACE together with each Q_ENUM_NS
 * registers the enumerations with Qt's meta-object system, which is what lets a skin give a value
 * by name as well as by ordinal.
 */
#pragma once
// The enumerations that skin attributes set on glyph controls (by ordinal number or by name),
// and the colour form of skin files.

#include <QColor>
#include <QObject>
#include <cstdint>

namespace tornel::skin {
Q_NAMESPACE

enum class TGlyphArrangementKind : int
{
    gaVertical = 0,
    gaHorizontal = 1
};
Q_ENUM_NS(TGlyphArrangementKind)

enum class THighlightingMode : int
{
    hmMouse = 0,
    hmBlink = 1,
    hmNone = 2
};
Q_ENUM_NS(THighlightingMode)

enum class TButtonLayout : int
{
    blGlyphBack = 0,
    blGlyphLeft,
    blGlyphRight,
    blGlyphTop,
    blGlyphBottom
};
Q_ENUM_NS(TButtonLayout)

enum class TStateRotation : int
{
    srNoRotate = 0,
    srRotateOnPress,
    srRotateOnRelease
};
Q_ENUM_NS(TStateRotation)

enum class TShapeType : int
{
    stRectangle = 0,
    stSquare,
    stRoundRect,
    stRoundSquare,
    stEllipse,
    stCircle
};
Q_ENUM_NS(TShapeType)

enum class TBrushStyle : int
{
    bsSolid = 0,
    bsClear = 1
};
Q_ENUM_NS(TBrushStyle)

enum class TSliderStyle : int
{
    ssLine = 0,
    ssCircle = 1
};
Q_ENUM_NS(TSliderStyle)

enum class TLineDirection : int
{
    dirNoDiagonal = 0,
    dirDiagonal,
    dirInvertedDiagonal
};
Q_ENUM_NS(TLineDirection)

// Colours are 0x00BBGGRR integers; clNone paints nothing.
inline constexpr int kClNone = 0x1FFFFFFF;
inline constexpr int kClWhite = 0xFFFFFF;
inline constexpr int kClBlack = 0x000000;
inline constexpr int kClBtnHighlight = 0xFFFFFF;
inline constexpr int kClBtnShadow = 0x808080;
inline constexpr int kClGray = 0x808080;

// Unpacks 0x00BBGGRR: the low byte is red, the next green, the third blue. Example: 0x00804020
// gives red 0x20, green 0x40, blue 0x80.
inline QColor ToQColor(int color)
{
    const auto c = static_cast<std::uint32_t>(color);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// Packs back into 0x00BBGGRR; alpha is not stored.
inline int FromQColor(const QColor& color)
{
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

} // namespace tornel::skin
