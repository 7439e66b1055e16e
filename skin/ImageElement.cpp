/*
 * Fills the shared glyph image named by Name with the bitmap read from the skin file given by
 * Image. It throws ESkinError when the name is unknown or the file cannot be read.
 */
#include "skin/ImageElement.h"

#include "skin/GlyphList.h"
#include "skin/SkinError.h"

namespace tornel::skin {

void TImageElement::LoadAttributes(const ISkinAttributes& attrs)
{
    const QString name = Required(attrs, "Name", "Name required");
    const QString file = Required(attrs, "Image", "Image required");
    TGlyphImage* image = GlyphList().Lookup(name.toStdString());
    if (!image) throw ESkinError("Image \"" + name.toStdString() + "\" not found");
    const QImage bitmap = attrs.ReadImage(file);
    // Only the first 64 characters of the file name go into the error message.
    if (bitmap.isNull()) throw ESkinError("Cannot read the image \"" + file.left(64).toStdString() + "\"");
    image->Assign(bitmap);
}

} // namespace tornel::skin
