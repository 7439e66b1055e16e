/*
 * Wraps one statement as a forward-only cursor. m_onRow says whether the last step gave a row, and
 * Value returns an empty variant when it did not or when the column is out of range. Column labels
 * map field IDs to positions.
 */
#include "library/Dataset.h"

#include "library/RecordInfo.h"

namespace tornel::library {

void TDataset::Open(std::shared_ptr<TSqliteDatabase> db, const TSqlText& sql)
{
    Close();
    auto statement = std::make_unique<TSqliteStatement>(std::move(db), sql);
    // The first row is stepped before the statement is stored, so if construction or the step
    // throws, the dataset stays closed from the Close above.
    m_onRow = statement->Step();
    m_statement = std::move(statement);
}

void TDataset::Close()
{
    m_statement.reset();
    m_columns.clear();
    m_onRow = false;
}

void TDataset::Next()
{
    if (m_onRow) m_onRow = m_statement->Step();
}

std::int32_t TDataset::ColumnCount() const
{
    return m_statement ? m_statement->ColumnCount() : 0;
}

TVariant TDataset::Value(std::int32_t column) const
{
    if (!m_onRow || column < 0 || column >= ColumnCount()) return {};
    return m_statement->Column(column);
}

std::int32_t TDataset::ColumnOfField(const std::string& field) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (foundation::SameText(m_columns[i].FieldID, field)) return static_cast<std::int32_t>(i);
    return -1;
}

TVariant TDataset::FieldValue(const std::string& field) const
{
    return Value(ColumnOfField(field));
}

void TDataset::CopyToRecord(IRecordInfo& record, const std::string& connectionName) const
{
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        record.SetValue(m_columns[i].FieldID, Value(static_cast<std::int32_t>(i)));
    record.SetValue("Connection", connectionName);
}

} // namespace tornel::library
