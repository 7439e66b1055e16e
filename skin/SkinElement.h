#pragma once
// The run-time counterpart of one skin tag and the generic load of an element tree. Loading an
// element reads its attributes, then each child in document order; a child that fails is dropped
// with its subtree (its slot stays empty) and its siblings load. GUI thread only.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "skin/ElementManager.h"

namespace tornel::foundation {
class ILinkElement;
}
#include "skin/SkinAttributes.h"

namespace tornel::skin {

// What one load shares: the registry and the messages of dropped elements (for skin authors;
// the user sees none of them).
struct TLoadContext
{
    const TElementManager* manager = nullptr;
    std::vector<std::string> messages;
    void Report(const std::string& message);
};

class TSkinElement
{
public:
    TSkinElement(TSkinElement* parent, TLoadContext& context) : m_parent(parent), m_context(context) {}
    virtual ~TSkinElement() = default;
    TSkinElement(const TSkinElement&) = delete;
    TSkinElement& operator=(const TSkinElement&) = delete;

    // Loads this element and its subtree.
    void Load(const ISkinAttributes& attrs);
    virtual void Activate() {}

    const QString& Tag() const { return m_tag; }
    const QString& Id() const { return m_id; }
    TElementCategory Category() const { return m_category; }
    TSkinElement* Parent() const { return m_parent; }
    bool IsLoaded() const { return m_loaded; }
    // One slot per XML child; null where the child failed to load.
    const std::vector<std::unique_ptr<TSkinElement>>& Children() const { return m_children; }
    // The control children's controls go into; null when this element holds none.
    virtual QWidget* Container() const { return nullptr; }
    // The element's control, if it has one.
    virtual QWidget* Control() const { return nullptr; }
    // The first element in this subtree (depth first, document order) whose ID is id.
    TSkinElement* FindById(const QString& id);
    // The element's side of linking to application objects; null for elements that bind nothing
    // (images, strings, hooks), which linking skips.
    virtual foundation::ILinkElement* LinkInterface() { return nullptr; }

protected:
    virtual void LoadAttributes(const ISkinAttributes& attrs) { (void)attrs; }
    // Raises ESkinError when this element does not take a child of that tag.
    virtual void CheckChild(const QString& tag);
    virtual void ChildAdded(const QString& tag, TSkinElement* child) { (void)tag, (void)child; }
    virtual void Loaded() {}
    TLoadContext& Context() const { return m_context; }
    // A required attribute; raises ESkinError with message when it is missing or empty.
    static QString Required(const ISkinAttributes& attrs, const char* name, const char* message);

private:
    TSkinElement* m_parent;
    TLoadContext& m_context;
    QString m_tag;
    QString m_id;
    TElementCategory m_category = TElementCategory::Data;
    std::vector<std::unique_ptr<TSkinElement>> m_children;
    bool m_loaded = false;
};

} // namespace tornel::skin
