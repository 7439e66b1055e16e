#include "foundation/Lock.h"

namespace tornel::foundation {

TLock::TLock(IUnknown* controller) : TInterfaced(controller)
{
    if (!controller) return;
    void* owner = nullptr;
    if (com::Succeeded(controller->QueryInterface(ILockOwner::IID, &owner)) && owner) {
        m_owner = static_cast<ILockOwner*>(owner);
        // Weak: the owner is the controller, which outlives its parts.
        m_owner->Release();
    }
}

void TLock::Lock()
{
    m_count.fetch_add(1);
}

void TLock::Unlock()
{
    const std::int32_t left = m_count.fetch_sub(1) - 1;
    if (left > 0) return; // the outermost Unlock decides
    const bool run = m_pending && m_owner;
    m_pending = false;
    if (run) m_owner->DeferredUpdate();
}

bool TLock::IsLocked()
{
    const bool locked = m_count.load() > 0;
    if (locked) m_pending = true;
    return locked;
}

} // namespace tornel::foundation
