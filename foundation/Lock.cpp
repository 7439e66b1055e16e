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
    // An Unlock without its Lock has nothing to release; letting the count go below 0 would
    // leave the next Lock unlocked.
    std::int32_t count = m_count.load();
    do {
        if (count <= 0) return;
    } while (!m_count.compare_exchange_weak(count, count - 1));
    if (count - 1 > 0) return; // the outermost Unlock decides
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
