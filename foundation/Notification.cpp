/*
 * Stores callbacks as owned units in slots that are never reused or shrunk, so the index Add
 * returns stays valid; Fire walks only the slots present when it starts, and only while the
 * notification lives.
 */
#include "foundation/Notification.h"

namespace tornel::foundation {

std::size_t TNotification::Add(const TNotifyCallback& callback, const std::string& tag)
{
    m_units.push_back(std::make_unique<TNotifyUnit>(TNotifyUnit{callback, tag}));
    return m_units.size() - 1;
}

void TNotification::Remove(const TNotifyCallback& callback)
{
    for (auto& unit : m_units) {
        if (unit && unit->callback == callback) {
            unit.reset();
            return;
        }
    }
}

void TNotification::Fire(std::int32_t argument)
{
    if (!m_enabled) return;
    const auto alive = m_alive;
    const std::size_t count = m_units.size();
    for (std::size_t i = 0; i < count && *alive; ++i) {
        if (i >= m_units.size() || !m_units[i] || !m_units[i]->callback) continue;
        // Copied before the call, so a callback that removes its own unit keeps its function and
        // object for the running call.
        const TNotifyCallback callback = m_units[i]->callback;
        callback.code(callback.object, m_sender, argument);
    }
}

std::size_t TNotification::Count() const
{
    std::size_t count = 0;
    for (const auto& unit : m_units)
        if (unit) ++count;
    return count;
}

} // namespace tornel::foundation
