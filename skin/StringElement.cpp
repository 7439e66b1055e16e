/*
 * Loads a String or Mapping tag. It reads the ID and the text, and files them under the language
 * of the enclosing language element, or under an empty language name when the parent is not one.
 */
#include "skin/StringElement.h"

#include "skin/LanguageElement.h"
#include "strings/LanguageText.h"
#include "skin/SkinError.h"

namespace tornel::skin {

void TStringElement::LoadAttributes(const ISkinAttributes& attrs)
{
    const std::string id = Required(attrs, "ID", "ID required").toStdString();
    const std::string text = attrs.GetAttribute(QStringLiteral("String")).value_or(QString()).toStdString();
    const auto* language = dynamic_cast<const TLanguageElement*>(Parent());
    const std::string languageName = language ? language->Language().toStdString() : std::string();
    // When AddSkinMapping returns false, the load aborts with ESkinError. A String tag goes to
    // AddSkinString with no such check.
    if (attrs.GetName().compare(QLatin1String("Mapping"), Qt::CaseInsensitive) == 0) {
        if (!AddSkinMapping(languageName, id, text)) throw ESkinError("Mapping \"" + id + "\" given twice");
    } else {
        AddSkinString(languageName, id, text);
    }
}

} // namespace tornel::skin
