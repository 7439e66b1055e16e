#pragma once
// Hands a function call from any thread to the GUI thread. The application installs a poster
// (on Qt's queued calls); without one, before start-up finished or after shutdown began, the
// call runs at once on the calling thread. Calls posted from one thread run in posting order;
// an exception raised by a posted call is swallowed by the poster.

#include <mutex>
#include <utility>
#include <vector>

namespace tornel::engine {

using TPostedProc = void (*)(void* data);

class IMainThreadPoster
{
public:
    virtual ~IMainThreadPoster() = default;
    // Queues proc(data) on the GUI thread and returns at once.
    virtual void Post(TPostedProc proc, void* data) = 0;
};

// A poster for a program whose main thread has no event loop (the headless driver, tests): calls
// wait in a queue until the main thread drains it. Post is safe from any thread.
class TQueuedPoster final : public IMainThreadPoster
{
public:
    void Post(TPostedProc proc, void* data) override;
    // Main thread: runs every call queued so far, in posting order; answers how many ran.
    // Calls posted while draining wait for the next drain.
    std::size_t Drain();

private:
    std::mutex m_lock;
    std::vector<std::pair<TPostedProc, void*>> m_calls;
};

// Installs the poster (none removes it). The poster must outlive its installation.
void SetMainThreadPoster(IMainThreadPoster* poster);
void PostToMainThread(TPostedProc proc, void* data);
// Whether a poster is installed (calls posted now reach the GUI thread rather than running at once).
bool HasMainThreadPoster();

} // namespace tornel::engine
