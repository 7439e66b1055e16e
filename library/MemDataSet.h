#pragma once
// A dataset held in memory: records of texts, one per field, each with a bookmark that is never
// given twice. The query source keeps the values of a field in one (the navigator's values,
// for a plug-in or a view that wants them as rows). Raises EDatabaseError with "Only string
// fields supported" for a field that is not text, "Bookmark not found" when moved to a
// bookmark it does not hold, and "No Records" when a record is asked of an empty set.

#include <cstdint>
#include <string>
#include <vector>

#include "library/DatabaseDef.h"

namespace tornel::library {

struct TMemField
{
    std::string name;
    TDBFieldType type = TDBFieldType::dtText;
    std::int32_t size = 255;
};

class TMemDataSet
{
public:
    // Without fields the set has one text field, "Default", of 255 characters.
    explicit TMemDataSet(std::vector<TMemField> fields = {});

    const std::vector<TMemField>& Fields() const { return m_fields; }
    std::int32_t RecordCount() const { return static_cast<std::int32_t>(m_records.size()); }
    bool Empty() const { return m_records.empty(); }

    // Appends a record (missing values are empty) and stands on it; answers its bookmark.
    std::int64_t Append(std::vector<std::string> values);

    void First();
    void Next();
    bool Eof() const { return m_current >= RecordCount(); }

    // The current record's bookmark and values.
    std::int64_t Bookmark() const;
    const std::string& Value(std::int32_t field) const;
    const std::string& FieldValue(const std::string& name) const;
    void GotoBookmark(std::int64_t bookmark);

private:
    struct TRecord
    {
        std::int64_t bookmark;
        std::vector<std::string> values;
    };
    const TRecord& Current() const;

    std::vector<TMemField> m_fields;
    std::vector<TRecord> m_records;
    std::int32_t m_current = 0;
    std::int64_t m_nextBookmark = 1;
};

} // namespace tornel::library
