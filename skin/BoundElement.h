#pragma once
// The base of every skin element that binds to an application object: the control elements and
// the window elements (View, Message, Template).
//
// Life of an element: load (control created, properties set, HookControl connects the control's
// events) -> link (the object's Bind hands closures through the binding interfaces the element
// class offers, then BoundRefresh stores the bound Name and Parameter and refreshes once) ->
// refresh whenever the object reports the bound name on its property channel -> relink or
// unlink (ClearBindings empties every closure slot; the control keeps its last values) ->
// release (the element detaches from its object; the control is freed).
//
// Refresh pushes the getters' values into the control inside the refreshing flag: control
// events raised by the refresh itself are not forwarded, so a value never echoes back to its
// setter. User events are forwarded to the bound setter or command; unbound slots are skipped.
// An error raised by a getter during a refresh reaches whoever asked for the refresh; an error
// raised by a handler during a user event is logged and dropped (nothing throws through Qt).
//
// GUI thread only.

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "foundation/BindingInterfaces.h"
#include "foundation/ElementLinker.h"
#include "foundation/InterfacedObject.h"
#include "foundation/NotReferencedInterfacedObject.h"
#include "foundation/NotifyInterfaces.h"
#include "skin/ControlElement.h"

namespace tornel::skin {

// Calls a function for the events of one QObject; the element that installed it owns it, so the
// filter goes with the element.
class TEventRelay : public QObject
{
public:
    using THandler = std::function<bool(QObject* watched, QEvent* event)>;
    TEventRelay(QObject* watched, THandler handler);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    THandler m_handler;
};

class TBoundElement
    : public foundation::TInterfaced<foundation::TNotReferencedInterfacedObject, foundation::IObserver,
                                     foundation::IPropertyObserver, foundation::IVisibleBinding>,
      public TControlElement,
      public foundation::ILinkElement
{
public:
    TBoundElement(TSkinElement* parent, TLoadContext& context);
    ~TBoundElement() override;

    // Re-reads every bound getter into the control (see the header comment).
    void Refresh();
    bool Refreshing() const { return m_refreshing; }
    // The bound name and parameter (empty before the element was linked).
    const std::string& BoundName() const { return m_name; }
    const std::string& BoundParameter() const { return m_parameter; }
    // The object the element is linked to (empty when unlinked or detached).
    com::TComPtr<foundation::ISkinObject> LinkedObject() const override { return m_linked; }

    // True while any element anywhere refreshes or forwards a user event: a skin change asked
    // for then must wait until the event is over (the element asking is part of the skin).
    static bool InEvent() { return s_eventDepth > 0; }

    foundation::ILinkElement* LinkInterface() override { return this; }

    // IVisibleBinding
    void SetVisibleGetter(foundation::TBoolGetter getter) override { m_visible = std::move(getter); }
    // IObserver: the property channel arrives through IPropertyObserver; nothing to do here.
    void Update(std::int32_t, foundation::INotifier*, void*) override {}
    // IPropertyObserver: refreshes when name is the bound name (exact; any of names ignoring case).
    void PropertyChanged(const std::string& name) override;
    void PropertiesChanged(std::span<const std::string> names) override;

    // ILinkElement
    const std::string& LinkId() const override { return m_linkId; }
    foundation::TElementCategory LinkCategory() const override;
    com::IUnknown* BindingTarget() override { return AsUnknown(); }
    foundation::IObserver* LinkObserver() override { return static_cast<foundation::IObserver*>(this); }
    void SetLinkedObject(const com::TComPtr<foundation::ISkinObject>& object) override { m_linked = object; }
    void BoundRefresh(const std::string& name, const std::string& parameter) override;
    void ClearBindings() override;
    std::size_t LinkChildCount() const override { return Children().size(); }
    foundation::ILinkElement* LinkChild(std::size_t index) override;

protected:
    void LoadAttributes(const ISkinAttributes& attrs) override;
    // The element-specific part of a refresh (after the visibility getter was applied).
    virtual void DoRefresh() {}
    // Empties the closure slots of the element class (the visibility getter is the base's).
    virtual void ClearOwnBindings() {}
    // Runs when the element was bound, before its first refresh (a button sets StayDown here).
    virtual void Bound() {}
    // Whether a refresh applies the visibility getter (some element kinds accept and ignore it).
    virtual bool AppliesVisibility() const { return true; }

    // Wraps a control event handler: it does nothing once the element is gone, nothing while the
    // element refreshes, and otherwise counts as an event in progress (see InEvent) and logs
    // and drops what the handler raises.
    template <class F> auto Forward(F handler)
    {
        std::weak_ptr<bool> alive = m_alive;
        return [this, alive, handler = std::move(handler)](auto&&... args) {
            if (alive.expired() || m_refreshing) return;
            RunEvent([&] { handler(std::forward<decltype(args)>(args)...); });
        };
    }
    // Runs an event's work as Forward does (for event filters and Qt signals).
    void RunEvent(const std::function<void()>& work);
    // Installs an event filter on watched that lives as long as the element.
    void WatchEvents(QObject* watched, TEventRelay::THandler handler);
    // Whether the element still exists (for callbacks that may outlive it).
    std::weak_ptr<bool> AliveToken() const { return m_alive; }

private:
    static inline int s_eventDepth = 0;

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    com::TComPtr<foundation::ISkinObject> m_linked;
    std::string m_linkId;
    std::string m_name;
    std::string m_parameter;
    foundation::TBoolGetter m_visible;
    bool m_refreshing = false;
    std::vector<std::unique_ptr<TEventRelay>> m_relays;
};

} // namespace tornel::skin
