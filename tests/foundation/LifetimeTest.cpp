// Observers, model objects and notifiers destroyed in every order, and during deliveries. Run
// under the address sanitizer (debug preset), a use after free fails these tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "foundation/NotReferencedInterfacedObject.h"
#include "foundation/NotifyingObject.h"
#include "foundation/PropertyNotify.h"
#include "tests/foundation/TestObjects.h"

namespace tornel::foundation {
namespace {

using test::TRecordingObserver;

// A reference-counted model that hands out its notifier.
class TModel : public TNotifyingObject<>
{
};

// A model that is not reference-counted; its tests delete it outright.
class TOwnedModel : public TNotifyingObject<TNotReferencedInterfacedObject>
{
};

// Each of the 24 orders for destroying two observers, the model and a standalone notifier is
// walked through, with deliveries before and after each destruction.
TEST(Lifetime, EveryDestructionOrder)
{
    enum
    {
        kA,
        kB,
        kModel,
        kNotifier
    };
    std::array<int, 4> order = {kA, kB, kModel, kNotifier};
    int orders = 0;
    do {
        SCOPED_TRACE("order " + std::to_string(order[0]) + std::to_string(order[1]) +
                     std::to_string(order[2]) + std::to_string(order[3]));
        auto a = NewObject<TRecordingObserver>("A");
        auto b = NewObject<TRecordingObserver>("B");
        auto model = NewObject<TModel>();
        auto notifier = NewObject<TNotifier>();
        for (auto* observer : {a->AsObserver(), b->AsObserver()}) {
            static_cast<INotifier*>(model.Get())->Attach(kPropertyCode, observer);
            static_cast<INotifier*>(model.Get())->Attach(5, observer);
            notifier->Attach(5, observer);
        }
        // Three attachments give two links, so an observer has one link per notifier object, not
        // per code.
        EXPECT_EQ(a->LinkCount(), 2u);

        // Only living objects are notified, so deliveries reach observers right after a peer or a
        // source has died.
        const auto deliverAll = [&] {
            if (model) {
                NotifyPropertyChanged(model->Notifier(), "Value");
                model->Notify(5);
            }
            if (notifier) notifier->Notify(5);
        };
        for (const int victim : order) {
            deliverAll();
            switch (victim) {
            case kA:
                a = nullptr;
                break;
            case kB:
                b = nullptr;
                break;
            case kModel:
                model = nullptr;
                break;
            case kNotifier:
                notifier = nullptr;
                break;
            }
            deliverAll();
            if (a) {
                // A survivor keeps one link for each notifier that is still alive.
                EXPECT_EQ(a->LinkCount(), (model ? 1u : 0u) + (notifier ? 1u : 0u));
            }
        }
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 24);
}

TEST(Lifetime, ObserverReleasesTheModelDuringDelivery)
{
    auto model = NewObject<TModel>();
    auto a = NewObject<TRecordingObserver>("A");
    auto b = NewObject<TRecordingObserver>("B");
    static_cast<INotifier*>(model.Get())->Attach(5, a->AsObserver());
    static_cast<INotifier*>(model.Get())->Attach(5, b->AsObserver());
    static_cast<INotifier*>(model.Get())->Attach(kPropertyCode, a->AsObserver());
    static_cast<INotifier*>(model.Get())->Attach(kPropertyCode, b->AsObserver());
    a->onUpdate = [&](std::int32_t code, void*) {
        if (code == 5) model = nullptr;
    };
    // The raw pointer keeps the call target, because model is cleared inside the call.
    TModel* raw = model.Get();
    raw->Notify(5); // the model dies inside A's Update; B is not called
    EXPECT_FALSE(model);
    EXPECT_TRUE(b->updates.empty());
    // The model's death during the call removed A's links and stopped delivery before B.
    EXPECT_EQ(a->LinkCount(), 0u);

    model = NewObject<TModel>();
    static_cast<INotifier*>(model.Get())->Attach(kPropertyCode, a->AsObserver());
    static_cast<INotifier*>(model.Get())->Attach(kPropertyCode, b->AsObserver());
    a->onUpdate = nullptr;
    a->onProperty = [&](const std::string&) { model = nullptr; };
    raw = model.Get();
    NotifyPropertyChanged(raw->Notifier(), "Value");
    EXPECT_FALSE(model);
    EXPECT_TRUE(b->properties.empty());
}

TEST(Lifetime, ObserverDestroysAnotherDuringDelivery)
{
    auto model = NewObject<TModel>();
    auto a = NewObject<TRecordingObserver>("A");
    auto b = NewObject<TRecordingObserver>("B");
    INotifier* notifier = static_cast<INotifier*>(model.Get());
    notifier->Attach(5, a->AsObserver());
    notifier->Attach(5, b->AsObserver());
    notifier->Attach(kPropertyCode, a->AsObserver());
    notifier->Attach(kPropertyCode, b->AsObserver());
    a->onUpdate = [&](std::int32_t code, void*) {
        if (code == 5) b = nullptr;
    };
    model->Notify(5);
    EXPECT_FALSE(b);

    // On the property channel the victim is destroyed between collecting and calling.
    b = NewObject<TRecordingObserver>("B");
    notifier->Attach(kPropertyCode, b->AsObserver());
    a->onUpdate = nullptr;
    a->onProperty = [&](const std::string&) { b = nullptr; };
    NotifyPropertyChanged(notifier, "Value");
    EXPECT_FALSE(b);
}

// An observer whose lifetime is its owner's, deleted outright while attached.
class TOwnedObserver : public TInterfaced<TNotReferencedInterfacedObject, IObserver, IPropertyObserver>,
                       public TObserverLinks
{
public:
    // Each of the three callbacks counts one call; PropertyChanged then runs the hook.
    void Update(std::int32_t, INotifier*, void*) override { ++calls; }
    void PropertyChanged(const std::string&) override
    {
        ++calls;
        if (onProperty) onProperty();
    }
    void PropertiesChanged(std::span<const std::string>) override { ++calls; }
    std::function<void()> onProperty;
    int calls = 0;
};

TEST(Lifetime, UncountedObjectsDeletedInAnyOrder)
{
    // Mode 0 deletes an observer during a delivery, mode 1 deletes the model first, and mode 2
    // deletes an observer before notifying.
    for (int mode = 0; mode < 3; ++mode) {
        SCOPED_TRACE(mode);
        auto* model = new TOwnedModel();
        auto* first = new TOwnedObserver();
        auto* second = new TOwnedObserver();
        INotifier* notifier = static_cast<INotifier*>(model);
        notifier->Attach(kPropertyCode, first);
        notifier->Attach(kPropertyCode, second);
        if (mode == 0) {
            // The first observer deletes the second between collection and call.
            first->onProperty = [&] {
                delete second;
                second = nullptr;
            };
            NotifyPropertyChanged(notifier, "Value");
            // The test expects two recorded calls on first from the one notification.
            EXPECT_EQ(first->calls, 2);
        } else if (mode == 1) {
            delete model;
            model = nullptr;
        } else {
            delete first;
            first = nullptr;
            NotifyPropertyChanged(notifier, "Value");
        }
        // Pointers already deleted were set to null, so these deletes free only what the mode left
        // alive.
        delete second;
        delete first;
        delete model;
    }
}

} // namespace
} // namespace tornel::foundation
