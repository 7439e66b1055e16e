/*
 * Checks the Theme root tag and its children, and records the View and Message children as views,
 * keeping the Message one separately as well. After loading it activates each child and then
 * applies the current language.
 */
#include "skin/ThemeElement.h"

#include "strings/LanguageText.h"
#include "skin/SkinError.h"

namespace tornel::skin {

TThemeElement::~TThemeElement() = default;

foundation::ILinkElement* TThemeElement::LinkChild(std::size_t index)
{
    const auto& children = Children();
    // A null child or an out-of-range index gives nullptr rather than failing.
    return index < children.size() && children[index] ? children[index]->LinkInterface() : nullptr;
}

TSkinElement* TThemeElement::GetView(int index) const
{
    // Views are indexed in document order, so with View, Message, View the Message is index 1. A
    // negative or too-large index gives nullptr.
    return index >= 0 && index < ViewCount() ? m_views[std::size_t(index)] : nullptr;
}

void TThemeElement::LoadAttributes(const ISkinAttributes& attrs)
{
    if (attrs.GetName().compare(QLatin1String("Theme"), Qt::CaseInsensitive) != 0)
        throw ESkinError("Theme expected");
}

void TThemeElement::CheckChild(const QString& tag)
{
    static const QStringList accepted{"View", "Message", "Template", "Images", "Strings", "Hooks"};
    if (!accepted.contains(tag, Qt::CaseInsensitive)) throw ESkinError("Invalid child in Theme");
    // The flag is set when the tag is checked, so a second Message tag is refused.
    if (tag.compare(QLatin1String("Message"), Qt::CaseInsensitive) == 0) {
        if (m_messageSeen) throw ESkinError("Only one message in Theme");
        m_messageSeen = true;
    }
}

void TThemeElement::ChildAdded(const QString& tag, TSkinElement* child)
{
    if (tag.compare(QLatin1String("Message"), Qt::CaseInsensitive) == 0) m_message = child;
    // A Message child is both m_message and one of the views, so ViewCount counts it.
    if (tag.compare(QLatin1String("View"), Qt::CaseInsensitive) == 0 ||
        tag.compare(QLatin1String("Message"), Qt::CaseInsensitive) == 0)
        m_views.push_back(child);
}

void TThemeElement::Loaded()
{
    // Null children are skipped, and every child is activated before the language is applied.
    for (const auto& child : Children()) {
        if (child) child->Activate();
    }
    ApplyCurrentLanguage();
}

} // namespace tornel::skin
