#pragma once
// The Hook and Rack tags of the Hooks section (any registered tag may stand inside them).
//
// Hook: "View" (the window that moves) docks to "HookView" (its partner), both names of
// application windows; per side of the partner (LeftAlign, TopAlign, RightAlign, BottomAlign)
// the attributes S.Enabled, S.HookDelta, S.Placement, S.BeginAlign.Enabled,
// S.BeginAlign.HookDelta, S.EndAlign.Enabled, S.EndAlign.HookDelta, S.CenterAlign.Enabled;
// "Attachement.Align" (0 left of, 1 above, 2 right of, 3 below) with "Attachement.InAlign"
// (0 left, 1 top, 2 right, 3 bottom edges, 4 horizontal, 5 vertical centres) docks the view when
// the skin loads. Rack: "Views" (names separated by ","), "Left" and "Top" (its origin).
// Releasing the element removes its hook or rack.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "skin/HookManager.h"
#include "skin/SkinElement.h"

namespace tornel::skin {

// The application's top-level window called name (exact), or null.
QWidget* FindApplicationWindow(const QString& name);

class THookElement : public TSkinElement
{
public:
    using TSkinElement::TSkinElement;
    ~THookElement() override;

protected:
    void CheckChild(const QString&) override {}
    void LoadAttributes(const ISkinAttributes& attrs) override;

private:
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_hookView;
};

class TRackElement : public TSkinElement
{
public:
    using TSkinElement::TSkinElement;
    ~TRackElement() override;
    TRackOrganizer* Rack() const { return m_rack.get(); }

protected:
    void CheckChild(const QString&) override {}
    void LoadAttributes(const ISkinAttributes& attrs) override;

private:
    std::unique_ptr<TRackOrganizer> m_rack;
};

} // namespace tornel::skin
