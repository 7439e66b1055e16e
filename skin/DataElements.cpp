/*
 * Implements the child checks and attribute loading of the skin's data elements. Sections accept
 * only their listed tags, compared without case, and leaves reject every child; each failure
 * throws ESkinError with the message given to the constructor. Image tags fill a shared image that
 * is already registered, and String and Mapping tags store text under the ID of the enclosing
 * Language.
 */
#include "skin/DataElements.h"

#include "skin/GlyphList.h"
#include "skin/LanguageText.h"
#include "skin/SkinError.h"

namespace tornel::skin {

void TSectionElement::CheckChild(const QString& tag)
{
    if (!m_accepted.contains(tag, Qt::CaseInsensitive)) throw ESkinError(m_message);
}

void TLeafElement::CheckChild(const QString&)
{
    throw ESkinError(m_message);
}

void TImageElement::LoadAttributes(const ISkinAttributes& attrs)
{
    const QString name = Required(attrs, "Name", "Name required");
    const QString file = Required(attrs, "Image", "Image required");
    // The name must already be in the glyph list, or the tag fails; an Image tag creates no image
    // of its own.
    TGlyphImage* image = GlyphList().Lookup(name.toStdString());
    if (!image) throw ESkinError("Image \"" + name.toStdString() + "\" not found");
    const QImage bitmap = attrs.ReadImage(file);
    // The file name is cut to 64 characters in the message.
    if (bitmap.isNull()) throw ESkinError("Cannot read the image \"" + file.left(64).toStdString() + "\"");
    image->Assign(bitmap);
}

void TLanguageElement::LoadAttributes(const ISkinAttributes& attrs)
{
    m_language = Required(attrs, "ID", "ID required");
}

void TStringElement::LoadAttributes(const ISkinAttributes& attrs)
{
    const std::string id = Required(attrs, "ID", "ID required").toStdString();
    const std::string text = attrs.GetAttribute(QStringLiteral("String")).value_or(QString()).toStdString();
    // A String or Mapping outside a Language element is stored with an empty language name.
    const auto* language = dynamic_cast<const TLanguageElement*>(Parent());
    const std::string languageName = language ? language->Language().toStdString() : std::string();
    if (attrs.GetName().compare(QLatin1String("Mapping"), Qt::CaseInsensitive) == 0) {
        // Only mappings are checked here: a false result from AddSkinMapping, meaning the same ID
        // given twice in that language, throws, while a String goes to AddSkinString without a
        // check in this method.
        if (!AddSkinMapping(languageName, id, text)) throw ESkinError("Mapping \"" + id + "\" given twice");
    } else {
        AddSkinString(languageName, id, text);
    }
}

} // namespace tornel::skin
