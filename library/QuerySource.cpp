/*
 * Runs the query against one table of a database connection and keeps the result as a row cache
 * with a current row. The query is rendered to SQL through TQuerySqlFormat and passed to
 * OpenSelect together with search and order; FetchMore pulls rows from m_dataset into m_rows in
 * batches. A query change, or a new order or search, leads to RefreshFor. RefreshFor reopens the
 * data, tries to keep the current row by its key, and tells kDataSourceCode listeners RowChanged,
 * DataChanged and, for query changes, QueryChanged. It also serves the navigator with usable
 * fields and with the distinct values found under the rest of the query.
 */
#include "library/QuerySource.h"

#include "library/QuerySqlFormat.h"

namespace tornel::library {

TQuerySource::TQuerySource(com::TComPtr<IDatabaseConnection> connection, std::string table)
    : m_connection(std::move(connection)), m_table(table.empty() ? m_connection->DefaultTable() : std::move(table))
{
    // The connection is observed only if it offers a notifier. SetQuery(nullptr) then builds a
    // default TQuery and runs the first refresh.
    if (auto notifier = foundation::QueryAs<foundation::INotifier>(m_connection.Get()))
        notifier->Attach(kDatabaseChangedCode, static_cast<foundation::IObserver*>(this));
    SetQuery(nullptr);
}

TQuerySource::~TQuerySource()
{
    if (auto notifier = foundation::QueryAs<foundation::INotifier>(m_connection.Get()))
        notifier->DetachAll(static_cast<foundation::IObserver*>(this));
    if (m_query)
        if (auto notifier = foundation::QueryAs<foundation::INotifier>(m_query.Get()))
            notifier->DetachAll(static_cast<foundation::IObserver*>(this));
}

std::string TQuerySource::GetKeyField()
{
    return m_connection->Structure().KeyField(m_table);
}

std::int32_t TQuerySource::ColumnOf(const std::string& field) const
{
    // Linear SameText search; -1 when no fetched column has the field.
    for (std::size_t i = 0; i < m_columns.size(); ++i)
        if (foundation::SameText(m_columns[i].FieldID, field)) return static_cast<std::int32_t>(i);
    return -1;
}

TVariant TQuerySource::RowValue(std::int32_t row, const std::string& field) const
{
    const std::int32_t column = ColumnOf(field);
    // An unknown row or column gives an empty TVariant.
    if (row < 0 || row >= FetchedRows() || column < 0) return {};
    const TVarArray& values = m_rows[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(column) < values.size() ? values[static_cast<std::size_t>(column)] : TVariant{};
}

TVariant TQuerySource::GetCurrentKey()
{
    const std::string key = GetKeyField();
    // No key field, or no current row (-1), gives an empty key.
    if (key.empty()) return {};
    return RowValue(m_current, key);
}

TVariant TQuerySource::GetFieldValue(const std::string& field)
{
    return RowValue(m_current, field);
}

std::int32_t TQuerySource::FetchMore(std::int32_t count)
{
    std::int32_t fetched = 0;
    // Stops at count, at an inactive dataset or at EOF, copying every column of each row; it
    // returns the number of rows added.
    for (; fetched < count && m_dataset.Active() && !m_dataset.Eof(); ++fetched, m_dataset.Next()) {
        TVarArray values;
        values.reserve(static_cast<std::size_t>(m_dataset.ColumnCount()));
        for (std::int32_t c = 0; c < m_dataset.ColumnCount(); ++c) values.push_back(m_dataset.Value(c));
        m_rows.push_back(std::move(values));
    }
    return fetched;
}

std::int32_t TQuerySource::FindKeyRow(const TVariant& key, std::int32_t limit)
{
    const std::int32_t column = ColumnOf(GetKeyField());
    // A negative limit searches without bound. When the search passes the cache, it fetches a
    // default batch and gives up once nothing more comes. With limit 100, only rows 0 to 99 are
    // checked.
    if (column < 0 || std::holds_alternative<std::monostate>(key)) return -1;
    for (std::int32_t row = 0; limit < 0 || row < limit; ++row) {
        if (row >= FetchedRows() && FetchMore() == 0) return -1;
        if (m_rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] == key) return row;
    }
    return -1;
}

void TQuerySource::SetCurrentRow(std::int32_t row)
{
    // Fetches just enough rows: with 10 cached and row 12 asked for, FetchMore(3) runs.
    if (row >= FetchedRows()) FetchMore(row - FetchedRows() + 1);
    if (row < 0 || row >= FetchedRows() || row == m_current) return;
    // Listeners hear RowChanged(false) before the move and RowChanged(true) after it. During a
    // refresh both are withheld.
    if (!m_refreshing) NotifyListeners([this](IDataSourceListener& l) { l.RowChanged(*this, false); });
    m_current = row;
    if (!m_refreshing) NotifyListeners([this](IDataSourceListener& l) { l.RowChanged(*this, true); });
}

bool TQuerySource::LocateKey(const TVariant& key)
{
    // Without a search this gives true when the current row already has the key, and false when
    // the structure holds more than one table.
    if (m_current >= 0 && GetCurrentKey() == key) return true;
    if (m_connection->Structure().TableCount() > 1) return false;
    const std::int32_t row = FindKeyRow(key);
    if (row < 0) return false;
    SetCurrentRow(row);
    return true;
}

void TQuerySource::Move(TMoveDirection direction)
{
    switch (direction) {
    case TMoveDirection::First: SetCurrentRow(0); break;
    case TMoveDirection::Last:
        // Fetches everything so the true last row is known.
        while (FetchMore() > 0) {}
        SetCurrentRow(FetchedRows() - 1);
        break;
    // From row 0, Prior asks for -1, which SetCurrentRow rejects.
    case TMoveDirection::Prior: SetCurrentRow(m_current - 1); break;
    case TMoveDirection::Next: SetCurrentRow(m_current + 1); break;
    }
}

void TQuerySource::DeleteCurrent()
{
    const TVariant key = GetCurrentKey();
    // A row without a key is not deleted.
    if (std::holds_alternative<std::monostate>(key)) return;
    m_connection->DeleteRecord(key, m_table);
}

void TQuerySource::DeleteAllRows()
{
    m_connection->DeleteAll(m_table);
}

void TQuerySource::ReadCurrent(IRecordInfo& record)
{
    if (m_current < 0) return;
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        record.SetValue(m_columns[c].FieldID, m_rows[static_cast<std::size_t>(m_current)][c]);
    record.SetValue("Connection", m_connection->GetName());
}

void TQuerySource::StoreRecord(IRecordInfo& record, bool returnKey)
{
    m_connection->StoreRecord(&record, m_table, returnKey);
}

void TQuerySource::InsertRecord(IRecordInfo& record, bool returnKey)
{
    m_connection->InsertRecord(&record, m_table, returnKey);
}

void TQuerySource::LocateRecord(IRecordInfo& record)
{
    const TVariant key = record.GetValue(GetKeyField());
    if (!std::holds_alternative<std::monostate>(key)) LocateKey(key);
}

void TQuerySource::BeginUpdate()
{
    // m_updateDepth counts open update brackets. While it is positive, RefreshFor does not try to
    // keep the current row.
    ++m_updateDepth;
    m_connection->BeginUpdate();
}

void TQuerySource::EndUpdate()
{
    // The depth never goes below zero, but EndUpdate is forwarded to the connection every time.
    if (m_updateDepth > 0) --m_updateDepth;
    m_connection->EndUpdate(); // announces the change: the source refreshes
}

std::int32_t TQuerySource::FieldWidthOf(const std::string& field)
{
    return m_connection->Structure().FieldWidth(field);
}

std::string TQuerySource::TranslateValue(const std::string& field, const TVariant& value)
{
    return m_connection->TranslateValue(field, value);
}

void TQuerySource::SetOrder(const std::string& field, std::int32_t mode)
{
    // Mode 0 toggles the direction, 1 asks for ascending, and any other value asks for descending.
    // An unchanged field (by SameText) and direction skip the refresh.
    const bool ascending = mode == 0 ? !m_ascending : mode == 1;
    if (foundation::SameText(field, m_orderField) && ascending == m_ascending) return;
    m_orderField = field;
    m_ascending = ascending;
    Refresh();
}

void TQuerySource::SetSearchText(const std::string& text)
{
    // Search is active exactly when the text is non-empty, so clearing the text also turns search
    // off.
    if (text == m_searchText && m_searchActive == !text.empty()) return;
    m_searchText = text;
    m_searchActive = !text.empty();
    Refresh();
}

void TQuerySource::SetSearchActive(bool on)
{
    if (on == m_searchActive) return;
    // Search cannot be switched on while the text is empty. The early return compares the
    // requested value, so asking for "on" with empty text still refreshes.
    m_searchActive = on && !m_searchText.empty();
    Refresh();
}

TMenuOption TQuerySource::GetOption(std::int32_t index)
{
    TMenuOption option;
    // Option 0 toggles search; option 1 is the search text entry.
    if (index == 0) {
        option.Name = "optSearch";
        option.Checked = m_searchActive;
    } else if (index == 1) {
        option.Name = "optSearchText";
        option.Kind = mkTextEntry;
    }
    return option;
}

void TQuerySource::RunOption(std::int32_t index)
{
    if (index != 0) return;
    // Toggling follows the same rule: search turns on only when there is text.
    m_searchActive = !m_searchActive && !m_searchText.empty();
    Refresh();
}

std::string TQuerySource::GetOptionValue(std::int32_t index, std::int32_t valueNumber)
{
    return index == 1 && valueNumber == 1 ? m_searchText : std::string();
}

void TQuerySource::SetOptionValue(std::int32_t index, std::int32_t valueNumber, const std::string& value)
{
    // Only value 1 of option 1 exists; anything else is ignored.
    if (index == 1 && valueNumber == 1) SetSearchText(value);
}

void TQuerySource::SetSearchFields(const TStringArray& fields)
{
    m_searchFields = fields;
    // Search fields change the result only while search is active.
    if (m_searchActive) Refresh();
}

void TQuerySource::SetQuery(com::TComPtr<IQuery> query)
{
    // The old query is detached before it is replaced. A null query becomes a fresh TQuery using
    // the connection's display names.
    if (m_query)
        if (auto notifier = foundation::QueryAs<foundation::INotifier>(m_query.Get()))
            notifier->DetachAll(static_cast<foundation::IObserver*>(this));
    if (!query) query = foundation::NewObject<TQuery>(&m_connection->DisplayNames());
    m_query = std::move(query);
    if (auto notifier = foundation::QueryAs<foundation::INotifier>(m_query.Get()))
        notifier->Attach(kQueryChangedCode, static_cast<foundation::IObserver*>(this));
    // queryChanged is true, so listeners such as the navigator also get QueryChanged.
    RefreshFor(true);
}

void TQuerySource::Update(std::int32_t code, foundation::INotifier*, void*)
{
    // Only general query changes lead to a refresh here.
    if (code == kQueryChangedCode) RefreshFor(true);
}

void TQuerySource::ListFields(IStringSink& sink)
{
    auto& structure = m_connection->Structure();
    for (std::int32_t i = 0; i < structure.TableFieldCount(m_table); ++i) {
        const std::string field = structure.TableField(m_table, i);
        // Fields with no positive width are skipped. Captions are listed because CanUseField and
        // SelectField take captions.
        if (structure.FieldWidth(field) <= 0) continue;
        const std::string caption = structure.FieldCaption(field);
        if (!m_query || m_query->CanUseField(caption)) sink.AddString(caption);
    }
}

void TQuerySource::ListValues(const std::string& field, IStringSink& sink)
{
    TQuerySqlFormat format(m_connection->GetSQLGenerator());
    // With leaveOutCurrent true, the values are those the field takes under the rest of the query,
    // not under the field's own condition.
    const TSqlText condition = m_query ? m_query->Render(&format, true) : TSqlText();
    TStringArray values;
    m_connection->GetDistinctValues(field, condition, values, m_table);
    for (const auto& value : values) sink.AddString(value);
}

TMemDataSet& TQuerySource::OpenValues(const std::string& field)
{
    // Each call starts a fresh dataset that AddString fills through ListValues.
    m_values = std::make_unique<TMemDataSet>();
    ListValues(field, *this);
    m_values->First();
    return *m_values;
}

void TQuerySource::AddString(const std::string& text)
{
    // AddString also works before any OpenValues, creating the dataset on demand.
    if (!m_values) m_values = std::make_unique<TMemDataSet>();
    m_values->Append({text});
}

void TQuerySource::Refresh()
{
    RefreshFor(false);
}

void TQuerySource::RefreshFor(bool queryChanged)
{
    TQuerySqlFormat format(m_connection->GetSQLGenerator());
    // The condition is rendered before any state is cleared.
    const TSqlText condition = m_query ? m_query->Render(&format, false) : TSqlText();
    TVariant previousKey;
    const bool bracket = m_updateDepth > 0;
    // Inside an update bracket the previous key is not looked for, so the current row falls back
    // to the first one.
    if (!bracket) previousKey = GetCurrentKey();
    m_refreshing = true;
    m_rows.clear();
    m_current = -1;
    try {
        m_connection->OpenSelect(m_dataset, condition, m_searchFields, m_searchActive ? m_searchText : std::string(),
                                 m_ascending, m_orderField, m_table);
    } catch (...) {
        // On failure the cache stays empty with no current row and no columns, listeners get
        // DataChanged, and the exception goes on to the caller.
        m_refreshing = false;
        m_columns.clear();
        NotifyListeners([this](IDataSourceListener& l) { l.DataChanged(*this); });
        throw;
    }
    m_columns = m_dataset.Columns();
    FetchMore();
    bool kept = false;
    if (!std::holds_alternative<std::monostate>(previousKey)) {
        // One batch is fetched first; the old key is then sought within kKeepRowsLimit rows,
        // fetching more as needed.
        const std::int32_t row = FindKeyRow(previousKey, kKeepRowsLimit);
        if (row >= 0) {
            m_current = row;
            kept = true;
        }
    }
    if (!kept && FetchedRows() > 0) m_current = 0;
    m_refreshing = false;
    // A kept row sends no RowChanged. Otherwise RowChanged(true) goes out even for an empty
    // result, where the current row is -1.
    if (!kept) NotifyListeners([this](IDataSourceListener& l) { l.RowChanged(*this, true); });
    NotifyListeners([this](IDataSourceListener& l) { l.DataChanged(*this); });
    if (queryChanged) NotifyListeners([this](IDataSourceListener& l) { l.QueryChanged(*this); });
}

void TQuerySource::NotifyListeners(const std::function<void(IDataSourceListener&)>& call)
{
    foundation::TIntfArray listeners;
    // Listeners are gathered before any is called, so one that attaches or detaches during its
    // call does not change the set being walked.
    Notifier().Collect(kDataSourceCode, IDataSourceListener::IID, listeners);
    for (const auto& item : listeners)
        if (auto listener = foundation::QueryAs<IDataSourceListener>(item.Get())) call(*listener);
}

} // namespace tornel::library
