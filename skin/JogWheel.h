#pragma once
// A jog wheel: the wheel picture (state frame) with an indicator image that circles it. Position
// counts turns; 0 is twelve o'clock and growing positions turn clockwise.

#include <functional>
#include <memory>

#include "skin/StateGlyph.h"

namespace tornel::skin {

class TJogWheel : public TStateGlyph
{
    Q_OBJECT
    Q_PROPERTY(double Position READ Position WRITE SetPosition)
    Q_PROPERTY(double PosMin READ PosMin WRITE SetPosMin)
    Q_PROPERTY(double PosMax READ PosMax WRITE SetPosMax)
    Q_PROPERTY(int IndicatorRadius READ IndicatorRadius WRITE SetIndicatorRadius)
    Q_PROPERTY(QString IndicatorName READ IndicatorName WRITE SetIndicatorName)
    Q_PROPERTY(QImage IndicatorImage READ IndicatorImage WRITE SetIndicatorImage)

public:
    explicit TJogWheel(QWidget* parent = nullptr);
    ~TJogWheel() override;

    double Position() const { return m_position; }
    void SetPosition(double value);
    double PosMin() const { return m_posMin; }
    void SetPosMin(double value);
    double PosMax() const { return m_posMax; }
    void SetPosMax(double value);
    int IndicatorRadius() const { return m_indicatorRadius; }
    void SetIndicatorRadius(int radius);
    QString IndicatorName() const;
    void SetIndicatorName(const QString& name);
    QImage IndicatorImage() const;
    void SetIndicatorImage(const QImage& image);

    // Where the indicator is drawn for the current position.
    QRect IndicatorRect() const;
    // The angle of a point in turns, clockwise from twelve o'clock, in [0, 1).
    double AngleAt(const QPoint& point) const;
    bool Pressing() const { return m_pressing; }

    std::function<void(double& position)> OnChange;
    std::function<void(double& position)> OnBeforeChange;
    std::function<void()> OnPress;
    std::function<void()> OnRelease;

protected:
    void PaintContent(QPainter& painter, const QRect& clip) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double m_position = 0.0;
    double m_posMin = -2147483647.0;
    double m_posMax = 2147483647.0;
    int m_indicatorRadius = 20;
    std::unique_ptr<TGlyphItem> m_indicator;
    bool m_pressing = false;
    double m_lastAngle = 0.0;
};

} // namespace tornel::skin
