/*
 * Declares the catalogue and the three record types it keeps. The constructor fills one vector
 * each of TTableData, TFieldData and TLookupData, plus the translated captions kept index for
 * index with the fields; after that every getter only reads these vectors. Tables and lookups
 * refer to fields by id string, not by position.
 */
#pragma once
// The validated in-memory catalogue of a database definition: tables, fields and lookups in
// definition order, looked up by identifier without regard to letter case.

#include <vector>

#include "library/DatabaseStructure.h"

namespace tornel::library {

// A registered table; Fields lists the ids of its fields in definition order.
struct TTableData
{
    std::string ID;
    std::string Name;
    std::string Extra;
    // Empty when no field of the table is marked as key.
    std::string KeyFieldID;
    bool Flag = false;
    std::vector<std::string> Fields;
};

struct TFieldData
{
    TFieldDef Def;
    // Set from a positive width in the field definition.
    bool Visible = false;
};

// A lookup: FieldID holds values of TargetFieldID. Join marks the lookups whose target rows are
// stored together with the source row.
struct TLookupData
{
    std::string FieldID;
    std::string TargetFieldID;
    bool Join = false;
    // Equals TargetFieldID when the definition names no display field; registration accepts only a
    // text or Guid field here.
    std::string DisplayFieldID;
};

class TDatabaseCatalogue : public IDatabaseStructure, public IDisplayNames
{
public:
    // Registers the definition; raises EDatabaseError "Error in database definition : ..." when
    // it is not valid. Captions are translated into the language active now.
    explicit TDatabaseCatalogue(IDatabaseDef& def);
    virtual ~TDatabaseCatalogue() = default;

    // IQueryStructure
    std::int32_t TableFieldCount(const std::string& table) override;
    std::string TableField(const std::string& table, std::int32_t i) override;
    std::string KeyField(const std::string& table) override;
    std::int32_t FieldCount() override { return static_cast<std::int32_t>(m_fields.size()); }
    std::string FieldID(std::int32_t i) override;
    std::string FieldTableByIndex(std::int32_t i) override;
    std::string TableName(const std::string& table) override;
    TDBFieldType FieldType(const std::string& field) override;
    std::string FieldTable(const std::string& field) override;
    std::string FieldTableName(const std::string& field) override;
    std::string FieldColumn(const std::string& field) override;
    std::uint8_t FieldClassifier(const std::string& field) override;
    std::int32_t TableCount() override { return static_cast<std::int32_t>(m_tables.size()); }
    std::string TableID(std::int32_t i) override;
    std::string DefaultTable() override;
    std::int32_t LookupCount() override { return static_cast<std::int32_t>(m_lookups.size()); }
    std::string LookupField(std::int32_t i) override;
    std::string LookupTargetByIndex(std::int32_t i) override;
    bool LookupJoin(std::int32_t i) override;

    // IDatabaseStructure
    bool TableFlag(std::int32_t tableIndex) override;
    std::string TableExtra(const std::string& table) override;
    std::int32_t IndexOfField(const std::string& field) override;
    bool FieldIsKey(const std::string& field) override;
    bool FieldIsAuto(const std::string& field) override;
    bool IsLookupField(const std::string& field) override;
    std::string LookupTarget(const std::string& field) override;
    std::string LookupDisplay(const std::string& field) override;
    bool FieldEditable(const std::string& field) override;
    std::string FieldCaption(const std::string& field) override;
    std::string DefaultKeyField() override;
    std::int32_t FieldWidth(const std::string& field) override;
    bool FieldCaseSensitive(const std::string& field) override;

    // IDisplayNames
    std::string FieldOfCaption(const std::string& caption) override;
    std::string CaptionOf(const std::string& field) override;

    // The translated caption of the i-th field.
    std::string Caption(std::int32_t i);
    // Returns -1 when no table has this id; the comparison ignores case.
    std::int32_t IndexOfTable(const std::string& table) const;
    std::uint8_t FieldTranslator(const std::string& field);

private:
    void RegisterTable(const TTableDef& def);
    void RegisterField(const TFieldDef& def);
    void RegisterLookup(const TLookupInfo& info);
    const TFieldData& Field(const std::string& field);
    TTableData& Table(const std::string& table);
    const TLookupData& Lookup(const std::string& field);
    std::int32_t IndexOfLookup(const std::string& field) const;

    // The first entry is the default table, used whenever a table id is empty.
    std::vector<TTableData> m_tables;
    std::vector<TFieldData> m_fields;
    // Holds translated captions. FieldOfCaption and FieldCaption rely on position i here matching
    // position i in m_fields.
    std::vector<std::string> m_captions; // translated, parallel to m_fields
    std::vector<TLookupData> m_lookups;
};

} // namespace tornel::library
