#pragma once
// The ranges of a stream that the block cache keeps in memory. A cue point's handle is its
// address; every operation that takes a handle first finds it in the list, so a stale handle is
// answered with a failure and never dereferenced.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tornel::plugins {

struct TCuePoint
{
    std::int64_t start = 0;  // bytes
    std::int64_t length = 0; // bytes
};

class TCuePoints
{
public:
    TCuePoint* Add(std::int64_t start, std::int64_t length);
    void Remove(const void* handle);
    void Clear();
    int Count() const;
    TCuePoint* Item(int index) const;
    // False (and zeros) for an unknown handle.
    bool Info(const void* handle, std::int64_t& start, std::int64_t& length) const;
    // True when some cue range [s, s + length) overlaps [start, start + size).
    bool Overlaps(std::int64_t start, std::int64_t size) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<TCuePoint>> m_points;
};

} // namespace tornel::plugins
