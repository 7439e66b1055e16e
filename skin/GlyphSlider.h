#pragma once
// A slider: a thumb (the state frame) moved along a line or a circle between PosFrom and PosTo.
// The seek bar (TGlyphSeek) shares the geometry and differs in its mouse handling.

#include <functional>

#include "skin/HighLightGlyph.h"

namespace tornel::skin {

class TGlyphSlider : public THighLightGlyph
{
    Q_OBJECT
    Q_PROPERTY(bool Centered READ Centered WRITE SetCentered)
    Q_PROPERTY(int GradFirst READ StateFirst WRITE SetStateFirst)
    Q_PROPERTY(int GradLast READ StateLast WRITE SetStateLast)
    Q_PROPERTY(double PosFrom READ PosFrom WRITE SetPosFrom)
    Q_PROPERTY(double PosTo READ PosTo WRITE SetPosTo)
    Q_PROPERTY(double Position READ Position WRITE SetPosition)
    Q_PROPERTY(int Percent READ Percent WRITE SetPercent)
    Q_PROPERTY(tornel::skin::TSliderStyle Style READ Style WRITE SetStyle)
    Q_PROPERTY(tornel::skin::TLineDirection LineDirection READ LineDirection WRITE SetLineDirection)
    Q_PROPERTY(int LineDisplacement READ LineDisplacement WRITE SetLineDisplacement)
    Q_PROPERTY(int CircleSlideAngle READ CircleSlideAngle WRITE SetCircleSlideAngle)
    Q_PROPERTY(int CircleRadius READ CircleRadius WRITE SetCircleRadius)
    Q_PROPERTY(bool CircleClockwise READ CircleClockwise WRITE SetCircleClockwise)
    Q_PROPERTY(QString FontName MEMBER m_fontName)
    Q_PROPERTY(int FontColor MEMBER m_fontColor)
    Q_PROPERTY(int FontBackgroundColor MEMBER m_fontBackgroundColor)
    Q_PROPERTY(bool ShowPercent MEMBER m_showPercent)
    Q_PROPERTY(bool ShowPosition MEMBER m_showPosition)
    Q_PROPERTY(bool ShowRange MEMBER m_showRange)
    Q_PROPERTY(int RangeValue READ RangeValue WRITE SetRangeValue)

public:
    explicit TGlyphSlider(QWidget* parent = nullptr);

    bool Centered() const { return false; }
    void SetCentered(bool centered);
    double PosFrom() const { return m_posFrom; }
    void SetPosFrom(double value);
    double PosTo() const { return m_posTo; }
    void SetPosTo(double value);
    double Position() const { return m_position; }
    virtual void SetPosition(double value);
    int Percent() const;
    void SetPercent(int percent);
    TSliderStyle Style() const { return m_style; }
    void SetStyle(TSliderStyle style);
    TLineDirection LineDirection() const { return m_direction; }
    void SetLineDirection(TLineDirection direction);
    int LineDisplacement() const { return m_displacement; }
    void SetLineDisplacement(int displacement);
    int CircleSlideAngle() const { return m_angleDegrees; }
    void SetCircleSlideAngle(int degrees);
    int CircleRadius() const { return m_radius; }
    void SetCircleRadius(int radius);
    // A knob: PosFrom at the lower left and the position rising clockwise, as on a mixer. Off,
    // the circle runs the other way (PosFrom at the lower right).
    bool CircleClockwise() const { return m_clockwise; }
    void SetCircleClockwise(bool clockwise);
    int RangeValue() const { return m_rangeValue; }
    void SetRangeValue(int value);

    bool IsVertical() const { return width() < height(); }
    // The track: the client area inset by half a frame.
    QRect Track() const;
    QPoint ThumbPoint() const { return PointOf(m_position); }
    QRect ThumbRect() const;
    // The thumb centre for a position, and the (clamped) position for a point.
    QPoint PointOf(double position) const;
    double PositionAt(const QPoint& point) const;
    bool Dragging() const { return m_dragging; }

    bool HitTest(int x, int y) const override;
    bool IsOpaque() const override { return false; }

    std::function<void(double& position)> OnChange;
    std::function<void()> OnBeginChange;
    std::function<void()> OnEndChange;
    std::function<void()> OnRightClick;

protected:
    void ImageChanged() override;
    void PaintContent(QPainter& painter, const QRect& clip) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    // Stores a position (clamped), repaints the old and new thumb and updates the state frame.
    void MoveThumb(double position);
    double Clamp(double position) const;
    void UpdateGrade();
    void FireChange();
    double m_position = 50.0;
    bool m_dragging = false;
    QPoint m_dragOffset;

private:
    double AngleOf(double position) const;
    double CircleAngleAt(const QPoint& point) const;
    bool IsKnob() const { return m_style == TSliderStyle::ssCircle; }
    bool InsideKnob(const QPoint& point) const;
    // A change made in one step (wheel, double-click): begun, moved and ended.
    void StepTo(double position);

    double m_posFrom = 0.0;
    double m_posTo = 100.0;
    TSliderStyle m_style = TSliderStyle::ssLine;
    TLineDirection m_direction = TLineDirection::dirNoDiagonal;
    int m_displacement = 0;
    int m_angleDegrees = 350;
    int m_radius = 20;
    bool m_clockwise = false;
    // A knob turns by vertical drag from wherever it was grabbed.
    bool m_knobDrag = false;
    int m_knobDragY = 0;
    double m_knobDragFrom = 0;
    QString m_fontName;
    int m_fontColor = kClBlack;
    int m_fontBackgroundColor = kClWhite;
    bool m_showPercent = false;
    bool m_showPosition = false;
    bool m_showRange = false;
    int m_rangeValue = 0;
};

} // namespace tornel::skin
