#pragma once
// An interfaced object that can live inside an outer object (its controller). Questions for
// interfaces outside its own list, and the reference count, go to the controller, so the outer
// object's lifetime governs the inner one's. Without a controller it is a plain counted object.

#include <span>
#include <vector>

#include "foundation/InterfacedObject.h"

namespace tornel::foundation {

class TAggregatedObject : public TInterfacedObject
{
public:
    ~TAggregatedObject() override { m_ownInterfaces.clear(); }

    HRESULT ObjQueryInterface(const GUID& iid, void** object) noexcept override;
    std::int32_t ObjAddRef() noexcept override;
    std::int32_t ObjRelease() noexcept override;

    // Replaces the list of identifiers the object answers itself (an empty span clears it).
    void SetOwnInterfaces(std::span<const GUID> iids);
    // The outer object (weak: never counted); null when the object stands alone.
    IUnknown* Controller() const { return m_controller; }

protected:
    explicit TAggregatedObject(IUnknown* controller = nullptr) : m_controller(controller) {}

private:
    bool IsOwnInterface(const GUID& iid) const;

    IUnknown* m_controller;
    std::vector<GUID> m_ownInterfaces;
};

} // namespace tornel::foundation
