#pragma once
// Tap tempo: the intervals between the DJ's taps (at most 16 kept, oldest first) give a tempo
// that leans towards the recent taps. A tap that does not fit the others is forgiven up to four
// times in a row; a pause over two seconds starts over.

#include <cstdint>
#include <functional>
#include <vector>

namespace tornel::engine {

class TBPMFinder
{
public:
    using TResult = std::function<void(float bpm)>;

    explicit TBPMFinder(std::uint32_t capacity = 16, TResult result = {});

    // time in milliseconds of the tap (any monotonic clock).
    void Tap(std::int64_t timeMs);
    void Clear();
    void SetResult(TResult result) { m_result = std::move(result); }

    const std::vector<std::int32_t>& Intervals() const { return m_intervals; }
    int Credit() const { return m_credit; }

private:
    bool Consistent(std::int64_t interval) const;
    void Compute();

    std::uint32_t m_capacity;
    std::int64_t m_lastTap = 0;
    int m_credit = 0;
    std::vector<std::int32_t> m_intervals;
    TResult m_result;
};

} // namespace tornel::engine
