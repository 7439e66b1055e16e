/*
 * Keeps entries in a vector and finds them by a linear scan over names, ignoring case. SetValue is
 * the only way to add an entry, so no two entries share an ID in any letter case.
 */
#include "library/RecordInfo.h"

namespace tornel::library {

std::string TRecordInfo::Name(std::int32_t i)
{
    if (i < 0 || i >= Count()) return {};
    return m_entries[static_cast<std::size_t>(i)].first;
}

TVariant TRecordInfo::ValueAt(std::int32_t i) const
{
    // An index out of range gives an empty variant, just as Name gives an empty string, so callers
    // can probe past Count without an exception.
    if (i < 0 || static_cast<std::size_t>(i) >= m_entries.size()) return {};
    return m_entries[static_cast<std::size_t>(i)].second;
}

TVariant TRecordInfo::GetValue(const std::string& field)
{
    for (const auto& entry : m_entries)
        if (foundation::SameText(entry.first, field)) return entry.second;
    return {};
}

void TRecordInfo::SetValue(const std::string& field, const TVariant& value)
{
    for (auto& entry : m_entries)
        if (foundation::SameText(entry.first, field)) {
            entry.second = value;
            return;
        }
    m_entries.emplace_back(field, value);
}

} // namespace tornel::library
