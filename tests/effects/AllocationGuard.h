#pragma once
// Counts heap allocations made on this thread while a TNoAllocation guard is alive; the global
// operator new of the test program reports to it (AllocationGuard.cpp).

#include <cstddef>

namespace tornel::test {

class TNoAllocation
{
public:
    TNoAllocation();
    ~TNoAllocation();
    // Allocations seen since this guard was made.
    std::size_t Count() const;

private:
    std::size_t m_start;
    bool m_outer;
};

} // namespace tornel::test
