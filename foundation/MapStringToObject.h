#pragma once
// A hashed map from text keys to values, keys compared without regard to case. 512 buckets,
// each created on first insertion as a list sorted by the case-folded key. The hash runs over
// the case-folded key (h = h * 33 + byte, 32-bit wrap-around, low 9 bits pick the bucket), so
// hashing and comparison agree: a key is found whatever its case.
//
// Ownership follows the value type: a map of std::unique_ptr<T> owns its objects and destroys
// them when they are removed or the map goes; a map of T* does not.

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/ArrayUtils.h"

namespace tornel::foundation {

// Adding a key the map already holds.
class EDuplicateString : public std::runtime_error
{
public:
    explicit EDuplicateString(const std::string& key)
        : std::runtime_error("String list does not allow duplicates: " + key)
    {}
};

inline constexpr std::size_t kMapBucketCount = 512;

// The bucket of a key.
inline std::size_t MapBucketOf(std::string_view key)
{
    std::uint32_t h = 0;
    for (const char c : key)
        h = h * 33u + static_cast<unsigned char>(FoldCase(c));
    return h % kMapBucketCount;
}

template <class V> class TMapStringToObject
{
public:
    TMapStringToObject() = default;
    TMapStringToObject(const TMapStringToObject&) = delete;
    TMapStringToObject& operator=(const TMapStringToObject&) = delete;

    // The value stored under key, or null.
    V* Lookup(std::string_view key)
    {
        Bucket* bucket = m_buckets[MapBucketOf(key)].get();
        if (!bucket) return nullptr;
        const auto [index, found] = Search(*bucket, key);
        return found ? &(*bucket)[index].second : nullptr;
    }
    const V* Lookup(std::string_view key) const { return const_cast<TMapStringToObject*>(this)->Lookup(key); }
    bool Contains(std::string_view key) const { return Lookup(key) != nullptr; }

    // Raises EDuplicateString when key is present (in any case); value is then left alone.
    void Add(std::string_view key, V value)
    {
        auto& slot = m_buckets[MapBucketOf(key)];
        if (!slot) slot = std::make_unique<Bucket>();
        const auto [index, found] = Search(*slot, key);
        if (found) throw EDuplicateString(std::string(key));
        slot->emplace(slot->begin() + static_cast<std::ptrdiff_t>(index), std::string(key), std::move(value));
        ++m_count;
    }

    // Removes key (an owning map destroys its object); false when absent.
    bool Remove(std::string_view key)
    {
        Bucket* bucket = m_buckets[MapBucketOf(key)].get();
        if (!bucket) return false;
        const auto [index, found] = Search(*bucket, key);
        if (!found) return false;
        bucket->erase(bucket->begin() + static_cast<std::ptrdiff_t>(index));
        --m_count;
        return true;
    }

    void Clear()
    {
        for (auto& bucket : m_buckets)
            if (bucket) bucket->clear();
        m_count = 0;
    }

    std::size_t Count() const { return m_count; }

    // Calls visit(key, value) for every entry, bucket by bucket.
    template <class F> void ForEach(F&& visit) const
    {
        for (const auto& bucket : m_buckets)
            if (bucket)
                for (const auto& [key, value] : *bucket)
                    visit(key, value);
    }

private:
    using Bucket = std::vector<std::pair<std::string, V>>;

    static std::pair<std::size_t, bool> Search(const Bucket& bucket, std::string_view key)
    {
        std::size_t lo = 0;
        std::size_t hi = bucket.size();
        while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            const int c = CompareText(bucket[mid].first, key);
            if (c == 0) return {mid, true};
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return {lo, false};
    }

    std::array<std::unique_ptr<Bucket>, kMapBucketCount> m_buckets; // empty buckets stay allocated
    std::size_t m_count = 0;
};

} // namespace tornel::foundation
