#pragma once
// The update lock part. The owner's pattern: when IsFree, update now; otherwise the update is
// marked pending and runs once, through ILockOwner::DeferredUpdate, when the outermost Unlock
// releases the lock. A pending update survives inner Unlocks, so nested locking never loses it.

#include <atomic>
#include <cstdint>

#include "foundation/AggregatedObject.h"
#include "foundation/LockInterfaces.h"

namespace tornel::foundation {

class TLock : public TInterfaced<TAggregatedObject, ILock>
{
public:
    // The owner is asked once, here, for ILockOwner (held weakly).
    explicit TLock(IUnknown* controller = nullptr);

    void Lock() override;
    void Unlock() override;
    bool IsLocked() override;
    bool IsFree() override { return !IsLocked(); }

    std::int32_t LockCount() const { return m_count.load(); }
    bool IsPending() const { return m_pending; }

private:
    std::atomic<std::int32_t> m_count{0};
    bool m_pending = false; // GUI thread only
    ILockOwner* m_owner = nullptr;
};

} // namespace tornel::foundation
