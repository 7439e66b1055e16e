/*
 * Implements two helpers for real-time tests. The first is a watch that times the oversleeps of
 * one real-time thread per processor and ties rises of a test counter to them. The second keeps
 * every processor busy with spinning threads at the idle scheduling class. Each watch thread
 * records only into its own lane, so recording needs no lock, and the lanes are read once Stop has
 * joined the threads. A shared atomic holds the last counter value seen, so each rise is recorded
 * by one thread. The query methods combine the lanes into the worst stall, a stall count, and the
 * rise that no stall excuses.
 */
#include "tests/support/StallWatch.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tornel::test {
namespace {

// Above the decks' fill passes (3) and the sound devices' clock threads (10).
constexpr int kWatchPriority = 20;
// Room for one run's records, reserved before the threads start so that they never allocate.
constexpr std::size_t kRecords = 8192;

double NowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

} // namespace

TStallWatch::TStallWatch(std::function<std::uint64_t()> counter) : m_counter(std::move(counter))
{
    // The starting value is the baseline, so any count from before the watch is not treated as a
    // rise.
    m_last.store(m_counter());
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    m_lanes.resize(cpus);
    for (TLane& lane : m_lanes) {
        // The lanes are sized and reserved before any thread starts, and Run never pushes past
        // kRecords, so the vectors never reallocate under a running thread.
        lane.stalls.reserve(kRecords);
        lane.rises.reserve(kRecords);
    }
    for (unsigned cpu = 0; cpu < cpus; ++cpu) m_threads.emplace_back([this, cpu] { Run(int(cpu), m_lanes[cpu]); });
}

TStallWatch::~TStallWatch() { Stop(); }

void TStallWatch::Stop()
{
    // Threads check the flag after each sleep, so the joins wait about a millisecond.
    m_stop.store(true);
    for (std::thread& thread : m_threads)
        if (thread.joinable()) thread.join();
}

void TStallWatch::Run(int cpu, TLane& lane)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    // Pinning one thread to each processor lets an oversleep on any processor show up.
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    sched_param param{};
    param.sched_priority = kWatchPriority;
    // A refused SCHED_FIFO clears the flag, but the thread still keeps measuring at its normal
    // priority.
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) != 0) m_realTime.store(false);
    double last = NowMs();
    while (!m_stop.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double now = NowMs();
        // The excess over the requested millisecond: a wake 4.5 ms after the last one gives 3.5.
        const double over = now - last - 1.0;
        lane.worstMs = std::max(lane.worstMs, over);
        // The record keeps the wake times, so the oversleep is later recomputed as end - start -
        // 1.
        if (over >= 1.0 && lane.stalls.size() < kRecords) lane.stalls.push_back({last, now});
        last = now;
        // Whichever thread sees the counter move first takes the rise.
        const std::uint64_t value = m_counter();
        std::uint64_t seen = m_last.load();
        // A failed exchange reloads seen; the loop ends when this thread has stored value, or when
        // another thread has stored something at least as large.
        while (value > seen && !m_last.compare_exchange_weak(seen, value)) {
        }
        // value > seen holds only for the winner of the exchange, which records the rise; once its
        // lane is full, the rise is claimed but not kept.
        if (value > seen && lane.rises.size() < kRecords) lane.rises.push_back({now, value - seen});
    }
}

double TStallWatch::WorstStallMs() const
{
    double worst = 0;
    for (const TLane& lane : m_lanes) worst = std::max(worst, lane.worstMs);
    return worst;
}

std::size_t TStallWatch::StallCount(double thresholdMs) const
{
    std::size_t count = 0;
    for (const TLane& lane : m_lanes)
        count += std::count_if(lane.stalls.begin(), lane.stalls.end(),
                               [&](const TStall& s) { return s.endMs - s.startMs - 1.0 >= thresholdMs; });
    return count;
}

std::uint64_t TStallWatch::Rise() const
{
    std::uint64_t total = 0;
    for (const TLane& lane : m_lanes)
        for (const TRise& rise : lane.rises) total += rise.amount;
    return total;
}

std::uint64_t TStallWatch::UnexcusedRise(double thresholdMs, double windowMs) const
{
    std::uint64_t total = 0;
    for (const TLane& lane : m_lanes) {
        for (const TRise& rise : lane.rises) {
            bool excused = false;
            for (const TLane& other : m_lanes)
                for (const TStall& s : other.stalls)
                    excused = excused || (s.endMs - s.startMs - 1.0 >= thresholdMs && rise.atMs >= s.startMs &&
                                          rise.atMs <= s.endMs + windowMs);
            if (!excused) total += rise.amount;
        }
    }
    return total;
}

std::string TStallWatch::Summary(double thresholdMs, double windowMs) const
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "machine: worst stall of a real-time thread %.1f ms, %zu stalls of %.0f ms or more%s; counter rose %llu, "
                  "%llu of it away from a stall",
                  WorstStallMs(), StallCount(thresholdMs), thresholdMs, RealTime() ? "" : " (no real-time priority)",
                  static_cast<unsigned long long>(Rise()),
                  static_cast<unsigned long long>(UnexcusedRise(thresholdMs, windowMs)));
    return text;
}

TAwakeProcessors::TAwakeProcessors()
{
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned cpu = 0; cpu < cpus; ++cpu)
        m_threads.emplace_back([this, cpu] {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            pthread_setaffinity_np(pthread_self(), sizeof set, &set);
            sched_param param{};
            // A SCHED_IDLE thread runs only when nothing else wants the processor, so it gives the
            // processor up at once to any other thread.
            pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
            while (!m_stop.load(std::memory_order_relaxed)) {
            }
        });
}

TAwakeProcessors::~TAwakeProcessors()
{
    m_stop.store(true);
    // The destructor blocks until every spinner has seen the flag and returned.
    for (std::thread& thread : m_threads) thread.join();
}

} // namespace tornel::test
