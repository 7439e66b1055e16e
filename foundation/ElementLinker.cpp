/*
 * Links one element by resolving its ID and moving the notifier registration from its old object
 * to its new one. It then recurses into the children with contexts that a window element may
 * extend.
 */
#include "foundation/ElementLinker.h"

#include "foundation/InterfacedObject.h"

namespace tornel::foundation {

void LinkElement(ILinkElement& element, std::span<const com::TComPtr<ISkinObject>> contexts)
{
    // A resolution failure raises out of here before the element's stored object or its
    // registration changes.
    const TResolvedId resolved =
        ResolveId(contexts, element.LinkId(), element.LinkCategory(), element.BindingTarget(),
                  [&element](const TResolvedId& r) { element.BoundRefresh(r.name, r.parameter); });

    IObserver* observer = element.LinkObserver();
    if (auto previous = element.LinkedObject()) {
        if (auto notifier = QueryAs<INotifier>(previous.Get()); notifier && observer)
            notifier->DetachAll(observer);
    }
    element.SetLinkedObject(resolved.object);
    if (resolved.object) {
        if (auto notifier = QueryAs<INotifier>(resolved.object.Get()); notifier && observer)
            notifier->Attach(kPropertyCode, observer);
    }

    // This is a copy, so what this window adds reaches only its own subtree and never its
    // siblings.
    std::vector<com::TComPtr<ISkinObject>> childContexts(contexts.begin(), contexts.end());
    if (element.LinkCategory() == TElementCategory::Window && resolved.object)
        childContexts.push_back(resolved.object);
    if (element.LinkCategory() == TElementCategory::Window) element.ExtendContexts(childContexts);

    for (std::size_t i = 0; i < element.LinkChildCount(); ++i) {
        ILinkElement* child = element.LinkChild(i);
        if (!child) continue;
        try {
            LinkElement(*child, childContexts);
        } catch (const std::exception&) {
            // The child and its subtree stay unbound.
        }
    }
}

void UnlinkElement(ILinkElement& element)
{
    element.ClearBindings();
    for (std::size_t i = 0; i < element.LinkChildCount(); ++i)
        if (ILinkElement* child = element.LinkChild(i)) UnlinkElement(*child);
}

void DetachElement(ILinkElement& element)
{
    const com::TComPtr<ISkinObject> empty;
    // An empty context resolves every ID to an empty object, so each element detaches from its
    // previous notifier and attaches to nothing.
    LinkElement(element, std::span<const com::TComPtr<ISkinObject>>(&empty, 1));
}

} // namespace tornel::foundation
