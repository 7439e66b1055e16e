#pragma once
// Sending on the property channel (code 0): every model object reports changes through these.
// The observers of code 0 that offer IPropertyObserver are collected first, then called in
// attachment order; an observer detached by an earlier call is skipped.

#include <span>
#include <string>

#include "foundation/Notifier.h"

namespace tornel::foundation {

void NotifyPropertyChanged(TNotifier& notifier, const std::string& name);
void NotifyPropertiesChanged(TNotifier& notifier, std::span<const std::string> names);

// The same through an object's INotifier (its notifier part when it has one, else its
// INotifySender side; nothing happens when it offers neither).
void NotifyPropertyChanged(INotifier* notifier, const std::string& name);
void NotifyPropertiesChanged(INotifier* notifier, std::span<const std::string> names);

} // namespace tornel::foundation
