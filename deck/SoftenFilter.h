#pragma once
// The moving average that smooths a measured jog rate: a ring of N values, the average of all N
// (slots never written count as 0, so after a clear the average climbs over N additions).

#include <cstdint>
#include <vector>

namespace tornel::controllers {

class TSoftenFilter
{
public:
    explicit TSoftenFilter(std::int32_t length) { SetLength(length); }

    // Resizes the ring (at least one value) and clears it.
    void SetLength(std::int32_t length)
    {
        m_ring.assign(static_cast<std::size_t>(length > 0 ? length : 1), 0.0);
        m_index = 0;
    }
    // Stores value at the write index, answers the average, then moves the index on.
    double Add(double value)
    {
        m_ring[m_index] = value;
        const double average = Average();
        m_index = (m_index + 1) % m_ring.size();
        return average;
    }
    double Average() const
    {
        double sum = 0;
        for (double v : m_ring) sum += v;
        return sum / static_cast<double>(m_ring.size());
    }
    // All values 0; the write index is kept.
    void Clear()
    {
        for (double& v : m_ring) v = 0;
    }
    std::int32_t Length() const { return static_cast<std::int32_t>(m_ring.size()); }

private:
    std::vector<double> m_ring;
    std::size_t m_index = 0;
};

} // namespace tornel::controllers
