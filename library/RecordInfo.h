#pragma once
// The record carrier in which songs travel through the library, the playlists and drag and drop:
// an ordered list of (field ID, value) entries, field IDs compared without regard to case.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/InterfacedObject.h"
#include "library/SqlText.h"

namespace tornel::library {

struct IRecordInfo : com::IUnknown
{
    TORNEL_INTERFACE_ID("{A4D7E2C1-5B39-4F86-9C0A-3E1B7D5F2C94}");
    virtual std::int32_t Count() = 0;
    virtual std::string Name(std::int32_t i) = 0;
    // None when the record has no entry for field.
    virtual TVariant GetValue(const std::string& field) = 0;
    // Replaces the entry with that ID or appends a new one.
    virtual void SetValue(const std::string& field, const TVariant& value) = 0;

protected:
    ~IRecordInfo() = default;
};

class TRecordInfo : public foundation::TInterfaced<foundation::TInterfacedObject, IRecordInfo>
{
public:
    std::int32_t Count() override { return static_cast<std::int32_t>(m_entries.size()); }
    std::string Name(std::int32_t i) override;
    TVariant GetValue(const std::string& field) override;
    void SetValue(const std::string& field, const TVariant& value) override;

    // The i-th value (none outside the list).
    TVariant ValueAt(std::int32_t i) const;
    void Clear() { m_entries.clear(); }

private:
    std::vector<std::pair<std::string, TVariant>> m_entries;
};

} // namespace tornel::library
