#pragma once
// The lockable base of the timer and of the players: a recursive lock (the same thread may
// nest). TryLockFor lets the timer thread give up when it is being stopped.

#include <chrono>
#include <mutex>

namespace tornel::engine {

class TSyncObject
{
public:
    virtual ~TSyncObject() = default;
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    bool TryLockFor(std::chrono::milliseconds timeout) { return m_mutex.try_lock_for(timeout); }

    // For std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_timed_mutex m_mutex;
};

} // namespace tornel::engine
