#pragma once
// An interfaced object without reference counting: AddRef and Release do nothing, the object
// lives until its owner deletes it (used where an owner ties the lifetime, such as the media
// library and its editor).

#include "foundation/InterfacedObject.h"

namespace tornel::foundation {

class TNotReferencedInterfacedObject : public TInterfacedObject
{
public:
    std::int32_t ObjAddRef() noexcept override { return -1; }
    std::int32_t ObjRelease() noexcept override { return -1; }

protected:
    TNotReferencedInterfacedObject() = default;
};

} // namespace tornel::foundation
