#pragma once
// What the machine itself allows a real-time thread, measured beside a real-time test.
//
// One thread pinned to each processor, at a real-time priority above every thread of Tornel's
// (the fill passes, the sound devices' clocks), sleeps a millisecond at a time. When it
// oversleeps, nothing of ours held it back: the kernel or the hypervisor kept the processor
// (on a virtual machine, a host busy with the guest's disk writes stalls it for 30 ms and
// more). It also samples a counter of the test's (starved frames) at every wake, so that the
// test can tell an underrun that followed such a stall from one that did not.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tornel::test {

class TStallWatch
{
public:
    // counter: read from the watch's threads, so it must be safe to call from any thread.
    explicit TStallWatch(std::function<std::uint64_t()> counter);
    ~TStallWatch();
    TStallWatch(const TStallWatch&) = delete;
    TStallWatch& operator=(const TStallWatch&) = delete;

    // Ends the watch; the figures below are read after it.
    void Stop();

    // Whether the threads got the real-time priority (without it they measure nothing useful).
    bool RealTime() const { return m_realTime.load(); }
    // The longest oversleep of any watch thread, beyond the millisecond asked for.
    double WorstStallMs() const;
    // Oversleeps of at least thresholdMs.
    std::size_t StallCount(double thresholdMs) const;
    // How much the counter rose in all, and how much of that rise was seen neither during a
    // stall of at least thresholdMs nor within windowMs after one ended.
    std::uint64_t Rise() const;
    std::uint64_t UnexcusedRise(double thresholdMs, double windowMs) const;
    // One line for a test's output.
    std::string Summary(double thresholdMs, double windowMs) const;

private:
    struct TStall
    {
        double startMs;
        double endMs;
    };
    struct TRise
    {
        double atMs;
        std::uint64_t amount;
    };
    struct TLane
    {
        std::vector<TStall> stalls;
        std::vector<TRise> rises;
        double worstMs = 0;
    };

    void Run(int cpu, TLane& lane);

    std::function<std::uint64_t()> m_counter;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_realTime{true};
    std::atomic<std::uint64_t> m_last{0};
    std::vector<TLane> m_lanes;
    std::vector<std::thread> m_threads;
};

// Keeps every processor from going idle while it lives: one thread per processor at the idle
// scheduling class spins, so any other thread takes the processor at once. A virtual machine's
// processor that halts when idle is woken by its host, often milliseconds late; this measures a
// real-time client against what the machine does when it is awake.
class TAwakeProcessors
{
public:
    TAwakeProcessors();
    ~TAwakeProcessors();
    TAwakeProcessors(const TAwakeProcessors&) = delete;
    TAwakeProcessors& operator=(const TAwakeProcessors&) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

} // namespace tornel::test
