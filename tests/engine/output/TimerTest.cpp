// The millisecond clock, the periodic timer and the main-thread poster.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/MMTimer.h"
#include "engine/MainThreadPoster.h"
#include "engine/MsClock.h"

namespace tornel::engine {
namespace {

using namespace std::chrono_literals;

TEST(MsClock, CountsMillisecondsAndCanBeReplaced)
{
    const std::uint32_t a = ClockMs();
    std::this_thread::sleep_for(30ms);
    // Unsigned subtraction keeps the elapsed count correct even if the 32-bit millisecond counter
    // wraps between the two reads.
    const std::uint32_t elapsed = ClockMs() - a;
    // The bound is 29 rather than 30, which leaves a millisecond of rounding between the two reads
    // of a 30 ms sleep.
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 500u);
    // The replacement source's value comes back from ClockMs unchanged, so callers see exactly
    // what the source returns.
    SetClockSource([]() -> std::uint32_t { return 0xFFFFFFF0u; });
    EXPECT_EQ(ClockMs(), 0xFFFFFFF0u);
    // Passing nullptr puts the real clock back, so later tests do not see the fixed value.
    SetClockSource(nullptr);
}

TEST(MMTimer, GranularityRules)
{
    struct TCase
    {
        std::uint32_t interval, granularity, expected;
    };
    // Each case is an interval and a requested granularity, with the value Granularity() must
    // report; a mismatch prints both inputs as "interval/granularity".
    for (TCase c : {TCase{20, 0, 5}, TCase{3, 0, 3}, TCase{50, 0, 10}, TCase{100, 2, 5}, TCase{10, 40, 10}})
        EXPECT_EQ(TMMTimer(c.interval, TThreadPriority::Normal, c.granularity).Granularity(), c.expected)
            << c.interval << "/" << c.granularity;
}

TEST(MMTimer, TicksAtItsIntervalAndStopsForGood)
{
    TMMTimer timer(20, TThreadPriority::AboveNormal);
    std::atomic<int> ticks{0};
    timer.SetOnTimer([&] { ++ticks; });
    const auto start = std::chrono::steady_clock::now();
    timer.SetEnabled(true);
    std::this_thread::sleep_for(400ms);
    timer.SetEnabled(false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int counted = ticks.load();
    // About one tick per 20 ms; generous bounds for a loaded two-core machine.
    EXPECT_GE(counted, static_cast<int>(seconds / 0.020 * 0.5));
    // For a 0.4 s run the upper bound is 0.4 / 0.020 + 1 = 21 ticks.
    EXPECT_LE(counted, static_cast<int>(seconds / 0.020) + 1);
    // Three more intervals pass with the timer off, so a tick that fired after SetEnabled(false)
    // returned would show up in the count.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(ticks.load(), counted) << "no tick after SetEnabled(false) returned";
}

TEST(MMTimer, AHandlerThatThrowsKeepsTheTimerRunning)
{
    // It is static so the capture-less lambda given to SetExceptionHandler can reach it.
    static std::atomic<int> reported{0};
    TMMTimer::SetExceptionHandler([](std::exception_ptr) { ++reported; });
    TMMTimer timer(5, TThreadPriority::Normal);
    std::atomic<int> ticks{0};
    timer.SetOnTimer([&] {
        ++ticks;
        throw std::runtime_error("tick failed");
    });
    timer.SetEnabled(true);
    std::this_thread::sleep_for(100ms);
    timer.SetEnabled(false);
    EXPECT_GE(ticks.load(), 3);
    // Every tick throws, so each tick must reach the handler exactly once.
    EXPECT_EQ(reported.load(), ticks.load());
    // Clearing the handler keeps it from applying to timers in later tests.
    TMMTimer::SetExceptionHandler(nullptr);
}

TEST(MMTimer, DisablingFromInsideTheTickDoesNotWait)
{
    TMMTimer timer(5, TThreadPriority::Normal);
    std::atomic<int> ticks{0};
    timer.SetOnTimer([&] {
        ++ticks;
        // This call runs on the timer's own thread; the test expects it to return there instead of
        // waiting for that thread.
        timer.SetEnabled(false);
    });
    timer.SetEnabled(true);
    std::this_thread::sleep_for(100ms);
    // In 100 ms at a 5 ms interval only one tick arrives, because the first tick turned the timer
    // off.
    EXPECT_EQ(ticks.load(), 1);
    EXPECT_FALSE(timer.Enabled());
    // The handler disables the timer again on its first new tick, so the total becomes exactly 2.
    timer.SetEnabled(true); // a fresh thread
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ticks.load(), 2);
}

TEST(MMTimer, StoppingWhileHoldingTheLockDoesNotDeadlock)
{
    // An owner stops its timer from a command that holds the timer's lock, while a tick is
    // waiting for that lock.
    TMMTimer timer(5, TThreadPriority::Normal);
    std::atomic<int> ticks{0};
    timer.SetOnTimer([&] { ++ticks; });
    timer.SetEnabled(true);
    std::this_thread::sleep_for(30ms);
    std::atomic<bool> done{false};
    std::thread owner([&] {
        timer.Lock();
        std::this_thread::sleep_for(30ms); // a tick is now waiting for the lock
        timer.SetEnabled(false);
        timer.Unlock();
        done = true;
    });
    // The loop polls for at most 200 × 10 ms = 2 s, so a deadlock shows up as a failed assertion.
    for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(done.load()) << "SetEnabled(false) under the lock deadlocked";
    owner.join();
    const int counted = ticks.load();
    std::this_thread::sleep_for(30ms);
    // Once the owner has disabled the timer, no tick arrives afterwards, not even the one that was
    // waiting for the lock.
    EXPECT_EQ(ticks.load(), counted);
}

TEST(MainThreadPoster, RunsAtOnceWithoutAPosterAndQueuesWithOne)
{
    int value = 0;
    // With no poster installed, the procedure runs on the calling thread before PostToMainThread
    // returns.
    PostToMainThread([](void* data) { ++*static_cast<int*>(data); }, &value);
    EXPECT_EQ(value, 1) << "no poster: called on the calling thread";
    // The test expects the procedure's exception to stay inside PostToMainThread; if it escaped,
    // the test would fail.
    PostToMainThread([](void*) { throw std::runtime_error("dropped"); }, nullptr);

    struct TQueue : IMainThreadPoster
    {
        std::vector<std::pair<TPostedProc, void*>> calls;
        void Post(TPostedProc proc, void* data) override { calls.emplace_back(proc, data); }
    } queue;
    SetMainThreadPoster(&queue);
    PostToMainThread([](void* data) { *static_cast<int*>(data) *= 10; }, &value);
    PostToMainThread([](void* data) { *static_cast<int*>(data) += 3; }, &value);
    // The poster is removed before the queued calls run, which shows that they are stored and not
    // run at posting time.
    SetMainThreadPoster(nullptr);
    EXPECT_EQ(value, 1) << "queued, not run";
    for (auto [proc, data] : queue.calls) proc(data);
    // In posting order the value goes 1 × 10 = 10, then 10 + 3 = 13; the reverse order would give
    // (1 + 3) × 10 = 40.
    EXPECT_EQ(value, 13) << "in posting order";
}

} // namespace
} // namespace tornel::engine
