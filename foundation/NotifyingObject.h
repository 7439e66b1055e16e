#pragma once
// An interfaced object that owns a notifier part and offers INotifier and INotifySender by
// forwarding to it. Model objects derive from it, adding ISkinObject and their own interfaces:
//
//   class TDeckObject : public TInterfaced<TNotifyingObject<>, ISkinObject, IPlayerObject>
//   {
//       bool Bind(const std::string& name, IUnknown* element) override
//       {
//           if (name == "Play") return BindCommand(element, [this] { Play(); }), true;
//           return false;
//       }
//       ...
//   };
//   auto deck = NewObject<TDeckObject>();           // counted from here on
//   NotifyPropertyChanged(deck->Notifier(), "Pitch"); // tells the bound elements

#include "foundation/Notifier.h"

namespace tornel::foundation {

template <class TBase = TInterfacedObject>
class TNotifyingObject : public TInterfaced<TBase, INotifier, INotifySender>, public TNotifierOwner
{
public:
    TNotifier& Notifier() override { return m_notifier; }

    void Attach(std::int32_t code, IObserver* observer) override { m_notifier.Attach(code, observer); }
    void AttachCodes(std::span<const std::int32_t> codes, IObserver* observer) override
    {
        m_notifier.AttachCodes(codes, observer);
    }
    void Detach(std::int32_t code, IObserver* observer) override { m_notifier.Detach(code, observer); }
    void DetachAll(IObserver* observer) override { m_notifier.DetachAll(observer); }
    void EnableCode(std::int32_t code, IObserver* observer, bool enabled) override
    {
        m_notifier.EnableCode(code, observer, enabled);
    }
    void EnableObserver(IObserver* observer, bool enabled) override
    {
        m_notifier.EnableObserver(observer, enabled);
    }
    void EnableNotifications(bool enabled) override { m_notifier.EnableNotifications(enabled); }

    bool HasObservers() override { return m_notifier.HasObservers(); }
    bool IsObserved(std::int32_t code) override { return m_notifier.IsObserved(code); }
    void Notify(std::int32_t code) override { m_notifier.Notify(code); }
    void NotifyData(std::int32_t code, void* data) override { m_notifier.NotifyData(code, data); }
    void Collect(std::int32_t code, const GUID& iid, TIntfArray& list) override
    {
        m_notifier.Collect(code, iid, list);
    }
    void Clear() override { m_notifier.Clear(); }

protected:
    TNotifyingObject() : m_notifier(static_cast<INotifier*>(this)) {}

private:
    TNotifier m_notifier;
};

} // namespace tornel::foundation
