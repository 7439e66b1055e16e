/*
 * Carries out the generic element load. Load records tag, category and ID, lets the subclass read
 * its attributes, then builds each child from the registry, checks that the child is allowed,
 * loads it recursively and passes it to ChildAdded before Loaded runs. A failure inside one child
 * is caught there and recorded through TLoadContext::Report.
 */
#include "skin/SkinElement.h"

#include <QDebug>

#include "skin/SkinError.h"

namespace tornel::skin {

void TLoadContext::Report(const std::string& message)
{
    messages.push_back(message);
    qWarning("Skin: %s", message.c_str());
}

QString TSkinElement::Required(const ISkinAttributes& attrs, const char* name, const char* message)
{
    const auto value = attrs.GetAttribute(QString::fromLatin1(name));
    if (!value || value->isEmpty()) throw ESkinError(message);
    return *value;
}

void TSkinElement::CheckChild(const QString& tag)
{
    (void)tag;
    throw ESkinError("Element " + m_tag.toStdString() + " doesn't support children.");
}

void TSkinElement::Load(const ISkinAttributes& attrs)
{
    m_tag = attrs.GetName();
    m_category = m_context.manager->Category(m_tag);
    m_id = attrs.GetAttribute(QStringLiteral("ID")).value_or(QString());
    LoadAttributes(attrs);

    const int count = attrs.ChildCount();
    for (int i = 0; i < count; ++i) {
        // The slot is added before the attempt, so a dropped child leaves a null entry and the
        // indices of Children() match the XML child indices.
        m_children.emplace_back();
        try {
            const auto childAttrs = attrs.GetChild(i);
            if (!childAttrs) continue;
            const QString tag = childAttrs->GetName();
            const TElementClass* entry = m_context.manager->Find(tag);
            if (!entry || !entry->createElement) throw ESkinError("Class not registered");
            CheckChild(entry->tag);
            auto child = entry->createElement(this, m_context);
            child->Load(*childAttrs);
            ChildAdded(entry->tag, child.get());
            m_children.back() = std::move(child);
        } catch (const std::exception& error) {
            // The child's attributes are fetched again because the copy made in the try block is
            // gone; a null one is named "?".
            const auto childAttrs = attrs.GetChild(i);
            m_context.Report("<" + (childAttrs ? childAttrs->GetName().toStdString() : std::string("?")) +
                             "> dropped: " + error.what());
        }
    }
    Loaded();
    m_loaded = true;
}

TSkinElement* TSkinElement::FindById(const QString& id)
{
    // This element is checked before its children, so a match here wins over any descendant with
    // the same ID.
    if (m_id == id) return this;
    for (const auto& child : m_children) {
        if (!child) continue;
        if (TSkinElement* found = child->FindById(id)) return found;
    }
    return nullptr;
}

} // namespace tornel::skin
