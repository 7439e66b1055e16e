#pragma once
// A bar filled to a position: frame 0 of the image shows through the filled part, anchored at
// the bar's corner, optionally in steps, vertical or horizontal, from either end.

#include "skin/CustomGlyph.h"

namespace tornel::skin {

class TPercentBar : public TCustomGlyph
{
    Q_OBJECT
    Q_PROPERTY(bool Vertical READ Vertical WRITE SetVertical)
    Q_PROPERTY(bool Inverse READ Inverse WRITE SetInverse)
    Q_PROPERTY(int Steps READ Steps WRITE SetSteps)
    Q_PROPERTY(double PosFrom READ PosFrom WRITE SetPosFrom)
    Q_PROPERTY(double PosTo READ PosTo WRITE SetPosTo)
    Q_PROPERTY(double Position READ Position WRITE SetPosition)
    Q_PROPERTY(int Percent READ Percent WRITE SetPercent)

public:
    explicit TPercentBar(QWidget* parent = nullptr);

    bool Vertical() const { return m_vertical; }
    void SetVertical(bool vertical);
    bool Inverse() const { return m_inverse; }
    void SetInverse(bool inverse);
    int Steps() const { return m_steps; }
    void SetSteps(int steps);
    double PosFrom() const { return m_posFrom; }
    void SetPosFrom(double value);
    double PosTo() const { return m_posTo; }
    void SetPosTo(double value);
    double Position() const { return m_position; }
    void SetPosition(double value);
    int Percent() const;
    void SetPercent(int percent);

    // The filled length in pixels and the filled rectangle.
    int Filled() const;
    QRect FilledRect() const;

protected:
    void ImageChanged() override;
    void PaintContent(QPainter& painter, const QRect& clip) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    double Clamp(double value) const;

    bool m_vertical = false;
    bool m_inverse = false;
    int m_steps = 0;
    double m_posFrom = 0.0;
    double m_posTo = 100.0;
    double m_position = 0.0;
};

} // namespace tornel::skin
