#pragma once
// The skin object standing for the application (registered as "Application" by the skin
// viewer): "Close" ends the program, "Minimize" minimises it, "ViewActive" is true while the
// application is active. One instance, created on first request, released at program end. The
// GUI layer connects its application with SetHost (and disconnects it before it goes).

#include "foundation/NotifyingObject.h"
#include "foundation/SkinObject.h"
#include "foundation/ViewWindow.h"

namespace tornel::foundation {

class TApplicationObject : public TInterfaced<TNotifyingObject<>, ISkinObject>, private IApplicationEvents
{
public:
    TApplicationObject() = default;
    ~TApplicationObject() override;

    // The single instance.
    static TApplicationObject& Instance();

    // Hooks the application's activation events (null unhooks).
    void SetHost(IApplicationHost* host);
    IApplicationHost* Host() const { return m_host; }

    bool GetChild(const std::string& name, com::TComPtr<ISkinObject>& child) override;
    bool Bind(const std::string& name, com::IUnknown* element) override;

private:
    void ApplicationActivated() override;
    void ApplicationDeactivated() override;

    IApplicationHost* m_host = nullptr;
};

} // namespace tornel::foundation
