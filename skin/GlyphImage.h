#pragma once
// One shared image of the skin: a bitmap with a count of the glyph items that name it and a
// notification fired (argument 0) whenever its content changes. GUI thread only.

#include <QImage>
#include <QPixmap>

#include "foundation/Notification.h"

namespace tornel::skin {

class TGlyphImage
{
public:
    TGlyphImage() : m_changed(this) {}
    TGlyphImage(const TGlyphImage&) = delete;
    TGlyphImage& operator=(const TGlyphImage&) = delete;

    const QImage& Image() const { return m_image; }
    bool IsEmpty() const { return m_image.width() <= 0 || m_image.height() <= 0; }
    // Replaces the content (a null image empties it) and notifies.
    void Assign(const QImage& image);
    // Notifies without changing the content.
    void Touch() { m_changed.Fire(0); }

    // The colour left out when the image is drawn transparently: the top-left pixel, as an
    // opaque RGB value; none for an empty image.
    QRgb TransparentColor() const;
    // The image as an opaque pixmap, and the same pixmap masked by the transparent colour
    // (built on first use after each change).
    const QPixmap& Opaque() const;
    const QPixmap& Masked() const;

    foundation::TNotification& Changed() { return m_changed; }
    std::int32_t& RefCount() { return m_refCount; }

private:
    QImage m_image;
    mutable QPixmap m_opaque;
    mutable QPixmap m_masked;
    mutable bool m_opaqueValid = false;
    mutable bool m_maskedValid = false;
    std::int32_t m_refCount = 0;
    foundation::TNotification m_changed;
};

} // namespace tornel::skin
