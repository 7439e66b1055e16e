#pragma once
// The lockable base of the timer and of the players: a recursive lock (the same thread may
// nest). TryLockFor lets the timer thread give up when it is being stopped.
//
// The lock inherits priority: a fill pass runs on a real-time thread, and the user-interface
// thread that holds a player's lock for a seek would otherwise wait behind every ordinary
// process on a busy machine while the fill pass waits behind it, and the output runs dry.

#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

#include <pthread.h>

namespace tornel::engine {

class TSyncObject
{
public:
    TSyncObject()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
        // Where the system has no priority inheritance the lock is an ordinary recursive one.
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        if (pthread_mutex_init(&m_mutex, &attributes) != 0) {
            pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_NONE);
            pthread_mutex_init(&m_mutex, &attributes);
        }
        pthread_mutexattr_destroy(&attributes);
    }
    virtual ~TSyncObject() { pthread_mutex_destroy(&m_mutex); }
    TSyncObject(const TSyncObject&) = delete;
    TSyncObject& operator=(const TSyncObject&) = delete;

    void Lock() { pthread_mutex_lock(&m_mutex); }
    void Unlock() { pthread_mutex_unlock(&m_mutex); }
    bool TryLockFor(std::chrono::milliseconds timeout)
    {
#if defined(__SANITIZE_THREAD__)
        // The thread sanitizer does not see timed locks: poll (the timer's tick checks in
        // every 2 ms, so the waits are short).
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (pthread_mutex_trylock(&m_mutex) == 0) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
#else
        // A blocking wait, so that the holder inherits the waiter's priority.
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(timeout).count();
        deadline.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
        deadline.tv_nsec += static_cast<long>(ns % 1'000'000'000);
        if (deadline.tv_nsec >= 1'000'000'000) {
            deadline.tv_nsec -= 1'000'000'000;
            ++deadline.tv_sec;
        }
        int result;
        while ((result = pthread_mutex_timedlock(&m_mutex, &deadline)) == EINTR) {
        }
        return result == 0;
#endif
    }

    // For std::lock_guard / std::unique_lock.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    pthread_mutex_t m_mutex;
};

} // namespace tornel::engine
