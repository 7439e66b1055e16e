#pragma once
// A result set of the song database, read forward row by row, with its columns labelled: each
// column's field ID, caption in the interface language and visibility.

#include <memory>
#include <optional>

#include "library/SqliteDatabase.h"

namespace tornel::library {

struct IRecordInfo;

struct TDatasetColumn
{
    std::string FieldID;
    std::string Caption;
    bool Visible = true;
};

class TDataset
{
public:
    TDataset() = default;

    // Runs sql and stands on its first row (Eof when there is none).
    void Open(std::shared_ptr<TSqliteDatabase> db, const TSqlText& sql);
    void Close();
    bool Active() const { return m_statement != nullptr; }
    bool Eof() const { return !m_onRow; }
    void Next();

    // Labels; the connection sets them after opening.
    void SetColumns(std::vector<TDatasetColumn> columns) { m_columns = std::move(columns); }
    const std::vector<TDatasetColumn>& Columns() const { return m_columns; }
    std::int32_t ColumnCount() const;
    // The current row's value of a column (none past the end).
    TVariant Value(std::int32_t column) const;
    // The current row's value of a field (none when no column has that field).
    TVariant FieldValue(const std::string& field) const;
    std::int32_t ColumnOfField(const std::string& field) const;
    // One entry per labelled column, then "Connection" with connectionName.
    void CopyToRecord(IRecordInfo& record, const std::string& connectionName) const;

private:
    std::unique_ptr<TSqliteStatement> m_statement;
    std::vector<TDatasetColumn> m_columns;
    bool m_onRow = false;
};

} // namespace tornel::library
