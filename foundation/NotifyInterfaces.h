#pragma once
// The observer mechanism: a notifier (registration side INotifier, sending side INotifySender)
// and its observers. Code 0 is the property channel (property changed, by name); code 1 of the
// user-interface timer is the display tick; other codes belong to the notifier that sends them.
// All of it runs on the GUI thread; nothing here locks.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/ArrayUtils.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

namespace tornel::foundation {

inline constexpr std::int32_t kPropertyCode = 0; // property changed, by name
inline constexpr std::int32_t kTickCode = 1;     // display tick: Data -> int32 milliseconds

struct INotifier;

struct IObserver : com::IUnknown
{
    TORNEL_INTERFACE_ID("{DD228260-B516-11D2-B1C1-00400566F3E8}");
    // Errors raised here reach the caller of NotifyData; the rest of that delivery is skipped.
    virtual void Update(std::int32_t code, INotifier* sender, void* data) = 0;

protected:
    ~IObserver() = default;
};

struct INotifier : com::IUnknown
{
    TORNEL_INTERFACE_ID("{DD228261-B516-11D2-B1C1-00400566F3E8}");
    virtual void Attach(std::int32_t code, IObserver* observer) = 0;
    virtual void AttachCodes(std::span<const std::int32_t> codes, IObserver* observer) = 0;
    virtual void Detach(std::int32_t code, IObserver* observer) = 0;
    virtual void DetachAll(IObserver* observer) = 0;
    virtual void EnableCode(std::int32_t code, IObserver* observer, bool enabled) = 0;
    virtual void EnableObserver(IObserver* observer, bool enabled) = 0;
    // false raises the disable counter, true lowers it; delivery happens only at 0.
    virtual void EnableNotifications(bool enabled) = 0;

protected:
    ~INotifier() = default;
};

struct INotifySender : com::IUnknown
{
    TORNEL_INTERFACE_ID("{6F9AB5CE-592E-4DE3-B2C7-9B25E53CC9BB}");
    virtual bool HasObservers() = 0;
    virtual bool IsObserved(std::int32_t code) = 0;
    virtual void Notify(std::int32_t code) = 0;
    virtual void NotifyData(std::int32_t code, void* data) = 0;
    // A new list of the observers of code that offer iid, in attachment order.
    virtual void Collect(std::int32_t code, const com::GUID& iid, TIntfArray& list) = 0;
    virtual void Clear() = 0;

protected:
    ~INotifySender() = default;
};

// The channel skin elements listen on: which property changed, by name.
struct IPropertyObserver : com::IUnknown
{
    TORNEL_INTERFACE_ID("{9F7370E0-7CFD-11D4-8CC1-00400564ACB0}");
    virtual void PropertyChanged(const std::string& name) = 0;
    virtual void PropertiesChanged(std::span<const std::string> names) = 0;

protected:
    ~IPropertyObserver() = default;
};

} // namespace tornel::foundation
