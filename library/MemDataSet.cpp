/*
 * Records in a vector, each pairing a bookmark from an increasing counter with one string per
 * field; m_current indexes the record navigation stands on. Append stands on the new record, First
 * and Next walk with Eof as the end, and every read goes through Current, which clamps the index
 * to the last record.
 */
#include "library/MemDataSet.h"

#include <algorithm>

#include "library/DatabaseError.h"

namespace tornel::library {

TMemDataSet::TMemDataSet(std::vector<TMemField> fields) : m_fields(std::move(fields))
{
    // An empty field list becomes one "Default" field with TMemField's default text type and size;
    // every field is then checked.
    if (m_fields.empty()) m_fields.push_back({"Default"});
    for (const TMemField& field : m_fields)
        if (field.type != TDBFieldType::dtText) throw EDatabaseError("Only string fields supported");
}

std::int64_t TMemDataSet::Append(std::vector<std::string> values)
{
    // Pads with empty strings or drops extra values: with three fields, {"a"} is stored as {"a",
    // "", ""}.
    values.resize(m_fields.size());
    // Bookmarks start at 1 and only grow, so none is given twice.
    m_records.push_back({m_nextBookmark++, std::move(values)});
    m_current = RecordCount() - 1;
    return m_records.back().bookmark;
}

void TMemDataSet::First()
{
    m_current = 0;
}

void TMemDataSet::Next()
{
    if (!Eof()) ++m_current;
}

const TMemDataSet::TRecord& TMemDataSet::Current() const
{
    if (m_records.empty()) throw EDatabaseError("No Records");
    // Next can leave m_current equal to RecordCount (Eof); min clamps it, e.g. three records at
    // Eof read record 2.
    return m_records.at(static_cast<std::size_t>(std::min(m_current, RecordCount() - 1)));
}

std::int64_t TMemDataSet::Bookmark() const
{
    return Current().bookmark;
}

const std::string& TMemDataSet::Value(std::int32_t field) const
{
    // A field index out of range raises std::out_of_range from at, not EDatabaseError.
    return Current().values.at(static_cast<std::size_t>(field));
}

const std::string& TMemDataSet::FieldValue(const std::string& name) const
{
    // Exact, case-sensitive match on the name; the first matching field wins.
    const auto it = std::find_if(m_fields.begin(), m_fields.end(), [&](const TMemField& f) { return f.name == name; });
    if (it == m_fields.end()) throw EDatabaseError("Field '" + name + "' not found");
    return Value(static_cast<std::int32_t>(it - m_fields.begin()));
}

void TMemDataSet::GotoBookmark(std::int64_t bookmark)
{
    const auto it = std::find_if(m_records.begin(), m_records.end(),
                                 [&](const TRecord& r) { return r.bookmark == bookmark; });
    // On failure m_current is left as it was.
    if (it == m_records.end()) throw EDatabaseError("Bookmark not found");
    m_current = static_cast<std::int32_t>(it - m_records.begin());
}

} // namespace tornel::library
