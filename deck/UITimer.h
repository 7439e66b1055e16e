#pragma once
// The display tick: one 50 ms timer for the whole program that every deck-facing object
// observes (code kTickCode, Data -> the milliseconds elapsed as an int32). The timer thread only
// posts; observers are told on the user-interface thread, and at most one tick waits at a time:
// when the user-interface thread is held up, the ticks in between are dropped, never queued.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "engine/MMTimer.h"
#include "foundation/NotifyingObject.h"

namespace tornel::deck {

class TUITimer final : public foundation::TNotifyingObject<>
{
public:
    static constexpr std::uint32_t kPeriodMs = 50;
    static constexpr std::uint32_t kResolutionMs = 10;

    // running: start the periodic timer now (the application); false leaves ticks to Advance
    // (a driver with its own clock, tests).
    explicit TUITimer(bool running = true);
    ~TUITimer() override;

    // Tells every observer that ms milliseconds passed (0: refresh now). User-interface thread.
    void Tick(std::int32_t ms);
    // An immediate refresh (no time elapsed).
    void Refresh() { Tick(0); }
    std::int32_t Busy() const { return m_shared->busy.load(); }

    // The program's timer, made on first request; Release ends it (program end).
    static TUITimer& Instance();
    static void ReleaseInstance();
    // Puts a timer of the caller's making in place of the program's (a driver with its own clock).
    static void SetInstance(com::TComPtr<TUITimer> timer);

    // Timer thread: drops the event while a tick is pending, else posts one.
    void OnTimer();

private:
    // What a posted tick holds: it outlives the timer, so a tick posted just before the timer
    // goes finds no owner and does nothing.
    struct TShared
    {
        std::atomic<std::int32_t> busy{0};
        std::recursive_mutex lock;
        TUITimer* owner = nullptr;
    };
    static void Deliver(void* data);

    std::shared_ptr<TShared> m_shared = std::make_shared<TShared>();
    std::unique_ptr<engine::TMMTimer> m_timer;
};

} // namespace tornel::deck
