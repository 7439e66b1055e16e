/*
 * Holds the shape settings as QObject trees so the property loader can set them by dotted names.
 * TShapeData owns one TPenData and one TBrushData as QObject children and publishes them as
 * read-only pointer properties, which the loader descends into rather than writes.
 */
#pragma once
// The shape a glyph button may draw over its picture (Shape.Visible, Shape.Shape, Shape.Margin,
// Shape.Pen.Color, Shape.Pen.Width, Shape.Brush.Color, Shape.Brush.Style).

#include <QObject>

#include "skin/GlyphTypes.h"

namespace tornel::skin {

class TPenData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Color MEMBER m_color)
    Q_PROPERTY(int Width READ Width WRITE SetWidth)
public:
    using QObject::QObject;
    int Color() const { return m_color; }
    int Width() const { return m_width; }
    // Clamps to 0..100, so -3 becomes 0 and 250 becomes 100.
    void SetWidth(int width) { m_width = width < 0 ? 0 : (width > 100 ? 100 : width); }

private:
    // Colours are held as plain ints, so the loader parses them with ParseSkinInteger and
    // hexadecimal forms are accepted.
    int m_color = kClBlack;
    int m_width = 1;
};

class TBrushData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Color MEMBER m_color)
    Q_PROPERTY(tornel::skin::TBrushStyle Style MEMBER m_style)
public:
    using QObject::QObject;
    int Color() const { return m_color; }
    TBrushStyle Style() const { return m_style; }

private:
    int m_color = kClWhite;
    // With the default clear style only the outline is meant to show until a skin sets
    // Brush.Style.
    TBrushStyle m_style = TBrushStyle::bsClear;
};

class TShapeData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Visible MEMBER m_visible)
    Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
    Q_PROPERTY(tornel::skin::TShapeType Shape MEMBER m_shape)
    Q_PROPERTY(tornel::skin::TPenData* Pen READ Pen)
    Q_PROPERTY(tornel::skin::TBrushData* Brush READ Brush)
public:
    // Pen and brush are created here with this object as their parent, so they are deleted
    // together with the shape data.
    explicit TShapeData(QObject* parent)
        : QObject(parent), m_pen(new TPenData(this)), m_brush(new TBrushData(this))
    {}
    bool Visible() const { return m_visible; }
    int Margin() const { return m_margin; }
    // Clamps to 0..65535, so a negative margin reads as 0.
    void SetMargin(int margin) { m_margin = margin < 0 ? 0 : (margin > 65535 ? 65535 : margin); }
    TShapeType Shape() const { return m_shape; }
    TPenData* Pen() const { return m_pen; }
    TBrushData* Brush() const { return m_brush; }

private:
    bool m_visible = false;
    int m_margin = 0;
    TShapeType m_shape = TShapeType::stRectangle;
    TPenData* m_pen;
    TBrushData* m_brush;
};

} // namespace tornel::skin
