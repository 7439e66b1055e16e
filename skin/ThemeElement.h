#pragma once
// The root of a skin: the Theme tag. It remembers its views, templates and its one message, and
// once everything is loaded activates its children and applies the current language.

#include <vector>

#include "foundation/ElementLinker.h"
#include "skin/SkinElement.h"

namespace tornel::skin {

class TThemeElement : public TSkinElement, public foundation::ILinkElement
{
public:
    explicit TThemeElement(TLoadContext& context) : TSkinElement(nullptr, context) {}
    ~TThemeElement() override;

    int ViewCount() const { return int(m_views.size()); }
    TSkinElement* GetView(int index) const;
    TSkinElement* GetMessage() const { return m_message; }

    // Linking: the root shares its context (the skin viewer) with its children.
    foundation::ILinkElement* LinkInterface() override { return this; }
    const std::string& LinkId() const override { return m_linkId; }
    foundation::TElementCategory LinkCategory() const override
    {
        return foundation::TElementCategory::Window;
    }
    com::IUnknown* BindingTarget() override { return nullptr; }
    foundation::IObserver* LinkObserver() override { return nullptr; }
    com::TComPtr<foundation::ISkinObject> LinkedObject() const override { return m_linked; }
    void SetLinkedObject(const com::TComPtr<foundation::ISkinObject>& object) override { m_linked = object; }
    void BoundRefresh(const std::string&, const std::string&) override {}
    void ClearBindings() override {}
    std::size_t LinkChildCount() const override { return Children().size(); }
    foundation::ILinkElement* LinkChild(std::size_t index) override;

protected:
    void LoadAttributes(const ISkinAttributes& attrs) override;
    void CheckChild(const QString& tag) override;
    void ChildAdded(const QString& tag, TSkinElement* child) override;
    void Loaded() override;

private:
    std::vector<TSkinElement*> m_views; // View and Message children, document order
    TSkinElement* m_message = nullptr;
    bool m_messageSeen = false;
    std::string m_linkId;
    com::TComPtr<foundation::ISkinObject> m_linked;
};

} // namespace tornel::skin
