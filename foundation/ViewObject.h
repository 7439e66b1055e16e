#pragma once
// The skin object standing for one view window: commands to show, hide, close, minimise and
// place it, its visibility, and whether it is the active window. It reports "ViewActive" on
// activation changes and "Visible" on show and hide. When the window is destroyed first, the
// object forgets it: getters then answer false and commands do nothing.

#include "foundation/NotifyingObject.h"
#include "foundation/SkinObject.h"
#include "foundation/ViewWindow.h"

namespace tornel::foundation {

class TViewObject : public TInterfaced<TNotifyingObject<>, ISkinObject>, private IViewWindowEvents
{
public:
    explicit TViewObject(IViewWindow* window);
    ~TViewObject() override;

    bool GetChild(const std::string& name, com::TComPtr<ISkinObject>& child) override;
    bool Bind(const std::string& name, com::IUnknown* element) override;

    IViewWindow* Window() const { return m_window; }

private:
    void WindowActivated() override;
    void WindowDeactivated() override;
    void WindowShown() override;
    void WindowHidden() override;
    void WindowDestroyed() override;

    IViewWindow* m_window; // plain reference, cleared when the window goes
};

} // namespace tornel::foundation
