#pragma once
// The notifier: an owned part that keeps an ordered list of observer entries and delivers coded
// notifications to them. It forwards QueryInterface and counting to its controller (the outer
// object); without a controller it is a counted object of its own.
//
// Entries are never moved: detaching empties a slot and the slot stays until Clear, so an
// observer may detach itself or others during Update, and an entry created during a delivery
// is first called by the next one. Observers are held weakly (see TObserverLinks).

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/AggregatedObject.h"
#include "foundation/NotifyInterfaces.h"

namespace tornel::foundation {

class TObserverLinks;

// One observer's registration: its codes in attachment order, each with its enabled flag.
struct TNotifyItem
{
    IObserver* observer = nullptr; // weak
    std::vector<std::int32_t> codes;
    std::vector<bool> enabled; // parallel to codes
    bool defaultEnabled = true;
    INotifier* sender = nullptr;
    TObserverLinks* links = nullptr; // the observer's link record, when it keeps one

    // Index of the first occurrence of code, or -1.
    std::ptrdiff_t IndexOf(std::int32_t code) const;
};

class TNotifier : public TInterfaced<TAggregatedObject, INotifier, INotifySender>
{
public:
    explicit TNotifier(IUnknown* controller = nullptr);
    ~TNotifier() override;

    // INotifier
    void Attach(std::int32_t code, IObserver* observer) override;
    void AttachCodes(std::span<const std::int32_t> codes, IObserver* observer) override;
    void Detach(std::int32_t code, IObserver* observer) override;
    void DetachAll(IObserver* observer) override;
    void EnableCode(std::int32_t code, IObserver* observer, bool enabled) override;
    void EnableObserver(IObserver* observer, bool enabled) override;
    void EnableNotifications(bool enabled) override;

    // INotifySender
    bool HasObservers() override;
    bool IsObserved(std::int32_t code) override;
    void Notify(std::int32_t code) override { NotifyData(code, nullptr); }
    void NotifyData(std::int32_t code, void* data) override;
    void Collect(std::int32_t code, const GUID& iid, TIntfArray& list) override;
    void Clear() override;

    // The reference observers receive as the sender.
    INotifier* Sender() { return static_cast<INotifier*>(this); }
    // Whether observer has an entry (tests and the property channel use it).
    bool IsAttached(const IObserver* observer) const { return FindIndex(observer) >= 0; }
    std::int32_t DisableCount() const { return m_disableCount; }
    // True while the notifier lives; callers that call observers in a loop hold it.
    std::shared_ptr<const bool> AliveToken() const { return m_alive; }

    // Observers to be called for code, with the interface iid of each (property channel). The
    // references are not counted: a caller checks IsAttached before each call, which is safe
    // because an observer that dies detaches (TObserverLinks).
    struct TCollected
    {
        IObserver* observer;
        IUnknown* intf;
    };
    std::vector<TCollected> CollectEntries(std::int32_t code, const GUID& iid);

private:
    friend class TObserverLinks;
    void DetachLinks(TObserverLinks* links);

    std::ptrdiff_t FindIndex(const IObserver* observer) const;
    TNotifyItem& EntryFor(IObserver* observer);
    void FreeSlot(std::size_t index);

    std::vector<std::unique_ptr<TNotifyItem>> m_items; // a slot may be empty
    std::int32_t m_disableCount = 0;
    // Cleared when the notifier dies; a delivery checks it after each observer call, because an
    // observer may release the last reference to the notifier's owner.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Implemented by objects that own a notifier part, so helpers can reach the part itself.
class TNotifierOwner
{
public:
    virtual TNotifier& Notifier() = 0;

protected:
    ~TNotifierOwner() = default;
};

} // namespace tornel::foundation
