#pragma once
// A skin object for the element tests: each name binds what the test says, and the test tells
// the bound elements that a name changed.

#include <functional>
#include <map>
#include <string>

#include "foundation/NotifyingObject.h"
#include "foundation/PropertyNotify.h"
#include "foundation/SkinObject.h"

namespace tornel::test {

class TProbeObject : public foundation::TInterfaced<foundation::TNotifyingObject<>, foundation::ISkinObject>
{
public:
    using TBinder = std::function<void(com::IUnknown* element)>;

    bool GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child) override
    {
        const auto it = children.find(name);
        child = it == children.end() ? nullptr : it->second;
        return it != children.end();
    }
    bool Bind(const std::string& name, com::IUnknown* element) override
    {
        const auto it = binders.find(name);
        if (it == binders.end()) return false;
        it->second(element);
        return true;
    }
    void Changed(const std::string& name) { foundation::NotifyPropertyChanged(Notifier(), name); }

    std::map<std::string, TBinder> binders;
    std::map<std::string, com::TComPtr<foundation::ISkinObject>> children;
};

} // namespace tornel::test
