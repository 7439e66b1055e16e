#pragma once
// A window-like holder that gives one state glyph the shape of its picture: clicks and drawing
// outside the picture's non-transparent pixels fall through to what lies behind. The skin loader
// puts a glyph with WithRegion="1" into one.

#include <QPointer>
#include <QRegion>
#include <QWidget>

namespace tornel::skin {

class TStateGlyph;

class TRegionControl : public QWidget
{
    Q_OBJECT
public:
    explicit TRegionControl(QWidget* parent = nullptr);

    // Takes glyph in (moving it to this control's origin when it sat at a non-zero position);
    // any other control goes to this control's parent instead.
    void Adopt(QWidget* control);
    TStateGlyph* Glyph() const { return m_glyph; }
    // The region now applied: the glyph picture's pixels that differ from its transparent colour.
    const QRegion& Region() const { return m_region; }

private:
    void UpdateRegion();

    QPointer<TStateGlyph> m_glyph;
    QRegion m_region;
};

// The region of the pixels of image's top-left part (size) that differ from its top-left pixel,
// as runs of pixels row by row.
QRegion OpaqueRegion(const QImage& image, QSize size);

} // namespace tornel::skin
