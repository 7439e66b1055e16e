#pragma once
// A text-to-text map over TMapStringToObject (keys without regard to case). An absent key reads
// as the empty text.

#include <string>
#include <string_view>

#include "foundation/MapStringToObject.h"

namespace tornel::foundation {

class TMapStringToString
{
public:
    std::string Lookup(std::string_view key) const
    {
        const std::string* value = m_map.Lookup(key);
        return value ? *value : std::string();
    }
    bool Contains(std::string_view key) const { return m_map.Contains(key); }
    // Raises EDuplicateString when key is present.
    void Add(std::string_view key, std::string value) { m_map.Add(key, std::move(value)); }
    bool Remove(std::string_view key) { return m_map.Remove(key); }
    void Clear() { m_map.Clear(); }
    std::size_t Count() const { return m_map.Count(); }

private:
    TMapStringToObject<std::string> m_map;
};

} // namespace tornel::foundation
