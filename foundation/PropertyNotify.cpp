/*
 * Delivers PropertyChanged or PropertiesChanged to property observers. A concrete TNotifier, or
 * one owned by the object, is reached directly, and its entries are collected before any call.
 * Each call is then checked against the notifier still being alive and the observer still being
 * attached. Any other object is reached through INotifySender, and its collected list is called
 * without those checks.
 */
#include "foundation/PropertyNotify.h"

#include <functional>

namespace tornel::foundation {

namespace {

void Send(TNotifier& notifier, const std::function<void(IPropertyObserver*)>& call)
{
    // Taken before any call, so an observer that destroys the notifier stops the loop instead of
    // letting it read freed state.
    const auto alive = notifier.AliveToken();
    const auto collected = notifier.CollectEntries(kPropertyCode, IPropertyObserver::IID);
    for (const auto& entry : collected) {
        if (!*alive) return;
        // An earlier call may have detached (or destroyed, which detaches) this observer.
        if (!notifier.IsAttached(entry.observer)) continue;
        // The entry's interface pointer was collected for IPropertyObserver::IID, so it is cast
        // straight to that interface.
        call(static_cast<IPropertyObserver*>(static_cast<void*>(entry.intf)));
    }
}

TNotifier* NotifierOf(INotifier* notifier)
{
    if (!notifier) return nullptr;
    // A notifier object is used as it is; an owner hands out its notifier part. Anything else
    // falls back to the interface path.
    if (auto* direct = dynamic_cast<TNotifier*>(notifier)) return direct;
    if (auto* owner = dynamic_cast<TNotifierOwner*>(notifier)) return &owner->Notifier();
    return nullptr;
}

// Any other INotifySender: collect through the interface and call in list order.
template <class Call> void SendThroughInterface(INotifier* notifier, const Call& call)
{
    auto sender = QueryAs<INotifySender>(notifier);
    if (!sender) return;
    TIntfArray list;
    sender->Collect(kPropertyCode, IPropertyObserver::IID, list);
    for (const auto& intf : list)
        call(static_cast<IPropertyObserver*>(static_cast<void*>(intf.Get())));
}

} // namespace

void NotifyPropertyChanged(TNotifier& notifier, const std::string& name)
{
    Send(notifier, [&name](IPropertyObserver* observer) { observer->PropertyChanged(name); });
}

void NotifyPropertiesChanged(TNotifier& notifier, std::span<const std::string> names)
{
    // Captures the span by value; this copies only the view, not the names, which must outlive the
    // synchronous loop.
    Send(notifier, [names](IPropertyObserver* observer) { observer->PropertiesChanged(names); });
}

void NotifyPropertyChanged(INotifier* notifier, const std::string& name)
{
    if (TNotifier* part = NotifierOf(notifier))
        NotifyPropertyChanged(*part, name);
    else
        SendThroughInterface(notifier,
                             [&name](IPropertyObserver* observer) { observer->PropertyChanged(name); });
}

void NotifyPropertiesChanged(INotifier* notifier, std::span<const std::string> names)
{
    if (TNotifier* part = NotifierOf(notifier))
        NotifyPropertiesChanged(*part, names);
    else
        SendThroughInterface(notifier,
                             [names](IPropertyObserver* observer) { observer->PropertiesChanged(names); });
}

} // namespace tornel::foundation
