/*
 * Connects the single application skin object to the GUI host's activation events, and binds its
 * three skin names to calls on the host.
 */
#include "foundation/ApplicationObject.h"

#include "foundation/Bindings.h"
#include "foundation/PropertyNotify.h"

namespace tornel::foundation {

TApplicationObject::~TApplicationObject()
{
    // Unhooks from the host, so the host holds no listener to this object after it is destroyed.
    SetHost(nullptr);
}

TApplicationObject& TApplicationObject::Instance()
{
    // Held by a counted reference until the program ends.
    static const com::TComPtr<TApplicationObject> instance = NewObject<TApplicationObject>();
    return *instance;
}

void TApplicationObject::SetHost(IApplicationHost* host)
{
    // Setting the same host again does nothing. A different host first has the old host's listener
    // cleared.
    if (m_host == host) return;
    if (m_host) m_host->SetEventListener(nullptr);
    m_host = host;
    if (m_host) m_host->SetEventListener(this);
}

bool TApplicationObject::GetChild(const std::string&, com::TComPtr<ISkinObject>& child)
{
    child = nullptr;
    return false;
}

bool TApplicationObject::Bind(const std::string& name, com::IUnknown* element)
{
    if (name == "Close") {
        // Each closure tests m_host when it runs, so bindings made before SetHost, or after
        // unhooking, do nothing.
        BindCommand(element, [this] {
            if (m_host) m_host->CloseMainWindow();
        });
    } else if (name == "Minimize") {
        BindCommand(element, [this] {
            if (m_host) m_host->Minimize();
        });
    } else if (name == "ViewActive") {
        BindVisible(element, [this] { return m_host && m_host->IsActive(); });
    } else {
        return false;
    }
    return true;
}

void TApplicationObject::ApplicationActivated()
{
    // Activation and deactivation both announce the same property; the new value comes from the
    // ViewActive getter.
    NotifyPropertyChanged(Notifier(), "ViewActive");
}
void TApplicationObject::ApplicationDeactivated()
{
    NotifyPropertyChanged(Notifier(), "ViewActive");
}

} // namespace tornel::foundation
