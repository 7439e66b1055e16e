#pragma once
// The lockable base of the timer and of the players: a recursive lock (the same thread may
// nest). TryLockFor lets the timer thread give up when it is being stopped.

#include <chrono>
#include <mutex>
#include <thread>

namespace tornel::engine {

class TSyncObject
{
public:
    virtual ~TSyncObject() = default;
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    // Polls rather than waiting on a timed lock: timed locks are invisible to the thread
    // sanitizer, and the waits here are short (the timer's tick checks in every 2 ms).
    bool TryLockFor(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (m_mutex.try_lock()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    // For std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_mutex;
};

} // namespace tornel::engine
