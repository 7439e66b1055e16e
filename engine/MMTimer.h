#pragma once
// A periodic timer that runs its tick handler on a thread of its own (the players' fill and the
// recorder's pull run on it). The thread wakes on absolute deadlines, so the period does not
// drift with the tick's own run time; after a stall it catches up one tick per granularity
// step until the debt is paid (a stall of more than a second is forgiven).
//
// The tick runs under the timer's lock (its TSyncObject), which owners that derive from the
// timer take around their own state. Stopping never waits under that lock: a tick waiting for
// the lock gives up as soon as its thread is told to end, so an owner may disable the timer
// while it holds the lock itself.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "engine/SyncObject.h"

namespace tornel::engine {

enum class TThreadPriority
{
    Idle,
    Lowest,
    BelowNormal,
    Normal,
    AboveNormal,
    Highest,
    TimeCritical
};

class TMMTimer : public TSyncObject
{
public:
    using THandler = std::function<void()>;
    using TExceptionHandler = void (*)(std::exception_ptr);

    // granularity 0 means interval / 5; it is then kept within 5 .. interval.
    TMMTimer(std::uint32_t intervalMs, TThreadPriority priority, std::uint32_t granularityMs = 0);
    ~TMMTimer() override;
    TMMTimer(const TMMTimer&) = delete;
    TMMTimer& operator=(const TMMTimer&) = delete;

    // Assigned by the owner before enabling.
    void SetOnTimer(THandler handler);
    // After SetEnabled(false) returns on another thread, no tick runs or will run. From inside
    // a tick it does not wait: the thread ends when the tick returns.
    void SetEnabled(bool on);
    bool Enabled() const { return m_enabled.load(); }
    std::uint32_t Interval() const { return m_interval; }
    std::uint32_t Granularity() const { return m_granularity; }

    // Where exceptions from tick handlers go (the application's handler); by default they are
    // dropped. The timer keeps running either way.
    static void SetExceptionHandler(TExceptionHandler handler);

private:
    struct TTimerThread;
    void Run(const std::shared_ptr<TTimerThread>& self);
    void Tick(const TTimerThread& self);
    // Joins the threads that were stopped from their own tick (they end as soon as the tick
    // returns); a thread joining itself (a timer destroyed by its own handler) is let go.
    void JoinRetired();

    std::uint32_t m_interval;
    std::uint32_t m_granularity;
    TThreadPriority m_priority;
    std::atomic<bool> m_enabled{false};
    THandler m_handler;
    std::shared_ptr<TTimerThread> m_thread;
    std::vector<std::shared_ptr<TTimerThread>> m_retired;
};

} // namespace tornel::engine
