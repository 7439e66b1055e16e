#pragma once
// Linking a tree of skin elements to application objects. Each element resolves its ID in the
// context array (IdResolver.h), leaves its previous object's notifier, stores the new object and
// listens to it on the property channel; a window element adds its object to the contexts of
// its children. A child that cannot be linked stays unbound (its control keeps its loaded look)
// and its siblings are still linked. Linking against one empty context detaches every element.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "foundation/IdResolver.h"
#include "foundation/NotifyInterfaces.h"

namespace tornel::foundation {

// The element side of linking, implemented by skin elements and by the headless driver.
class ILinkElement
{
public:
    virtual const std::string& LinkId() const = 0;
    virtual TElementCategory LinkCategory() const = 0;
    // What objects' Bind receives: the element offering its binding interfaces.
    virtual com::IUnknown* BindingTarget() = 0;
    // Attached on code 0 of the object, when the object is a notifier.
    virtual IObserver* LinkObserver() = 0;
    virtual com::TComPtr<ISkinObject> LinkedObject() const = 0;
    virtual void SetLinkedObject(const com::TComPtr<ISkinObject>& object) = 0;
    // Stores the bound name and parameter and refreshes once (control elements).
    virtual void BoundRefresh(const std::string& name, const std::string& parameter) = 0;
    // Empties every closure slot (getters, setters and commands become unset).
    virtual void ClearBindings() = 0;
    // A window element may add contexts of its own after its linked object (a view adds the
    // object standing for its window); nothing by default.
    virtual void ExtendContexts(std::vector<com::TComPtr<ISkinObject>>& contexts) { (void)contexts; }
    virtual std::size_t LinkChildCount() const = 0;
    virtual ILinkElement* LinkChild(std::size_t index) = 0;

protected:
    ~ILinkElement() = default;
};

// Links element and its subtree; raises NotLinkedException when element itself does not resolve
// (its children's failures are swallowed).
void LinkElement(ILinkElement& element, std::span<const com::TComPtr<ISkinObject>> contexts);

// Clears the closures of element and its subtree; notifier registrations stay until the next
// link (link against one empty context to drop them).
void UnlinkElement(ILinkElement& element);

// Links against one empty context: every element of the tree leaves its object.
void DetachElement(ILinkElement& element);

} // namespace tornel::foundation
