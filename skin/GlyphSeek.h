#pragma once
// The seek bar: a slider whose position, set by program, never fights the user's drag and fires
// no events; a press beside the thumb jumps there, and a drag reports its position on release.

#include "skin/GlyphSlider.h"

namespace tornel::skin {

class TGlyphSeek : public TGlyphSlider
{
    Q_OBJECT
public:
    using TGlyphSlider::TGlyphSlider;

    void SetPosition(double value) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace tornel::skin
