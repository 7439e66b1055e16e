/*
 * Exposes one view window to the skin as named commands and states. It registers as the window's
 * event listener for its lifetime. It turns the window's show, hide and activation events into
 * property notifications under the binding names, so bound elements refresh. Once the window
 * reports its destruction, the pointer is nulled, and every closure and the destructor then leave
 * it untouched.
 */
#include "foundation/ViewObject.h"

#include "foundation/Bindings.h"
#include "foundation/PropertyNotify.h"

namespace tornel::foundation {

TViewObject::TViewObject(IViewWindow* window) : m_window(window)
{
    if (m_window) m_window->SetEventListener(this);
}

TViewObject::~TViewObject()
{
    if (m_window) m_window->SetEventListener(nullptr);
}

bool TViewObject::GetChild(const std::string&, com::TComPtr<ISkinObject>& child)
{
    // Views answer no sub-objects.
    child = nullptr;
    return false;
}

bool TViewObject::Bind(const std::string& name, com::IUnknown* element)
{
    if (name == "Show") {
        BindCommand(element, [this] {
            if (m_window) m_window->Show();
        });
    } else if (name == "Hide") {
        BindCommand(element, [this] {
            if (m_window) m_window->Hide();
        });
    } else if (name == "Visible") {
        // Visible gets both a state and a toggle command on the same element.
        BindSwitch(element, [this] { return m_window && m_window->IsVisible(); });
        BindCommand(element, [this] {
            if (!m_window) return;
            if (m_window->IsVisible())
                m_window->Hide();
            else
                m_window->Show();
        });
    } else if (name == "Close") {
        BindCommand(element, [this] {
            if (m_window) m_window->Close();
        });
    } else if (name == "Minimize") {
        BindCommand(element, [this] {
            if (m_window) m_window->Minimize();
        });
    } else if (name == "FitToScreen") {
        BindCommand(element, [this] {
            // Fitting only moves the window to 0, 0.
            if (m_window) m_window->MoveTo(0, 0);
        });
    } else if (name == "ViewActive") {
        BindVisible(element, [this] { return m_window && m_window->IsActive(); });
    } else {
        return false;
    }
    return true;
}

void TViewObject::WindowActivated()
{
    // The notified name matches the ViewActive binding, so its visibility is asked again.
    NotifyPropertyChanged(Notifier(), "ViewActive");
}
void TViewObject::WindowDeactivated()
{
    NotifyPropertyChanged(Notifier(), "ViewActive");
}
void TViewObject::WindowShown()
{
    NotifyPropertyChanged(Notifier(), "Visible");
}
void TViewObject::WindowHidden()
{
    NotifyPropertyChanged(Notifier(), "Visible");
}
void TViewObject::WindowDestroyed()
{
    // Nulled so the destructor and later commands do not call the destroyed window.
    m_window = nullptr;
}

} // namespace tornel::foundation
