#pragma once
// The connection to the song database: it holds the validated catalogue of a definition, builds
// every statement through its SQL generator, reads and writes songs, and tells its observers
// (those offering IDatabaseObserver, attached with kDatabaseChangedCode) when stored data changed.
// GUI thread only.

#include <memory>

#include "foundation/NotifyingObject.h"
#include "library/DatabaseCatalogue.h"
#include "library/Dataset.h"
#include "library/RecordInfo.h"
#include "library/SQLGenerator.h"

namespace tornel::library {

inline constexpr std::int32_t kDatabaseChangedCode = 10;
// The column that numbers a table's rows when no field does (the full-text index refers to it).
inline constexpr const char* kRowNumberColumn = "RowNo";

struct IDatabaseObserver : com::IUnknown
{
    TORNEL_INTERFACE_ID("{E1B6C3F8-2A47-4D95-8F0C-6B3D9A1E7C52}");
    virtual void DatabaseChanged() = 0;

protected:
    ~IDatabaseObserver() = default;
};

struct IRecordVisitor : com::IUnknown
{
    TORNEL_INTERFACE_ID("{4F8A2D6C-9B13-4E70-A5C2-7D0E1B3F6A98}");
    virtual void SetCount(std::int64_t count) = 0;
    virtual void Visit(IRecordInfo* record, std::intptr_t tag, bool& continueVisiting) = 0;

protected:
    ~IRecordVisitor() = default;
};

struct IDatabaseConnection : com::IUnknown
{
    TORNEL_INTERFACE_ID("{9D3C7B15-6E2F-4A08-B4D1-2C8F5E0A7B63}");
    virtual const TSQLGenerator& GetSQLGenerator() = 0;
    virtual void OpenSelect(TDataset& dataset, const TSqlText& condition, const TStringArray& searchFields,
                            const std::string& searchText, bool ascending, const std::string& orderField,
                            const std::string& table) = 0;
    virtual void OpenTable(TDataset& dataset, const std::string& table, const TSqlText& condition,
                           const std::string& searchText, bool prefixMatch, const TStringArray& searchFields) = 0;
    virtual std::int64_t CountRecords(const TSqlText& condition) = 0;
    virtual bool GetDistinctValues(const std::string& field, const TSqlText& condition, TStringArray& list,
                                   const std::string& table) = 0;
    virtual bool OpenDistinctValues(const std::string& field, const TSqlText& condition, TDataset& dataset,
                                    TStringArray& list, const std::string& table) = 0;
    virtual bool IsClassified(const std::string& field) = 0;
    virtual std::string FieldOfCaption(const std::string& caption) = 0;
    virtual std::string TranslateValue(const std::string& field, const TVariant& value) = 0;
    virtual std::int32_t IndexOfField(const std::string& field) = 0;
    virtual std::string GetName() = 0;
    virtual std::string DefaultTable() = 0;
    virtual std::int32_t FieldCount() = 0;
    virtual std::string FieldID(std::int32_t i) = 0;
    virtual std::string Caption(std::int32_t i) = 0;
    virtual std::int32_t FieldWidth(std::int32_t i) = 0;
    virtual TVariant FindKey(const TStringArray& fields, const TVarArray& values, const std::string& table) = 0;
    virtual bool LocateRecord(const TStringArray& fields, const TVarArray& values, const std::string& table,
                              IRecordInfo* record) = 0;
    virtual bool Locate(const TStringArray& fields, const TVarArray& values, const std::string& table) = 0;
    virtual TVariant SelectKey(const std::string& table, const TStringArray& fields, const TVarArray& values) = 0;
    virtual bool SelectRecord(const std::string& table, const TStringArray& fields, const TVarArray& values,
                              IRecordInfo* record) = 0;
    virtual TVariant StoreValues(const TStringArray& fields, const TVarArray& values, const std::string& table,
                                 bool insertOnly, bool returnKey) = 0;
    virtual void DeleteRecord(const TVariant& key, const std::string& table) = 0;
    virtual void DeleteAll(const std::string& table) = 0;
    virtual void EnumerateRecords(const std::string& table, IRecordVisitor* visitor, bool reportCount,
                                  std::intptr_t tag, IRecordInfo* record) = 0;
    virtual void StoreRecord(IRecordInfo* record, const std::string& table, bool returnKey) = 0;
    virtual void InsertRecord(IRecordInfo* record, const std::string& table, bool returnKey) = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    virtual void CancelUpdate() = 0;
    virtual void OpenTableCache(const std::string& table) = 0;
    virtual void CloseTableCache(const std::string& table) = 0;
    virtual TSqliteDatabase& GetDatabase() = 0;
    virtual com::TComPtr<IDatabaseDef> GetDatabaseDef() = 0;
    virtual IDatabaseStructure& Structure() = 0;
    virtual IDisplayNames& DisplayNames() = 0;

protected:
    ~IDatabaseConnection() = default;
};

class TDatabaseConnection
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, IDatabaseConnection>
{
public:
    // Registers the definition and opens (creating when absent) the database file named by its
    // connection string. Raises EDatabaseError on a definition error or when the database
    // cannot be opened; a file that cannot be used is left untouched.
    TDatabaseConnection(com::TComPtr<IDatabaseDef> def, std::string name = {});
    ~TDatabaseConnection() override;

    const TSQLGenerator& GetSQLGenerator() override { return *m_generator; }
    void OpenSelect(TDataset& dataset, const TSqlText& condition, const TStringArray& searchFields,
                    const std::string& searchText, bool ascending, const std::string& orderField,
                    const std::string& table) override;
    void OpenTable(TDataset& dataset, const std::string& table, const TSqlText& condition,
                   const std::string& searchText, bool prefixMatch, const TStringArray& searchFields) override;
    std::int64_t CountRecords(const TSqlText& condition) override;
    bool GetDistinctValues(const std::string& field, const TSqlText& condition, TStringArray& list,
                           const std::string& table) override;
    bool OpenDistinctValues(const std::string& field, const TSqlText& condition, TDataset& dataset,
                            TStringArray& list, const std::string& table) override;
    bool IsClassified(const std::string& field) override { return m_generator->IsClassified(field); }
    std::string FieldOfCaption(const std::string& caption) override { return m_catalogue->FieldOfCaption(caption); }
    std::string TranslateValue(const std::string& field, const TVariant& value) override;
    std::int32_t IndexOfField(const std::string& field) override { return m_catalogue->IndexOfField(field); }
    std::string GetName() override { return m_name; }
    std::string DefaultTable() override { return m_catalogue->DefaultTable(); }
    std::int32_t FieldCount() override { return m_catalogue->FieldCount(); }
    std::string FieldID(std::int32_t i) override { return m_catalogue->FieldID(i); }
    std::string Caption(std::int32_t i) override { return m_catalogue->Caption(i); }
    std::int32_t FieldWidth(std::int32_t i) override { return m_catalogue->FieldWidth(m_catalogue->FieldID(i)); }
    TVariant FindKey(const TStringArray& fields, const TVarArray& values, const std::string& table) override;
    bool LocateRecord(const TStringArray& fields, const TVarArray& values, const std::string& table,
                      IRecordInfo* record) override;
    bool Locate(const TStringArray& fields, const TVarArray& values, const std::string& table) override;
    TVariant SelectKey(const std::string& table, const TStringArray& fields, const TVarArray& values) override;
    bool SelectRecord(const std::string& table, const TStringArray& fields, const TVarArray& values,
                      IRecordInfo* record) override;
    TVariant StoreValues(const TStringArray& fields, const TVarArray& values, const std::string& table,
                         bool insertOnly, bool returnKey) override;
    void DeleteRecord(const TVariant& key, const std::string& table) override;
    void DeleteAll(const std::string& table) override;
    void EnumerateRecords(const std::string& table, IRecordVisitor* visitor, bool reportCount, std::intptr_t tag,
                          IRecordInfo* record) override;
    void StoreRecord(IRecordInfo* record, const std::string& table, bool returnKey) override;
    void InsertRecord(IRecordInfo* record, const std::string& table, bool returnKey) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    void CancelUpdate() override;
    void OpenTableCache(const std::string& table) override;
    void CloseTableCache(const std::string& table) override;
    TSqliteDatabase& GetDatabase() override { return *m_db; }
    com::TComPtr<IDatabaseDef> GetDatabaseDef() override { return m_def; }
    IDatabaseStructure& Structure() override { return *m_catalogue; }
    IDisplayNames& DisplayNames() override { return *m_catalogue; }

    // Checks a value against its field's type and size; raises EDatabaseError naming the field.
    void CheckValue(const std::string& field, const TVariant& value);
    std::int32_t TransactionDepth() const { return m_depth; }
    // Another connection changed the file: the observers hear it as a change of this one.
    void AnnounceChange() { NotifyChanged(); }

private:
    // Rows the full-text query finds, counted up to kManySearchHits.
    std::int64_t SearchHits(const std::string& match);
    static constexpr std::int64_t kManySearchHits = 2000;
    void CreateSchema();
    void CreateTable(const std::string& table);
    void MigrateTable(const std::string& table);
    // Adds the columns a file of an earlier version lacks (empty in every row).
    void AddMissingColumns(const std::string& table);
    // The columns the file's table has (by name), computed ones included.
    TStringArray FileColumns(const std::string& name);
    // The searched fields when the table joins their folded text in one computed column (the
    // default table, when every searched field is folded); none otherwise.
    TStringArray JoinedSearchFields(const std::string& table) const;
    // The order index: the first shown field's (folded) column; empty when none is indexed.
    std::string OrderIndexColumn(const std::string& table) const;
    // Creates the order index; with the searched text, so a search reads that index alone.
    void CreateOrderIndex(const std::string& table);
    void RefoldChanged();
    std::string SearchIndexName(const std::string& table) const;
    TStringArray FoldedFields(const std::string& table) const;
    void TestOpen();
    void LabelColumns(TDataset& dataset, const TStringArray& fields);
    TVariant StoreTable(const std::string& table, const TStringArray& fields, TVarArray& values, bool insertOnly,
                        bool returnKey, bool asLookup, const std::string& displayField, bool force,
                        TStringArray& visited);
    TSqlText EqualityCondition(const TStringArray& fields, const TVarArray& values, bool exact) const;
    void NotifyChanged();
    void EndTransaction(bool commit);
    TVariant NewGuidText() const;

    com::TComPtr<IDatabaseDef> m_def;
    std::unique_ptr<TDatabaseCatalogue> m_catalogue;
    std::unique_ptr<TSQLGenerator> m_generator;
    std::shared_ptr<TSqliteDatabase> m_db;
    std::string m_name;
    std::int32_t m_depth = 0;
    std::int32_t m_tableCacheCount = 0;
};

} // namespace tornel::library
