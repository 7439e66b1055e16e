#pragma once
// A list kept in order by a comparison: a comparison method (any callable) or, when that is not
// set, a plain comparison function; with neither, every comparison yields 0.

#include <cstdint>
#include <functional>
#include <vector>

namespace tornel::foundation {

template <class T> class TSortedList
{
public:
    using TCompareMethod = std::function<int(const T&, const T&)>;
    using TCompareFunction = int (*)(const T&, const T&);

    void SetCompareMethod(TCompareMethod method) { m_method = std::move(method); }
    void SetCompareFunction(TCompareFunction function) { m_function = function; }
    void SetAllowDuplicates(bool allow) { m_allowDuplicates = allow; }
    bool AllowDuplicates() const { return m_allowDuplicates; }

    // Where item is or belongs; with duplicates allowed, the first of the equal elements.
    bool Find(const T& item, std::ptrdiff_t& index) const
    {
        std::ptrdiff_t lo = 0;
        std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(m_items.size()) - 1;
        bool found = false;
        while (hi >= lo) {
            const std::ptrdiff_t mid = lo + (hi - lo) / 2;
            const int c = Compare(m_items[mid], item);
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
                if (c == 0) {
                    found = true;
                    if (!m_allowDuplicates) lo = mid;
                }
            }
        }
        index = lo;
        return found;
    }

    // Inserts in order; false (nothing inserted) for an equal item when duplicates are refused.
    bool Add(const T& item)
    {
        std::ptrdiff_t index = 0;
        const bool found = Find(item, index);
        if (found && !m_allowDuplicates) return false;
        m_items.insert(m_items.begin() + index, item);
        return true;
    }

    std::size_t Count() const { return m_items.size(); }
    const T& operator[](std::size_t index) const { return m_items[index]; }
    void Delete(std::size_t index) { m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(index)); }
    void Clear() { m_items.clear(); }
    const std::vector<T>& Items() const { return m_items; }

private:
    int Compare(const T& a, const T& b) const
    {
        if (m_method) return m_method(a, b);
        if (m_function) return m_function(a, b);
        return 0;
    }

    std::vector<T> m_items;
    TCompareMethod m_method;
    TCompareFunction m_function = nullptr;
    bool m_allowDuplicates = false;
};

} // namespace tornel::foundation
