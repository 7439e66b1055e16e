/*
 * Moves owned objects between a free list and an in-use list under one mutex. Construction and
 * destruction run outside the lock.
 */
#include "engine/ObjectPool.h"

#include <algorithm>

namespace tornel::engine {

TPoolObject* TObjectPool::TakeObject()
{
    std::unique_ptr<TPoolObject> object;
    {
        std::lock_guard lock(m_mutex);
        if (!m_free.empty()) {
            object = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    // The factory runs without the lock, so a slow construction does not block other takes or
    // returns; if it throws, neither list changes.
    if (!object) object = m_factory();
    TPoolObject* raw = object.get();
    std::lock_guard lock(m_mutex);
    m_inUse.push_back(std::move(object));
    return raw;
}

void TObjectPool::ReturnObject(TPoolObject* object)
{
    if (!object) return;
    std::lock_guard lock(m_mutex);
    // Found by address with a linear search, so returning is proportional to the number of objects
    // in use.
    auto it = std::find_if(m_inUse.begin(), m_inUse.end(), [&](const auto& p) { return p.get() == object; });
    if (it == m_inUse.end()) return;
    m_free.push_back(std::move(*it));
    m_inUse.erase(it);
}

void TObjectPool::TrimFree(std::size_t keep)
{
    std::vector<std::unique_ptr<TPoolObject>> doomed;
    {
        std::lock_guard lock(m_mutex);
        while (m_free.size() > keep) {
            doomed.push_back(std::move(m_free.back()));
            m_free.pop_back();
        }
    }
    // Destroyed outside the lock: a streaming buffer's destructor waits for its device's mixer.
}

void TObjectPool::ClearAll()
{
    TrimFree(0);
    std::vector<std::unique_ptr<TPoolObject>> doomed;
    {
        std::lock_guard lock(m_mutex);
        // The in-use objects are destroyed when doomed goes out of scope, after the lock is
        // released.
        doomed.swap(m_inUse);
    }
}

std::size_t TObjectPool::FreeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_free.size();
}

std::size_t TObjectPool::InUseCount() const
{
    std::lock_guard lock(m_mutex);
    return m_inUse.size();
}

} // namespace tornel::engine
