/*
 * Holds one skin bitmap converted to a 32-bit format, plus opaque and colour-keyed pixmaps that
 * are built on first use. Assign throws both pixmaps away and announces the change through the
 * notification.
 */
#include "skin/GlyphImage.h"

#include <QBitmap>

namespace tornel::skin {

void TGlyphImage::Assign(const QImage& image)
{
    // Converting to ARGB32 or RGB32 keeps pixel reads and mask building on one known layout.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        m_image = QImage();
    else
        m_image =
            image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    m_opaqueValid = m_maskedValid = false;
    m_opaque = m_masked = QPixmap();
    m_changed.Fire(0);
}

QRgb TGlyphImage::TransparentColor() const
{
    if (IsEmpty()) return 0;
    // Alpha is forced to full so the key matches the RGB32 copy that Masked compares against.
    return m_image.pixel(0, 0) | 0xFF000000u;
}

const QPixmap& TGlyphImage::Opaque() const
{
    if (!m_opaqueValid) {
        m_opaque = IsEmpty() ? QPixmap() : QPixmap::fromImage(m_image);
        m_opaqueValid = true;
    }
    return m_opaque;
}

const QPixmap& TGlyphImage::Masked() const
{
    if (!m_maskedValid) {
        if (IsEmpty()) {
            m_masked = QPixmap();
        } else {
            // Compare RGB only: a key colour with a different alpha is still the key colour.
            const QImage rgb = m_image.convertToFormat(QImage::Format_RGB32);
            m_masked = QPixmap::fromImage(m_image);
            // MaskInColor makes every pixel equal to the key colour transparent.
            m_masked.setMask(
                QBitmap::fromImage(rgb.createMaskFromColor(TransparentColor(), Qt::MaskInColor)));
        }
        m_maskedValid = true;
    }
    return m_masked;
}

} // namespace tornel::skin
