// The notifier: registration, enabling, delivery order and the property channel.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/Notifier.h"
#include "foundation/NotifyingObject.h"
#include "foundation/PropertyNotify.h"
#include "foundation/SkinObject.h"
#include "tests/foundation/TestObjects.h"

namespace tornel::foundation {
namespace {

using test::TPlainObserver;
using test::TRecordingObserver;

struct TNotifyFixture
{
    // Each observer gets a one-letter name and the fixture's log. Deliver results read like "A:5",
    // with the name first and then the code.
    TNotifyFixture()
        : notifier(NewObject<TNotifier>()), a(NewObject<TRecordingObserver>("A", &log)),
          b(NewObject<TRecordingObserver>("B", &log)), c(NewObject<TRecordingObserver>("C", &log))
    {}
    // Delivers code and answers who was called, e.g. "A:5 B:5".
    std::string Deliver(std::int32_t code)
    {
        // Clearing first means the result shows only this delivery, including any nested
        // deliveries it triggers.
        log.clear();
        notifier->Notify(code);
        std::string result;
        // Joins entries with single spaces. An empty log yields "", which the table uses to mean
        // that nobody was called.
        for (const auto& entry : log)
            result += (result.empty() ? "" : " ") + entry;
        return result;
    }
    // Declared before the observers, so it is built before they receive its address and destroyed
    // after their destructors have written their "~name" entries.
    std::vector<std::string> log;
    TComPtr<TNotifier> notifier;
    TComPtr<TRecordingObserver> a, b, c;
};

// One row of the table: setup runs on a fresh fixture, then each expected pair is delivered in
// order and the joined log is compared.
struct TDeliveryCase
{
    const char* name;
    // Receives the observers as the same IObserver pointers that the notifier later calls back.
    std::function<void(TNotifier&, IObserver* a, IObserver* b, IObserver* c)> setup;
    std::vector<std::pair<std::int32_t, std::string>> expected; // code delivered -> who is called
};

TEST(Notifier, DeliveryTable)
{
    const std::vector<TDeliveryCase> cases = {
        {"attach order is delivery order",
         [](TNotifier& n, IObserver* a, IObserver* b, IObserver* c) {
             // B is attached before A, so "B:5 A:5" shows that delivery follows attach order. Code
             // 7 has no registrations and gives "".
             n.Attach(5, b);
             n.Attach(5, a);
             n.Attach(6, c);
         },
         {{5, "B:5 A:5"}, {6, "C:6"}, {7, ""}}},
        {"a code attached twice is delivered once, and survives one detach",
         [](TNotifier& n, IObserver* a, IObserver*, IObserver*) {
             n.Attach(5, a);
             // The second Attach of the same pair adds a registration. After one Detach, A is
             // still called, and only once.
             n.Attach(5, a);
             n.Detach(5, a);
         },
         {{5, "A:5"}}},
        {"detaching the last code frees the entry",
         [](TNotifier& n, IObserver* a, IObserver* b, IObserver*) {
             n.Attach(5, a);
             n.Attach(5, b);
             n.Detach(5, a);
         },
         {{5, "B:5"}}},
        {"a re-attached observer goes to the end",
         [](TNotifier& n, IObserver* a, IObserver* b, IObserver*) {
             n.Attach(5, a);
             n.Attach(5, b);
             // DetachAll removes A from every code. The next Attach puts it after B.
             n.DetachAll(a);
             n.Attach(5, a);
         },
         {{5, "B:5 A:5"}}},
        {"AttachCodes registers each code",
         [](TNotifier& n, IObserver* a, IObserver*, IObserver*) {
             // 3 appears twice in the array, and one Detach of 3 still leaves A on code 3, so each
             // array element counts as its own attach.
             const std::int32_t codes[] = {3, 4, 3};
             n.AttachCodes(codes, a);
             n.Detach(3, a);
         },
         {{3, "A:3"}, {4, "A:4"}}},
        {"EnableCode disables one code; flags stay with their codes",
         [](TNotifier& n, IObserver* a, IObserver*, IObserver*) {
             const std::int32_t codes[] = {3, 7, 9};
             n.AttachCodes(codes, a);
             // Only 7 is disabled. After 3 is detached, 9 still reaches A, so the disabled flag
             // does not move to a neighbouring code.
             n.EnableCode(7, a, false);
             n.Detach(3, a);
         },
         {{7, ""}, {9, "A:9"}, {3, ""}}},
        {"EnableCode acts on the first occurrence only",
         [](TNotifier& n, IObserver* a, IObserver*, IObserver*) {
             n.Attach(5, a);
             n.Attach(5, a);
             // With two registrations of code 5, disabling the first leaves the code undelivered.
             n.EnableCode(5, a, false);
         },
         {{5, ""}}},
        {"EnableObserver sets every flag and the default of new codes",
         [](TNotifier& n, IObserver* a, IObserver* b, IObserver*) {
             n.Attach(5, a);
             n.Attach(5, b);
             n.EnableObserver(a, false);
             // Attached after EnableObserver(false), so the new code 6 starts out disabled.
             n.Attach(6, a);
         },
         {{5, "B:5"}, {6, ""}}},
        {"EnableObserver(true) restores them",
         [](TNotifier& n, IObserver* a, IObserver*, IObserver*) {
             n.Attach(5, a);
             n.EnableObserver(a, false);
             n.Attach(6, a);
             n.EnableObserver(a, true);
         },
         {{5, "A:5"}, {6, "A:6"}}},
        {"two disables need two enables",
         [](TNotifier& n, IObserver* a, IObserver*, IObserver*) {
             n.Attach(5, a);
             // Disabling is counted, so after two falses one true still leaves the notifier
             // silent.
             n.EnableNotifications(false);
             n.EnableNotifications(false);
             n.EnableNotifications(true);
         },
         {{5, ""}}},
        {"balanced disables deliver again",
         [](TNotifier& n, IObserver* a, IObserver*, IObserver*) {
             n.Attach(5, a);
             n.EnableNotifications(false);
             n.EnableNotifications(false);
             n.EnableNotifications(true);
             n.EnableNotifications(true);
         },
         {{5, "A:5"}}},
        {"an extra enable does not silence the notifier",
         [](TNotifier& n, IObserver* a, IObserver*, IObserver*) {
             n.Attach(5, a);
             // The surplus true comes first. The test expects the later false/true pair to stay
             // balanced, so delivery continues.
             n.EnableNotifications(true);
             n.EnableNotifications(false);
             n.EnableNotifications(true);
         },
         {{5, "A:5"}}},
        {"operations on an unknown observer do nothing",
         [](TNotifier& n, IObserver* a, IObserver* b, IObserver*) {
             n.Attach(5, a);
             // B was never attached, and code 6 was never attached for A. None of these calls may
             // change A's registration on code 5.
             n.Detach(5, b);
             n.DetachAll(b);
             n.EnableCode(5, b, false);
             n.EnableObserver(b, false);
             n.Detach(6, a);
             n.EnableCode(6, a, false);
         },
         {{5, "A:5"}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh fixture per case keeps registrations and enable counts from carrying over
        // between rows. SCOPED_TRACE names the failing row.
        TNotifyFixture f;
        testCase.setup(*f.notifier, f.a->AsObserver(), f.b->AsObserver(), f.c->AsObserver());
        for (const auto& [code, expected] : testCase.expected)
            EXPECT_EQ(f.Deliver(code), expected) << "code " << code;
    }
}

TEST(Notifier, SenderIsTheNotifierAndDataIsPassed)
{
    TNotifyFixture f;
    f.notifier->Attach(kTickCode, f.a->AsObserver());
    std::int32_t ms = 50;
    std::int32_t seen = -1;
    // The cast is valid only because NotifyData below passes the address of an int32, which
    // reaches Update unchanged.
    f.a->onUpdate = [&](std::int32_t, void* data) { seen = *static_cast<std::int32_t*>(data); };
    f.notifier->NotifyData(kTickCode, &ms);
    EXPECT_EQ(seen, 50);
    // The sender is compared as the INotifier pointer of the notifier itself.
    EXPECT_EQ(f.a->lastSender, static_cast<INotifier*>(f.notifier.Get()));
}

TEST(Notifier, ObservedStateFollowsSlotsAndDisableCounter)
{
    TNotifyFixture f;
    EXPECT_FALSE(f.notifier->HasObservers());
    f.notifier->Attach(5, f.a->AsObserver());
    EXPECT_TRUE(f.notifier->IsObserved(5));
    EXPECT_FALSE(f.notifier->IsObserved(6));
    f.notifier->EnableCode(5, f.a->AsObserver(), false);
    EXPECT_FALSE(f.notifier->IsObserved(5));
    // Re-enabled so the following checks start from a live registration.
    f.notifier->EnableCode(5, f.a->AsObserver(), true);

    f.notifier->EnableNotifications(false);
    EXPECT_FALSE(f.notifier->HasObservers());
    EXPECT_FALSE(f.notifier->IsObserved(5));
    // Pre-filled with A, so the empty result shows that Collect empties the list rather than
    // leaving it as it was.
    TIntfArray list{TComPtr<IUnknown>(f.a->AsObserver())};
    f.notifier->Collect(5, IObserver::IID, list);
    EXPECT_TRUE(list.empty());
    f.notifier->EnableNotifications(true);

    // Empty slots still count until Clear.
    f.notifier->DetachAll(f.a->AsObserver());
    EXPECT_TRUE(f.notifier->HasObservers());
    EXPECT_FALSE(f.notifier->IsObserved(5));
    f.notifier->Clear();
    EXPECT_FALSE(f.notifier->HasObservers());
}

TEST(Notifier, ChangesDuringDelivery)
{
    TNotifyFixture f;
    IObserver* a = f.a->AsObserver();
    IObserver* b = f.b->AsObserver();
    IObserver* c = f.c->AsObserver();
    f.notifier->Attach(5, a);
    f.notifier->Attach(5, b);
    // A detaches B and attaches C: B is not called, C only from the next delivery on.
    bool once = true;
    f.a->onUpdate = [&](std::int32_t, void*) {
        if (!once) return;
        once = false;
        f.notifier->DetachAll(b);
        f.notifier->Attach(5, c);
    };
    EXPECT_EQ(f.Deliver(5), "A:5");
    EXPECT_EQ(f.Deliver(5), "A:5 C:5");

    // An observer detaching itself is not called again; a nested delivery completes first.
    f.c->onUpdate = [&](std::int32_t code, void*) {
        if (code == 5) {
            // C removes itself before the nested Notify(6). The nested delivery's entries land in
            // the log before the outer delivery of 5 finishes.
            f.notifier->Detach(5, c);
            f.notifier->Notify(6);
        }
    };
    f.notifier->Attach(6, c);
    f.notifier->Attach(6, a);
    EXPECT_EQ(f.Deliver(5), "A:5 C:5 A:6 C:6");
    // C detached itself from code 5 in the previous delivery and is not called again.
    EXPECT_EQ(f.Deliver(5), "A:5");

    // Clear during a delivery ends it.
    f.a->onUpdate = [&](std::int32_t, void*) { f.notifier->Clear(); };
    f.notifier->Attach(5, b);
    EXPECT_EQ(f.Deliver(5), "A:5");
    EXPECT_EQ(f.Deliver(5), "");
}

TEST(Notifier, ErrorInUpdateStopsTheDelivery)
{
    TNotifyFixture f;
    f.notifier->Attach(5, f.a->AsObserver());
    f.notifier->Attach(5, f.b->AsObserver());
    f.a->onUpdate = [](std::int32_t, void*) { throw std::runtime_error("failed"); };
    // The exception leaves Notify, so B's Update never runs and its updates stay empty.
    EXPECT_THROW(f.notifier->Notify(5), std::runtime_error);
    EXPECT_TRUE(f.b->updates.empty());
}

TEST(Notifier, CollectByInterface)
{
    TNotifyFixture f;
    auto plain = NewObject<TPlainObserver>();
    f.notifier->Attach(0, f.b->AsObserver());
    f.notifier->Attach(0, plain.Get());
    f.notifier->Attach(0, f.a->AsObserver());
    f.notifier->Attach(0, f.c->AsObserver());
    // C stays attached but disabled, so Collect must leave it out.
    f.notifier->EnableCode(0, f.c->AsObserver(), false);
    void* seenData = nullptr;
    f.a->onUpdate = [&](std::int32_t, void* data) {
        seenData = data;
        // Whatever the observer stores there is dropped.
        *static_cast<TComPtr<IUnknown>*>(data) = TComPtr<IUnknown>(f.c->AsObserver());
    };

    TIntfArray list;
    f.notifier->Collect(0, IPropertyObserver::IID, list);
    // B and A in attach order. Plain is asked but lacks IPropertyObserver, and C is disabled.
    ASSERT_EQ(list.size(), 2u);
    // Compared through the IPropertyObserver base, whose address can differ from the IObserver
    // one.
    EXPECT_EQ(list[0].Get(), static_cast<void*>(static_cast<IPropertyObserver*>(f.b.Get())));
    EXPECT_EQ(list[1].Get(), static_cast<void*>(static_cast<IPropertyObserver*>(f.a.Get())));
    EXPECT_NE(seenData, nullptr);
    EXPECT_EQ(plain->updates, std::vector<std::int32_t>{0}); // asked, but offers no IPropertyObserver

    f.notifier->Collect(0, IObserver::IID, list);
    // The size is 3, not 5, so the earlier contents were not kept. Plain now counts because it
    // offers IObserver.
    EXPECT_EQ(list.size(), 3u);
}

// A minimal notifying object: default template arguments, with no code of its own.
class TModel : public TNotifyingObject<>
{
};

TEST(Notifier, PropertyChannelInListOrder)
{
    std::vector<std::string> log;
    auto model = NewObject<TModel>();
    auto a = NewObject<TRecordingObserver>("A", &log);
    auto b = NewObject<TRecordingObserver>("B", &log);
    auto plain = NewObject<TPlainObserver>();
    INotifier* notifier = static_cast<INotifier*>(model.Get());
    notifier->Attach(kPropertyCode, b->AsObserver());
    notifier->Attach(kPropertyCode, plain.Get());
    // A is attached to the tick code first, yet its property registration comes after B's, and
    // that later order decides its place on the property channel.
    notifier->Attach(kTickCode, a->AsObserver()); // not on the property channel
    notifier->Attach(kPropertyCode, a->AsObserver());

    NotifyPropertyChanged(notifier, "Pitch");
    // Each observer gets Update first, then the property call. Plain has no log, so it never
    // appears here.
    EXPECT_EQ(log, (std::vector<std::string>{"B:0", "A:0", "B:Pitch", "A:Pitch"}));

    log.clear();
    const std::string names[] = {"pitch", "Volume"};
    // Sent through the model's notifier part rather than the outer INotifier. b->properties
    // accumulates over both sends.
    NotifyPropertiesChanged(model->Notifier(), names);
    EXPECT_EQ(log, (std::vector<std::string>{"B:0", "A:0", "B:[2]", "A:[2]"}));
    EXPECT_EQ(b->properties, (std::vector<std::string>{"Pitch", "pitch", "Volume"}));

    // An observer detached by an earlier one in the same send is not called.
    log.clear();
    // A has already logged its Update by the time B's PropertyChanged detaches it, so only A's
    // PropertyChanged is skipped.
    b->onProperty = [&](const std::string&) { notifier->DetachAll(a->AsObserver()); };
    NotifyPropertyChanged(notifier, "Pitch");
    EXPECT_EQ(log, (std::vector<std::string>{"B:0", "A:0", "B:Pitch"}));
}

TEST(Notifier, OuterObjectAnswersForItsPart)
{
    auto model = NewObject<TModel>();
    INotifier* outer = static_cast<INotifier*>(model.Get());
    EXPECT_TRUE(QueryAs<INotifySender>(outer));
    // The part forwards questions and counting to the outer object.
    auto fromPart = QueryAs<ISkinObject>(model->Notifier().Sender());
    // Refused, while the INotifySender asked of the part comes back as the model's own interface
    // pointer.
    EXPECT_FALSE(fromPart);
    auto sender = QueryAs<INotifySender>(model->Notifier().Sender());
    EXPECT_EQ(static_cast<void*>(sender.Get()), static_cast<void*>(static_cast<INotifySender*>(model.Get())));
    const auto before = model->RefCount();
    // AddRef through the part raises the model's count. The Release that follows restores the
    // balance.
    model->Notifier().Sender()->AddRef();
    EXPECT_EQ(model->RefCount(), before + 1);
    model->Notifier().Sender()->Release();
}

} // namespace
} // namespace tornel::foundation
