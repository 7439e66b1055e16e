// Interfaced-object bases, the update lock and the callback list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/AggregatedObject.h"
#include "foundation/Lock.h"
#include "foundation/NotReferencedInterfacedObject.h"
#include "foundation/Notification.h"
#include "foundation/SkinObject.h"

namespace tornel::foundation {
namespace {

struct IProbe : IUnknown
{
    TORNEL_INTERFACE_ID("{5E2B8F0A-1C3D-4E5F-8A9B-0C1D2E3F4A5B}");
    virtual int Value() = 0;
};

struct IDerivedProbe : IProbe
{
    TORNEL_INTERFACE_ID("{5E2B8F0A-1C3D-4E5F-8A9B-0C1D2E3F4A5C}");
    using Base = IProbe;
};

// Hands out and drops a reference to itself inside its constructor and destructor.
class TSelfReferencing : public TInterfaced<TInterfacedObject, IDerivedProbe>
{
public:
    explicit TSelfReferencing(int* destroyed) : m_destroyed(destroyed)
    {
        TComPtr<IProbe> self(this);
        countInConstructor = RefCount();
    }
    ~TSelfReferencing() override
    {
        TComPtr<IProbe> self(this); // must not free the object a second time
        ++*m_destroyed;
    }
    int Value() override { return 7; }
    std::int32_t countInConstructor = 0;

private:
    int* m_destroyed;
};

TEST(Interfaced, CountingAcrossConstructionAndDestruction)
{
    int destroyed = 0;
    {
        auto object = NewObject<TSelfReferencing>(&destroyed);
        EXPECT_EQ(object->countInConstructor, 2);
        EXPECT_EQ(object->RefCount(), 1);
        auto probe = QueryAs<IProbe>(object->AsUnknown());
        ASSERT_TRUE(probe);
        EXPECT_EQ(probe->Value(), 7);
        EXPECT_TRUE(QueryAs<IDerivedProbe>(object->AsUnknown()));
        EXPECT_EQ(QueryAs<IUnknown>(probe.Get()).Get(), object->AsUnknown()); // one identity
        void* none = reinterpret_cast<void*>(1);
        EXPECT_EQ(object->QueryInterface(ISkinObject::IID, &none), com::E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(object->RefCount(), 2);
    }
    EXPECT_EQ(destroyed, 1);
}

class TOwned : public TInterfaced<TNotReferencedInterfacedObject, IProbe>
{
public:
    int Value() override { return 1; }
};

TEST(Interfaced, NotReferencedObjectsIgnoreCounting)
{
    TOwned owned;
    EXPECT_EQ(owned.AddRef(), std::uint32_t(-1));
    EXPECT_EQ(owned.Release(), std::uint32_t(-1));
    {
        TComPtr<IProbe> reference(&owned);
    } // the release frees nothing
    EXPECT_EQ(owned.Value(), 1);
}

class TInner : public TInterfaced<TAggregatedObject, IProbe>
{
public:
    explicit TInner(IUnknown* controller) : TInterfaced(controller) {}
    int Value() override { return 2; }
};

class TOuter : public TInterfaced<TInterfacedObject, ISkinObject>
{
public:
    TOuter() : inner(AsUnknown()) {}
    bool GetChild(const std::string&, TComPtr<ISkinObject>&) override { return false; }
    bool Bind(const std::string&, IUnknown*) override { return false; }
    TInner inner;
};

TEST(Interfaced, AggregatedObjectsForwardToTheController)
{
    auto outer = NewObject<TOuter>();
    IProbe* inner = &outer->inner;
    EXPECT_EQ(inner->AddRef(), 2u); // the outer object's count
    EXPECT_EQ(outer->RefCount(), 2);
    inner->Release();
    // Without its own list, questions go to the controller.
    EXPECT_FALSE(QueryAs<IProbe>(inner));
    EXPECT_TRUE(QueryAs<ISkinObject>(inner));
    const GUID own[] = {IProbe::IID};
    outer->inner.SetOwnInterfaces(own);
    EXPECT_EQ(QueryAs<IProbe>(inner).Get(), inner);
    outer->inner.SetOwnInterfaces({});
    EXPECT_FALSE(QueryAs<IProbe>(inner));

    // Without a controller it is a counted object of its own.
    auto alone = NewObject<TInner>(nullptr);
    EXPECT_EQ(alone->RefCount(), 1);
    EXPECT_TRUE(QueryAs<IProbe>(alone->AsUnknown()));
}

class TLockOwnerObject : public TInterfaced<TInterfacedObject, ILockOwner>
{
public:
    TLockOwnerObject() : lock(AsUnknown()) {}
    void DeferredUpdate() override { ++updates; }
    TLock lock;
    int updates = 0;
};

TEST(Lock, DeferredUpdateRunsOnceAtTheOutermostUnlock)
{
    struct TCase
    {
        const char* script; // L lock, U unlock, F IsFree, K IsLocked
        int updates;
    };
    const TCase cases[] = {
        {"LFU", 1},   {"LKU", 1},   {"LU", 0}, {"F", 0}, // free: the owner updates now, nothing is pending
        {"LLFUU", 1},                                    // a pending update survives the inner Unlock
        {"LLUFU", 1}, {"LFFFU", 1},                      // marked several times, run once
        {"LFULU", 1},                                    // the pending flag is cleared by the run
        {"ULFU", 1},                                     // an Unlock without a Lock changes nothing
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.script);
        auto owner = NewObject<TLockOwnerObject>();
        TLock& lock = owner->lock;
        for (const char* c = testCase.script; *c; ++c) {
            switch (*c) {
            case 'L':
                lock.Lock();
                break;
            case 'U':
                lock.Unlock();
                break;
            case 'F':
                EXPECT_EQ(lock.IsFree(), lock.LockCount() == 0);
                break;
            case 'K':
                EXPECT_EQ(lock.IsLocked(), lock.LockCount() > 0);
                break;
            }
        }
        EXPECT_EQ(owner->updates, testCase.updates);
        EXPECT_FALSE(lock.IsPending());
    }
    // A controller without ILockOwner: nothing runs, nothing fails.
    TLock plain;
    plain.Lock();
    EXPECT_FALSE(plain.IsFree());
    plain.Unlock();
    EXPECT_TRUE(plain.IsFree());
}

struct TListener
{
    void Changed(void* sender, std::int32_t argument)
    {
        calls.push_back(name + ":" + std::to_string(argument));
        if (onCall) onCall();
    }
    void Other(void*, std::int32_t) { calls.push_back(name + ":other"); }
    std::string name;
    std::vector<std::string>& calls;
    std::function<void()> onCall;
};

TEST(Notification, FireRemoveAndDisable)
{
    std::vector<std::string> calls;
    int sender = 0;
    TNotification notification(&sender);
    TListener a{"a", calls, {}};
    TListener b{"b", calls, {}};
    const auto aChanged = TNotifyCallback::Of<&TListener::Changed>(&a);
    const auto bChanged = TNotifyCallback::Of<&TListener::Changed>(&b);
    const auto aOther = TNotifyCallback::Of<&TListener::Other>(&a);
    EXPECT_EQ(notification.Add(aChanged), 0u);
    EXPECT_EQ(notification.Add(bChanged, "tag"), 1u);
    notification.Add(aOther);
    notification.Fire(3);
    EXPECT_EQ(calls, (std::vector<std::string>{"a:3", "b:3", "a:other"}));

    // Both function and object must match.
    calls.clear();
    notification.Remove(TNotifyCallback::Of<&TListener::Other>(&b));
    notification.Remove(aChanged);
    notification.Fire(4);
    EXPECT_EQ(calls, (std::vector<std::string>{"b:4", "a:other"}));

    // A callback removing another during Fire; units added during Fire wait for the next one.
    calls.clear();
    bool once = true;
    b.onCall = [&] {
        if (!once) return;
        once = false;
        notification.Remove(aOther);
        notification.Add(aChanged);
    };
    notification.Fire(5);
    EXPECT_EQ(calls, (std::vector<std::string>{"b:5"}));
    EXPECT_EQ(notification.Count(), 2u);

    calls.clear();
    notification.SetEnabled(false);
    notification.Fire(6);
    EXPECT_TRUE(calls.empty());
}

} // namespace
} // namespace tornel::foundation
