#pragma once
// The update lock: while it is held, an owner defers its update; the last Unlock runs it.

#include "platform/com/Unknown.h"

namespace tornel::foundation {

struct ILock : com::IUnknown
{
    TORNEL_INTERFACE_ID("{63CB4740-C8E8-11D2-86D6-00400564ACB0}");
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    // Both mark an update as pending when the lock is held.
    virtual bool IsLocked() = 0;
    virtual bool IsFree() = 0;

protected:
    ~ILock() = default;
};

struct ILockOwner : com::IUnknown
{
    TORNEL_INTERFACE_ID("{67EB97A0-6C55-11D4-8CC1-00400564ACB0}");
    virtual void DeferredUpdate() = 0;

protected:
    ~ILockOwner() = default;
};

} // namespace tornel::foundation
