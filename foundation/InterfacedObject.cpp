/*
 * Implements reference counting and interface lookup for every interfaced object.
 */
#include "foundation/InterfacedObject.h"

namespace tornel::foundation {

HRESULT TInterfacedObject::ObjQueryInterface(const GUID& iid, void** object) noexcept
{
    if (!object) return com::E_POINTER;
    *object = GetInterface(iid);
    // A successful lookup adds a reference on the caller's behalf, while a failed one leaves
    // *object null.
    if (!*object) return com::E_NOINTERFACE;
    ObjAddRef();
    return com::S_OK;
}

std::int32_t TInterfacedObject::ObjAddRef() noexcept
{
    return m_refCount.fetch_add(1) + 1;
}

std::int32_t TInterfacedObject::ObjRelease() noexcept
{
    const std::int32_t left = m_refCount.fetch_sub(1) - 1;
    // Only the release that drops the count to exactly 0 frees the object.
    if (left == 0) FreeInstance();
    return left;
}

void TInterfacedObject::FreeInstance() noexcept
{
    // Releases made while the destructor runs must not reach 0 again.
    m_refCount.store(1);
    delete this;
}

} // namespace tornel::foundation
