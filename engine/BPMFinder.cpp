/*
 * Turns tap times into a tempo. Each tap's interval since the previous tap is checked against the
 * stored intervals, which are kept oldest first up to the capacity. Every accepted interval
 * recomputes the tempo and reports it through the result callback. A gap that is zero, negative or
 * longer than the limit empties the list, and so does a misfit once no credit is left.
 */
#include "engine/BPMFinder.h"

#include <cstdlib>

namespace tornel::engine {

namespace {
constexpr std::int64_t kLongestIntervalMs = 2000;
constexpr int kForgiven = 4;
} // namespace

TBPMFinder::TBPMFinder(std::uint32_t capacity, TResult result)
    : m_capacity(capacity ? capacity : 1), m_result(std::move(result))
{
    m_intervals.reserve(m_capacity);
}

void TBPMFinder::Clear()
{
    m_intervals.clear();
    m_credit = 0;
}

bool TBPMFinder::Consistent(std::int64_t interval) const
{
    if (m_intervals.empty()) return true;
    std::int64_t sum = 0;
    for (std::int32_t i : m_intervals) sum += i;
    // The tolerance is a tenth of the mean, using integer division, and every stored interval must
    // lie within it. With 500 and 520 stored, the mean is 510 and the tolerance 51, so 470 fits
    // and 460 fails because it is 60 from 520.
    const std::int64_t tolerance = sum / static_cast<std::int64_t>(m_intervals.size()) / 10;
    for (std::int32_t i : m_intervals)
        if (std::llabs(i - interval) > tolerance) return false;
    return true;
}

void TBPMFinder::Tap(std::int64_t timeMs)
{
    const std::int64_t interval = timeMs - m_lastTap;
    if (interval <= 0 || interval > kLongestIntervalMs) {
        Clear();
    } else if (Consistent(interval)) {
        m_credit = kForgiven;
        if (m_intervals.size() >= m_capacity) m_intervals.erase(m_intervals.begin());
        m_intervals.push_back(static_cast<std::int32_t>(interval));
        Compute();
    } else if (m_credit <= 0) {
        Clear();
    } else {
        --m_credit;
    }
    m_lastTap = timeMs;
}

void TBPMFinder::Compute()
{
    // m(k) = 60000 x the mean of 1/I over the first k intervals; each newer mean is averaged
    // with the result so far.
    double inverseSum = 0;
    double bpm = 0;
    for (std::size_t k = 0; k < m_intervals.size(); ++k) {
        inverseSum += 1.0 / m_intervals[k];
        const double mean = 60000.0 * inverseSum / static_cast<double>(k + 1);
        // Each step halves the weight of the earlier steps. Intervals 500 then 250 give 120 first,
        // then a mean of 180, averaged to 150.
        bpm = k == 0 ? mean : (mean + bpm) / 2.0;
    }
    if (m_result) m_result(static_cast<float>(bpm));
}

} // namespace tornel::engine
