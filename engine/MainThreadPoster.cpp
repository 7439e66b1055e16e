#include "engine/MainThreadPoster.h"

#include <mutex>

namespace tornel::engine {

namespace {
std::mutex g_mutex;
IMainThreadPoster* g_poster = nullptr;
} // namespace

void SetMainThreadPoster(IMainThreadPoster* poster)
{
    std::lock_guard lock(g_mutex);
    g_poster = poster;
}

bool HasMainThreadPoster()
{
    std::lock_guard lock(g_mutex);
    return g_poster != nullptr;
}

void PostToMainThread(TPostedProc proc, void* data)
{
    if (!proc) return;
    {
        std::lock_guard lock(g_mutex);
        if (g_poster) {
            g_poster->Post(proc, data);
            return;
        }
    }
    try {
        proc(data);
    } catch (...) {
        // Same as on the GUI thread: a posted call's exception goes no further.
    }
}

void TQueuedPoster::Post(TPostedProc proc, void* data)
{
    std::lock_guard lock(m_lock);
    m_calls.emplace_back(proc, data);
}

std::size_t TQueuedPoster::Drain()
{
    std::vector<std::pair<TPostedProc, void*>> calls;
    {
        std::lock_guard lock(m_lock);
        calls.swap(m_calls);
    }
    for (auto& [proc, data] : calls) {
        try {
            proc(data);
        } catch (...) {
            // As on the GUI thread: a posted call's exception goes no further.
        }
    }
    return calls.size();
}

} // namespace tornel::engine
