/*
 * Builds the catalogue from a database definition and answers questions about it. The constructor
 * registers all tables, then all fields, then all lookups, and checks each entry against what is
 * already held, so the first invalid entry stops construction. After that the catalogue only reads
 * its vectors. Name lookups scan them linearly with SameText, and index lookups pass a bounds
 * check. A name or index that matches nothing raises EDatabaseError; IsLookupField, DefaultTable,
 * DefaultKeyField and CaptionOf answer without raising.
 */
#include "library/DatabaseCatalogue.h"

#include "library/DatabaseError.h"
#include "library/LibraryTerms.h"

namespace tornel::library {

namespace {

// Every validation failure goes through here, so each one surfaces as EDatabaseError, which the
// constructor then prefixes.
void Fail(const std::string& message)
{
    throw EDatabaseError(message);
}

// Guid fields count as automatic along with auto-increment integers, because both get their values
// without the user's input; that is why neither may be editable.
bool IsAutoType(TDBFieldType type)
{
    return type == TDBFieldType::dtAutoInteger || type == TDBFieldType::dtGuid;
}

} // namespace

TDatabaseCatalogue::TDatabaseCatalogue(IDatabaseDef& def)
{
    // Order matters: a field names its table and a lookup names its fields, so each pass needs the
    // previous one complete. A std::exception from any pass is rethrown with the definition-error
    // prefix.
    try {
        for (std::int32_t i = 0; i < def.GetTableCount(); ++i) RegisterTable(def.GetTable(i));
        for (std::int32_t i = 0; i < def.GetFieldCount(); ++i) RegisterField(def.GetField(i));
        for (std::int32_t i = 0; i < def.GetLookupCount(); ++i) RegisterLookup(def.GetLookup(i));
    } catch (const std::exception& error) {
        throw EDatabaseError(std::string("Error in database definition : ") + error.what());
    }
}

void TDatabaseCatalogue::RegisterTable(const TTableDef& def)
{
    // Table ids are compared without regard to case, so two ids differing only in case count as
    // duplicates.
    if (IndexOfTable(def.ID) >= 0) Fail("Duplicated table id");
    m_tables.push_back(TTableData{def.ID, def.Name, def.Extra, {}, def.Flag, {}});
}

void TDatabaseCatalogue::RegisterField(const TFieldDef& def)
{
    if (def.Column.empty()) Fail("Empty field name");
    if (def.TableID.empty()) Fail("Empty table name");
    if (def.ID.empty()) Fail("Empty field ID");
    if (IndexOfField(def.ID) >= 0) Fail("Duplicated field ID");
    if (def.DisplayName.empty()) Fail("Empty display name");
    // Display names and table/column pairs are compared letter for letter, unlike ids, which
    // ignore case.
    for (const auto& field : m_fields) {
        if (field.Def.DisplayName == def.DisplayName) Fail("Duplicated display name");
        if (field.Def.TableID == def.TableID && field.Def.Column == def.Column) Fail("Duplicated field definition");
    }
    const std::int32_t tableIndex = IndexOfTable(def.TableID);
    if (tableIndex < 0) Fail("Table id \"" + def.TableID + "\" doesn't exist");
    TTableData& table = m_tables[static_cast<std::size_t>(tableIndex)];
    // The field id is added to its table's list in definition order; TableField(table, i) and
    // TableFieldCount read this list.
    table.Fields.push_back(def.ID);
    if (def.IsKey) {
        // A second IsKey field on the same table is rejected; a table with no key field keeps an
        // empty KeyFieldID.
        if (!table.KeyFieldID.empty()) Fail("Only one key");
        table.KeyFieldID = def.ID;
    }
    // Visible comes from a positive width, so a width of 0 or less hides the field. The caption is
    // pushed in the same step, which keeps m_captions index for index with m_fields.
    m_fields.push_back(TFieldData{def, def.Width > 0});
    m_captions.push_back(LibraryTerm(def.DisplayName));
    if (IsAutoType(def.FieldType) && def.Editable) Fail("An auto field cann't be editable (" + def.ID + ")");
}

void TDatabaseCatalogue::RegisterLookup(const TLookupInfo& info)
{
    if (IndexOfField(info.FieldID) < 0) Fail("Field \"" + info.FieldID + "\" doesn't exist");
    // Without a display field the lookup shows its target: for example, target X with an empty
    // display gives display X, which must then be a text or Guid field.
    TLookupData data{info.FieldID, info.TargetFieldID, info.Join,
                     info.DisplayFieldID.empty() ? info.TargetFieldID : info.DisplayFieldID};
    if (IndexOfField(data.DisplayFieldID) < 0) Fail("Field \"" + data.DisplayFieldID + "\" doesn't exist");
    const TDBFieldType type = Field(data.DisplayFieldID).Def.FieldType;
    if (type != TDBFieldType::dtText && type != TDBFieldType::dtGuid)
        Fail("Default lookup field must be a text field (" + data.DisplayFieldID + ")");
    m_lookups.push_back(std::move(data));
}

std::int32_t TDatabaseCatalogue::IndexOfTable(const std::string& table) const
{
    for (std::size_t i = 0; i < m_tables.size(); ++i)
        if (foundation::SameText(m_tables[i].ID, table)) return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t TDatabaseCatalogue::IndexOfField(const std::string& field)
{
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (foundation::SameText(m_fields[i].Def.ID, field)) return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t TDatabaseCatalogue::IndexOfLookup(const std::string& field) const
{
    for (std::size_t i = 0; i < m_lookups.size(); ++i)
        if (foundation::SameText(m_lookups[i].FieldID, field)) return static_cast<std::int32_t>(i);
    return -1;
}

const TFieldData& TDatabaseCatalogue::Field(const std::string& field)
{
    const std::int32_t index = IndexOfField(field);
    if (index < 0) Fail("Field \"" + field + "\" doesn't exist");
    return m_fields[static_cast<std::size_t>(index)];
}

TTableData& TDatabaseCatalogue::Table(const std::string& table)
{
    // An empty table id means the first registered table. With no tables at all, index 0 is still
    // rejected by the emptiness test.
    const std::int32_t index = table.empty() ? 0 : IndexOfTable(table);
    if (index < 0 || m_tables.empty()) Fail("Table id \"" + table + "\" doesn't exist");
    return m_tables[static_cast<std::size_t>(index)];
}

const TLookupData& TDatabaseCatalogue::Lookup(const std::string& field)
{
    const std::int32_t index = IndexOfLookup(field);
    if (index < 0) Fail("No lookup for field \"" + field + "\"");
    return m_lookups[static_cast<std::size_t>(index)];
}

namespace {
// Bounds check shared by the index-based getters: a negative or too-large index raises instead of
// reading past the vector.
template <class T> const T& At(const std::vector<T>& list, std::int32_t i)
{
    if (i < 0 || static_cast<std::size_t>(i) >= list.size()) throw EDatabaseError("Index out of range");
    return list[static_cast<std::size_t>(i)];
}
} // namespace

std::int32_t TDatabaseCatalogue::TableFieldCount(const std::string& table)
{
    return static_cast<std::int32_t>(Table(table).Fields.size());
}
std::string TDatabaseCatalogue::TableField(const std::string& table, std::int32_t i) { return At(Table(table).Fields, i); }
std::string TDatabaseCatalogue::KeyField(const std::string& table) { return Table(table).KeyFieldID; }
std::string TDatabaseCatalogue::FieldID(std::int32_t i) { return At(m_fields, i).Def.ID; }
std::string TDatabaseCatalogue::FieldTableByIndex(std::int32_t i) { return At(m_fields, i).Def.TableID; }
std::string TDatabaseCatalogue::TableName(const std::string& table) { return Table(table).Name; }
TDBFieldType TDatabaseCatalogue::FieldType(const std::string& field) { return Field(field).Def.FieldType; }
std::string TDatabaseCatalogue::FieldTable(const std::string& field) { return Field(field).Def.TableID; }
std::string TDatabaseCatalogue::FieldTableName(const std::string& field) { return Table(Field(field).Def.TableID).Name; }
std::string TDatabaseCatalogue::FieldColumn(const std::string& field) { return Field(field).Def.Column; }
std::uint8_t TDatabaseCatalogue::FieldClassifier(const std::string& field) { return Field(field).Def.Classifier; }
std::string TDatabaseCatalogue::TableID(std::int32_t i) { return At(m_tables, i).ID; }
std::string TDatabaseCatalogue::DefaultTable() { return m_tables.empty() ? std::string() : m_tables.front().ID; }
std::string TDatabaseCatalogue::LookupField(std::int32_t i) { return At(m_lookups, i).FieldID; }
std::string TDatabaseCatalogue::LookupTargetByIndex(std::int32_t i) { return At(m_lookups, i).TargetFieldID; }
bool TDatabaseCatalogue::LookupJoin(std::int32_t i) { return At(m_lookups, i).Join; }
bool TDatabaseCatalogue::TableFlag(std::int32_t tableIndex) { return At(m_tables, tableIndex).Flag; }
std::string TDatabaseCatalogue::TableExtra(const std::string& table) { return Table(table).Extra; }
bool TDatabaseCatalogue::FieldIsKey(const std::string& field) { return Field(field).Def.IsKey; }
bool TDatabaseCatalogue::FieldIsAuto(const std::string& field) { return IsAutoType(Field(field).Def.FieldType); }
bool TDatabaseCatalogue::IsLookupField(const std::string& field) { return IndexOfLookup(field) >= 0; }
std::string TDatabaseCatalogue::LookupTarget(const std::string& field) { return Lookup(field).TargetFieldID; }
std::string TDatabaseCatalogue::LookupDisplay(const std::string& field) { return Lookup(field).DisplayFieldID; }
bool TDatabaseCatalogue::FieldEditable(const std::string& field) { return Field(field).Def.Editable; }
std::string TDatabaseCatalogue::FieldCaption(const std::string& field)
{
    // Called only for the raise it makes on an unknown field, so the index lookup on the next line
    // always finds the field.
    Field(field);
    return m_captions[static_cast<std::size_t>(IndexOfField(field))];
}
std::string TDatabaseCatalogue::DefaultKeyField() { return m_tables.empty() ? std::string() : m_tables.front().KeyFieldID; }
std::int32_t TDatabaseCatalogue::FieldWidth(const std::string& field) { return Field(field).Def.Width; }
bool TDatabaseCatalogue::FieldCaseSensitive(const std::string& field) { return Field(field).Def.CaseSensitive; }
std::uint8_t TDatabaseCatalogue::FieldTranslator(const std::string& field) { return Field(field).Def.Translator; }
std::string TDatabaseCatalogue::Caption(std::int32_t i) { return At(m_captions, i); }

// Compares translated captions case-sensitively and returns the field at the same position; the
// first match wins.
std::string TDatabaseCatalogue::FieldOfCaption(const std::string& caption)
{
    for (std::size_t i = 0; i < m_captions.size(); ++i)
        if (m_captions[i] == caption) return m_fields[i].Def.ID;
    throw EDatabaseError("No field is named \"" + caption + "\"");
}

// Unlike FieldCaption, an unknown field is returned unchanged instead of raising.
std::string TDatabaseCatalogue::CaptionOf(const std::string& field)
{
    const std::int32_t index = IndexOfField(field);
    return index < 0 ? field : m_captions[static_cast<std::size_t>(index)];
}

} // namespace tornel::library
