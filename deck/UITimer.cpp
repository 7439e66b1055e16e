/*
 * Ticks pass from the timer thread to the user-interface thread. OnTimer posts Deliver with a heap
 * copy of the shared_ptr to the shared state, and the busy counter allows only one post at a time.
 * Deliver calls the owner's Tick under the shared lock, which notifies observers. A process-wide
 * instance is created, swapped or released under its own mutex.
 */
#include "deck/UITimer.h"

#include <mutex>

#include "engine/MainThreadPoster.h"
#include "foundation/InterfacedObject.h"

namespace tornel::deck {

namespace {
std::mutex g_instanceLock;
com::TComPtr<TUITimer> g_instance;
} // namespace

TUITimer::TUITimer(bool running)
{
    // Set even without a timer, so the destructor's handshake with Deliver holds either way.
    m_shared->owner = this;
    if (!running) return;
    m_timer = std::make_unique<engine::TMMTimer>(kPeriodMs, engine::TThreadPriority::Normal, kResolutionMs);
    m_timer->SetOnTimer([this] { OnTimer(); });
    m_timer->SetEnabled(true);
}

TUITimer::~TUITimer()
{
    // The timer is stopped before the owner is cleared.
    if (m_timer) {
        m_timer->SetEnabled(false);
        m_timer.reset();
    }
    // A tick being delivered on another thread ends first; one still queued finds no owner.
    std::lock_guard lock(m_shared->lock);
    m_shared->owner = nullptr;
}

void TUITimer::OnTimer()
{
    std::int32_t expected = 0;
    if (!m_shared->busy.compare_exchange_strong(expected, 1)) return; // a tick is still waiting
    // The heap shared_ptr keeps the shared state alive until Deliver deletes it, even after this
    // object is gone.
    engine::PostToMainThread(&TUITimer::Deliver, new std::shared_ptr<TShared>(m_shared));
}

void TUITimer::Deliver(void* data)
{
    std::unique_ptr<std::shared_ptr<TShared>> held(static_cast<std::shared_ptr<TShared>*>(data));
    TShared& shared = **held;
    struct TDone
    {
        TShared& shared;
        // busy drops on every exit, including an exception from Tick, so the next timer event can
        // post again.
        ~TDone() { shared.busy.fetch_sub(1); }
    } done{shared};
    std::lock_guard lock(shared.lock);
    if (shared.owner) shared.owner->Tick(static_cast<std::int32_t>(kPeriodMs));
}
void TUITimer::Tick(std::int32_t ms)
{
    std::int32_t value = ms;
    NotifyData(foundation::kTickCode, &value);
}

TUITimer& TUITimer::Instance()
{
    std::lock_guard lock(g_instanceLock);
    if (!g_instance) g_instance = foundation::NewObject<TUITimer>(true);
    return *g_instance;
}

void TUITimer::ReleaseInstance()
{
    // gone is destroyed after the lock is released, so the old timer's destructor runs outside
    // g_instanceLock.
    com::TComPtr<TUITimer> gone;
    {
        std::lock_guard lock(g_instanceLock);
        gone = std::move(g_instance);
    }
}

void TUITimer::SetInstance(com::TComPtr<TUITimer> timer)
{
    // gone is declared before the lock_guard, so it is destroyed after the lock is released.
    com::TComPtr<TUITimer> gone;
    std::lock_guard lock(g_instanceLock);
    gone = std::move(g_instance);
    g_instance = std::move(timer);
}

} // namespace tornel::deck
