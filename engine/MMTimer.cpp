#include "engine/MMTimer.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tornel::engine {

namespace {

std::atomic<TMMTimer::TExceptionHandler> g_exceptionHandler{nullptr};

void ApplyPriority(TThreadPriority priority)
{
    // Above normal asks for real-time scheduling, below the audio servers' and backends' own
    // threads (JACK runs its clients at 9 and 10 by default, a sound server's I/O thread at
    // about 5): a fill pass must never hold up the thread that hands its audio to the device.
    // Where the system does not allow it, a raised nice level; failing that, normal.
    if (priority >= TThreadPriority::AboveNormal) {
        sched_param param{};
        param.sched_priority = priority == TThreadPriority::TimeCritical ? 4 : priority == TThreadPriority::Highest ? 3 : 1;
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) return;
    }
    int nice = 0;
    switch (priority) {
    case TThreadPriority::Idle: nice = 19; break;
    case TThreadPriority::Lowest: nice = 10; break;
    case TThreadPriority::BelowNormal: nice = 5; break;
    case TThreadPriority::Normal: return;
    case TThreadPriority::AboveNormal: nice = -5; break;
    default: nice = -10; break;
    }
    // Where raising is not allowed the thread keeps the normal priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), nice);
}

} // namespace

struct TMMTimer::TTimerThread
{
    std::atomic<bool> terminated{false};
    std::thread thread;
};

TMMTimer::TMMTimer(std::uint32_t intervalMs, TThreadPriority priority, std::uint32_t granularityMs)
    : m_interval(std::max<std::uint32_t>(intervalMs, 1)), m_priority(priority)
{
    std::uint32_t g = granularityMs ? granularityMs : m_interval / 5;
    g = std::max<std::uint32_t>(g, 5);
    m_granularity = std::min(g, m_interval);
}

TMMTimer::~TMMTimer()
{
    SetEnabled(false);
    JoinRetired();
}

void TMMTimer::JoinRetired()
{
    std::vector<std::shared_ptr<TTimerThread>> retired;
    {
        std::lock_guard lock(*this);
        retired.swap(m_retired);
    }
    for (auto& thread : retired) {
        if (!thread->thread.joinable()) continue;
        if (thread->thread.get_id() == std::this_thread::get_id())
            thread->thread.detach();
        else
            thread->thread.join();
    }
}

void TMMTimer::SetExceptionHandler(TExceptionHandler handler) { g_exceptionHandler.store(handler); }

void TMMTimer::SetOnTimer(THandler handler)
{
    std::lock_guard lock(*this);
    m_handler = std::move(handler);
}

void TMMTimer::SetEnabled(bool on)
{
    std::shared_ptr<TTimerThread> old;
    {
        std::lock_guard lock(*this);
        if (m_enabled.load() == on) return;
        m_enabled.store(on);
        old = std::move(m_thread);
    }
    if (old) {
        old->terminated.store(true);
        if (old->thread.get_id() == std::this_thread::get_id()) {
            // Called from the tick: the thread ends when the tick returns; it is joined later.
            std::lock_guard lock(*this);
            m_retired.push_back(std::move(old));
        } else if (old->thread.joinable()) {
            old->thread.join();
        }
    }
    bool fromTimerThread = false;
    {
        std::lock_guard lock(*this);
        for (const auto& thread : m_retired) fromTimerThread |= thread->thread.get_id() == std::this_thread::get_id();
    }
    if (!fromTimerThread) JoinRetired();
    if (on) {
        auto fresh = std::make_shared<TTimerThread>();
        std::lock_guard lock(*this);
        m_thread = fresh;
        fresh->thread = std::thread([this, fresh] { Run(fresh); });
    }
}

void TMMTimer::Run(const std::shared_ptr<TTimerThread>& self)
{
    ApplyPriority(m_priority);
    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(m_interval);
    const auto step = std::chrono::milliseconds(m_granularity);
    auto next = Clock::now() + interval;
    while (!self->terminated.load()) {
        auto now = Clock::now();
        const auto wake = next > now ? next : now + step;
        while (!self->terminated.load() && (now = Clock::now()) < wake) std::this_thread::sleep_until(std::min(wake, now + step));
        if (self->terminated.load()) break;
        Tick(*self);
        next += interval;
        if (next + std::chrono::seconds(1) < Clock::now()) next = Clock::now() + interval;
    }
}

void TMMTimer::Tick(const TTimerThread& self)
{
    // Wait for the lock only while the thread is wanted: whoever stops the timer may hold it.
    while (!TryLockFor(std::chrono::milliseconds(2)))
        if (self.terminated.load()) return;
    if (m_enabled.load() && !self.terminated.load() && m_handler) {
        try {
            m_handler();
        } catch (...) {
            if (TExceptionHandler handler = g_exceptionHandler.load()) handler(std::current_exception());
        }
    }
    Unlock();
}

} // namespace tornel::engine
