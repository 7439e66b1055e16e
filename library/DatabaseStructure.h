#pragma once
// The catalogue's views: IQueryStructure (what the SQL generator asks), IDatabaseStructure (all
// of it) and IDisplayNames (captions in the interface language). Field and table identifiers are
// compared without regard to letter case; an identifier that is not registered raises
// EDatabaseError (IndexOfField alone answers -1).

#include <cstdint>
#include <string>

#include "library/DatabaseDef.h"

namespace tornel::library {

class IQueryStructure
{
public:
    virtual std::int32_t TableFieldCount(const std::string& table) = 0;
    virtual std::string TableField(const std::string& table, std::int32_t i) = 0;
    // Key field of the table; with an empty table that of the default table.
    virtual std::string KeyField(const std::string& table) = 0;
    virtual std::int32_t FieldCount() = 0;
    virtual std::string FieldID(std::int32_t i) = 0;
    virtual std::string FieldTableByIndex(std::int32_t i) = 0;
    virtual std::string TableName(const std::string& table) = 0;
    virtual TDBFieldType FieldType(const std::string& field) = 0;
    virtual std::string FieldTable(const std::string& field) = 0;
    virtual std::string FieldTableName(const std::string& field) = 0;
    virtual std::string FieldColumn(const std::string& field) = 0;
    virtual std::uint8_t FieldClassifier(const std::string& field) = 0;
    virtual std::int32_t TableCount() = 0;
    virtual std::string TableID(std::int32_t i) = 0;
    virtual std::string DefaultTable() = 0;
    virtual std::int32_t LookupCount() = 0;
    virtual std::string LookupField(std::int32_t i) = 0;
    virtual std::string LookupTargetByIndex(std::int32_t i) = 0;
    virtual bool LookupJoin(std::int32_t i) = 0;
    // A text field that compares letter for letter (otherwise without regard to case).
    virtual bool FieldCaseSensitive(const std::string& field) = 0;

protected:
    ~IQueryStructure() = default;
};

class IDatabaseStructure : public IQueryStructure
{
public:
    virtual bool TableFlag(std::int32_t tableIndex) = 0;
    virtual std::string TableExtra(const std::string& table) = 0;
    virtual std::int32_t IndexOfField(const std::string& field) = 0;
    virtual bool FieldIsKey(const std::string& field) = 0;
    virtual bool FieldIsAuto(const std::string& field) = 0;
    virtual bool IsLookupField(const std::string& field) = 0;
    virtual std::string LookupTarget(const std::string& field) = 0;
    virtual std::string LookupDisplay(const std::string& field) = 0;
    virtual bool FieldEditable(const std::string& field) = 0;
    virtual std::string FieldCaption(const std::string& field) = 0;
    virtual std::string DefaultKeyField() = 0;
    virtual std::int32_t FieldWidth(const std::string& field) = 0;

protected:
    ~IDatabaseStructure() = default;
};

class IDisplayNames
{
public:
    // Field ID of a translated caption; raises EDatabaseError when it names no field.
    virtual std::string FieldOfCaption(const std::string& caption) = 0;
    // Caption of a field ID; the text itself when it names no field.
    virtual std::string CaptionOf(const std::string& field) = 0;

protected:
    ~IDisplayNames() = default;
};

} // namespace tornel::library
