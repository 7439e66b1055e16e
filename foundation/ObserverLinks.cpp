/*
 * Keeps the weak list of notifiers holding entries for this observer, so the destructor can detach
 * from each one still listed.
 */
#include "foundation/ObserverLinks.h"

#include <algorithm>

#include "foundation/Notifier.h"

namespace tornel::foundation {

TObserverLinks::~TObserverLinks()
{
    // DetachLinks calls back into RemoveLink, so walk a copy.
    const std::vector<TNotifier*> notifiers = m_notifiers;
    for (TNotifier* notifier : notifiers) {
        // A notifier that an earlier detach already took out of the list (one listed once per
        // entry, for instance) is no longer found, and is skipped.
        if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) != m_notifiers.end())
            notifier->DetachLinks(this);
    }
}

void TObserverLinks::RemoveLink(TNotifier* notifier)
{
    auto it = std::find(m_notifiers.begin(), m_notifiers.end(), notifier);
    if (it != m_notifiers.end()) m_notifiers.erase(it);
}

} // namespace tornel::foundation
