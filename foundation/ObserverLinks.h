#pragma once
// Base of observers that may die while still attached. It remembers every notifier entry made
// for it; its destructor detaches from those notifiers, and a notifier that dies first forgets
// itself here. So whichever side goes first, no dangling observer is ever called and no dead
// notifier is ever touched.
//
// A class implementing IObserver derives from TObserverLinks as well; the notifier finds it at
// Attach. Observers that do not derive from it must detach (DetachAll) before they die.

#include <vector>

namespace tornel::foundation {

class TNotifier;

class TObserverLinks
{
public:
    TObserverLinks() = default;
    TObserverLinks(const TObserverLinks&) = delete;
    TObserverLinks& operator=(const TObserverLinks&) = delete;
    virtual ~TObserverLinks();

    // The number of notifier entries held for this observer.
    std::size_t LinkCount() const { return m_notifiers.size(); }

private:
    friend class TNotifier;
    void AddLink(TNotifier* notifier) { m_notifiers.push_back(notifier); }
    void RemoveLink(TNotifier* notifier);

    std::vector<TNotifier*> m_notifiers; // one element per entry, weak
};

} // namespace tornel::foundation
