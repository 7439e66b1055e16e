#pragma once
// The small window interface the view and application objects need. The GUI layer implements it
// over its real windows; this subsystem only sees these calls, so it runs headless in tests.
// GUI thread only.

#include <cstdint>

namespace tornel::foundation {

// Events a window reports to its listener.
class IViewWindowEvents
{
public:
    virtual void WindowActivated() = 0;
    virtual void WindowDeactivated() = 0;
    virtual void WindowShown() = 0;
    virtual void WindowHidden() = 0;
    // The window is being destroyed; it must not be used afterwards.
    virtual void WindowDestroyed() = 0;

protected:
    ~IViewWindowEvents() = default;
};

class IViewWindow
{
public:
    virtual bool IsVisible() const = 0;
    virtual bool IsActive() const = 0; // the active window of the application
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Close() = 0;
    virtual void Minimize() = 0;
    virtual void MoveTo(std::int32_t left, std::int32_t top) = 0;
    // One listener at a time; null unhooks.
    virtual void SetEventListener(IViewWindowEvents* listener) = 0;

protected:
    ~IViewWindow() = default;
};

class IApplicationEvents
{
public:
    virtual void ApplicationActivated() = 0;
    virtual void ApplicationDeactivated() = 0;

protected:
    ~IApplicationEvents() = default;
};

// The running application as the GUI layer sees it.
class IApplicationHost
{
public:
    virtual bool IsActive() const = 0;
    virtual void CloseMainWindow() = 0; // ends the program
    virtual void Minimize() = 0;
    virtual void SetEventListener(IApplicationEvents* listener) = 0;

protected:
    ~IApplicationHost() = default;
};

} // namespace tornel::foundation
