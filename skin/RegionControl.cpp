/*
 * Shapes a holder widget to its state glyph's picture. Adopt reparents the glyph, sizes the holder
 * to it and hooks the glyph's image change, so UpdateRegion recomputes the mask each time the
 * picture changes.
 */
#include "skin/RegionControl.h"

#include "skin/StateGlyph.h"

namespace tornel::skin {

QRegion OpaqueRegion(const QImage& image, QSize size)
{
    QRegion region;
    if (image.isNull()) return region;
    const int width = std::min(size.width(), image.width());
    const int height = std::min(size.height(), image.height());
    // Only the colour bits are compared and alpha is ignored. A row K K A A K, where K is the key
    // colour, yields one run at x 2, width 2.
    const QRgb key = image.pixel(0, 0) & 0xFFFFFF;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            while (x < width && (image.pixel(x, y) & 0xFFFFFF) == key)
                ++x;
            const int start = x;
            while (x < width && (image.pixel(x, y) & 0xFFFFFF) != key)
                ++x;
            if (x > start) region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

TRegionControl::TRegionControl(QWidget* parent) : QWidget(parent) {}

void TRegionControl::Adopt(QWidget* control)
{
    auto* glyph = qobject_cast<TStateGlyph*>(control);
    if (!glyph) {
        control->setParent(parentWidget());
        return;
    }
    m_glyph = glyph;
    const QPoint position = glyph->pos();
    glyph->setParent(this);
    if (position.x() != 0 && position.y() != 0) {
        move(position);
        glyph->move(0, 0);
    }
    resize(glyph->size());
    // The glyph's previous image handler runs first, then the region follows the picture.
    auto previous = glyph->OnImageChange;
    glyph->OnImageChange = [this, previous] {
        if (previous) previous();
        UpdateRegion();
    };
    glyph->show();
    UpdateRegion();
}

void TRegionControl::UpdateRegion()
{
    if (!m_glyph) return;
    // The holder is resized again because a new picture may change the glyph's size.
    resize(m_glyph->size());
    const QImage image = m_glyph->Glyph();
    m_region = OpaqueRegion(image, size());
    // An empty region (no picture, or every pixel in the key colour) removes the mask, leaving the
    // whole control shown.
    if (m_region.isEmpty())
        clearMask();
    else
        setMask(m_region);
}

} // namespace tornel::skin
