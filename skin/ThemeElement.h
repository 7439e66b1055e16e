#pragma once
// The root of a skin: the Theme tag. It remembers its views, templates and its one message, and
// once everything is loaded activates its children and applies the current language.

#include <vector>

#include "skin/SkinElement.h"

namespace tornel::skin {

class TThemeElement : public TSkinElement
{
public:
    explicit TThemeElement(TLoadContext& context) : TSkinElement(nullptr, context) {}

    int ViewCount() const { return int(m_views.size()); }
    TSkinElement* GetView(int index) const;
    TSkinElement* GetMessage() const { return m_message; }

protected:
    void LoadAttributes(const ISkinAttributes& attrs) override;
    void CheckChild(const QString& tag) override;
    void ChildAdded(const QString& tag, TSkinElement* child) override;
    void Loaded() override;

private:
    std::vector<TSkinElement*> m_views; // View and Message children, document order
    TSkinElement* m_message = nullptr;
    bool m_messageSeen = false;
};

} // namespace tornel::skin
