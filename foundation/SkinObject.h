#pragma once
// The skin-object protocol: an application object reachable from the skin answers sub-objects
// by name and binds properties and commands, by name, to skin elements. Names are compared
// exactly (case-sensitively) by every object.

#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

namespace tornel::foundation {

struct ISkinObject : com::IUnknown
{
    TORNEL_INTERFACE_ID("{E8CB2B80-7CDE-11D4-8CC1-00400564ACB0}");
    // The sub-object called name; false (and child left empty) when there is none.
    virtual bool GetChild(const std::string& name, com::TComPtr<ISkinObject>& child) = 0;
    // When the object has a property or command called name, hands element its closures through
    // one of the binding functions and answers true; else answers false and leaves element alone.
    virtual bool Bind(const std::string& name, com::IUnknown* element) = 0;

protected:
    ~ISkinObject() = default;
};

// Optional: binds a name that carries a parameter ("Value[x]"), asked when ISkinObject::Bind
// refused the plain name.
struct IFieldBinder : com::IUnknown
{
    TORNEL_INTERFACE_ID("{C1155EA0-BAE4-11D4-8CC2-0050BAADEE95}");
    virtual bool Bind(const std::string& name, const std::string& parameter, com::IUnknown* element) = 0;

protected:
    ~IFieldBinder() = default;
};

} // namespace tornel::foundation
