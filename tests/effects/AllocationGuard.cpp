/*
 * Replaces the program's global operator new and delete with malloc and free, counting each new
 * made on a thread while that thread's watching flag is on. A TNoAllocation guard turns the flag
 * on, remembers the count at that moment, and Count returns how much the count has grown since.
 * Only the outermost guard on a thread turns the flag off again, so nested guards keep counting
 * until it ends.
 */
#include "tests/effects/AllocationGuard.h"

#include <cstdlib>
#include <new>

namespace {
thread_local bool t_watching = false;
thread_local std::size_t t_count = 0;

void* Allocate(std::size_t size)
{
    if (t_watching) ++t_count;
    // A zero-byte request still asks malloc for one byte, so new gives a usable pointer or throws
    // bad_alloc.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (t_watching) ++t_count;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    if (t_watching) ++t_count;
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tornel::test {

// m_outer is true only when no guard was already active on this thread.
TNoAllocation::TNoAllocation() : m_start(t_count), m_outer(!t_watching) { t_watching = true; }
TNoAllocation::~TNoAllocation()
{
    if (m_outer) t_watching = false;
}
std::size_t TNoAllocation::Count() const { return t_count - m_start; }

} // namespace tornel::test
