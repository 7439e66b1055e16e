/*
 * Routes interface queries and reference counting to the controller when there is one, and falls
 * back to the plain counted object's behaviour otherwise.
 */
#include "foundation/AggregatedObject.h"

#include <algorithm>

namespace tornel::foundation {

HRESULT TAggregatedObject::ObjQueryInterface(const GUID& iid, void** object) noexcept
{
    // Identifiers in the own list are answered by the inner object even when a controller exists.
    // Every other query goes to the controller.
    if (!m_controller || IsOwnInterface(iid)) return TInterfacedObject::ObjQueryInterface(iid, object);
    return m_controller->QueryInterface(iid, object);
}

std::int32_t TAggregatedObject::ObjAddRef() noexcept
{
    // While aggregated, the controller's count is returned and the inner count is never touched.
    if (m_controller) return static_cast<std::int32_t>(m_controller->AddRef());
    return TInterfacedObject::ObjAddRef();
}

std::int32_t TAggregatedObject::ObjRelease() noexcept
{
    if (m_controller) return static_cast<std::int32_t>(m_controller->Release());
    return TInterfacedObject::ObjRelease();
}

void TAggregatedObject::SetOwnInterfaces(std::span<const GUID> iids)
{
    m_ownInterfaces.assign(iids.begin(), iids.end());
}

bool TAggregatedObject::IsOwnInterface(const GUID& iid) const
{
    return std::find(m_ownInterfaces.begin(), m_ownInterfaces.end(), iid) != m_ownInterfaces.end();
}

} // namespace tornel::foundation
