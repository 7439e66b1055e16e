#pragma once
// The data source between the song database and the views: it owns the result the song grid
// shows (read lazily, a page at a time, so a search on a large library answers at once), keeps
// the sort order, the search text and the query, refreshes when the query or the database
// changes while keeping the current song in place, and tells its listeners (attached with
// kDataSourceCode, offering IDataSourceListener) when the data, the query or the current row
// change. GUI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/NotifyingObject.h"
#include "library/DatabaseConnection.h"
#include "library/MemDataSet.h"
#include "library/MenuOptions.h"
#include "library/Query.h"

namespace tornel::library {

inline constexpr std::int32_t kDataSourceCode = 30;

class TQuerySource;

// Listeners are observers (attached with kDataSourceCode); their Update is not called.
struct IDataSourceListener : foundation::IObserver
{
    TORNEL_INTERFACE_ID("{0B7E4D29-8C61-4F3A-A2D5-9E1C6B8F4A07}");
    virtual void DataChanged(TQuerySource& source) = 0;
    virtual void QueryChanged(TQuerySource& source) = 0;
    // Before (after = false) and after the current row moves.
    virtual void RowChanged(TQuerySource& source, bool after) = 0;

protected:
    ~IDataSourceListener() = default;
};

// Receives the navigator's list items.
class IStringSink
{
public:
    virtual ~IStringSink() = default;
    virtual void AddString(const std::string& text) = 0;
};

enum class TMoveDirection : std::int32_t { First = 0, Last = 1, Prior = 2, Next = 3 };

class TQuerySource final
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, IDatabaseObserver, foundation::IObserver,
                                     IMenuOptions, IMenuOptionValue>,
      public IStringSink
{
public:
    // Rows read from the result set at a time.
    static constexpr std::int32_t kPageRows = 256;
    // How far a refresh reads to keep the current song: past that, the first row becomes current
    // (a keystroke never reads a large result to its end).
    static constexpr std::int32_t kKeepRowsLimit = kPageRows;

    // table empty: the connection's default table. Refreshes once (with a new empty query).
    TQuerySource(com::TComPtr<IDatabaseConnection> connection, std::string table = {});
    ~TQuerySource() override;

    IDatabaseConnection& GetConnection() { return *m_connection; }
    std::string GetKeyField();
    TVariant GetCurrentKey();
    TVariant GetFieldValue(const std::string& field);
    bool LocateKey(const TVariant& key);
    void Move(TMoveDirection direction);
    void DeleteCurrent();
    void DeleteAllRows();
    // The current row as a record (nothing added when there is no row).
    void ReadCurrent(IRecordInfo& record);
    void StoreRecord(IRecordInfo& record, bool returnKey);
    void InsertRecord(IRecordInfo& record, bool returnKey);
    void LocateRecord(IRecordInfo& record);
    void BeginUpdate();
    void EndUpdate();
    std::string FieldOfCaption(const std::string& caption) { return m_connection->FieldOfCaption(caption); }
    std::int32_t FieldWidthOf(const std::string& field);
    std::string TranslateValue(const std::string& field, const TVariant& value);
    // mode 0 toggles, 1 ascending, other descending.
    void SetOrder(const std::string& field, std::int32_t mode);
    const std::string& OrderField() const { return m_orderField; }
    bool Ascending() const { return m_ascending; }
    std::string GetSearchText() const { return m_searchActive ? m_searchText : std::string(); }
    void SetSearchText(const std::string& text);
    void SetSearchActive(bool on);
    bool SearchActive() const { return m_searchActive; }
    void SetSearchFields(const TStringArray& fields);
    std::uint8_t GetMatchMode() const { return m_matchMode; }
    void SetMatchMode(std::uint8_t mode) { m_matchMode = mode; }

    // The query.
    IQuery* GetQuery() { return m_query.Get(); }
    void SetQuery(com::TComPtr<IQuery> query);
    void ListFields(IStringSink& sink);
    void ListValues(const std::string& field, IStringSink& sink);
    // The values ListValues gives, as the rows of a dataset of one text field, standing on the
    // first; the dataset of the previous call is freed.
    TMemDataSet& OpenValues(const std::string& field);
    // The dataset of the last OpenValues (none before the first).
    TMemDataSet* GetValuesDataSet() { return m_values.get(); }
    // Appends a row to the values dataset.
    void AddString(const std::string& text) override;
    std::string GetTable() const { return m_table; }

    // The rows: those read so far, and reading more.
    const std::vector<TDatasetColumn>& Columns() const { return m_columns; }
    std::int32_t FetchedRows() const { return static_cast<std::int32_t>(m_rows.size()); }
    bool CanFetchMore() const { return m_dataset.Active() && !m_dataset.Eof(); }
    // Reads up to count more rows; answers how many came.
    std::int32_t FetchMore(std::int32_t count = kPageRows);
    const TVarArray& Row(std::int32_t row) const { return m_rows.at(static_cast<std::size_t>(row)); }
    TVariant RowValue(std::int32_t row, const std::string& field) const;
    // -1 when the result is empty.
    std::int32_t CurrentRow() const { return m_current; }
    void SetCurrentRow(std::int32_t row);

    void Refresh();

    // The "menuDatabase" options: "optSearch" (checked while the search is on; running it
    // switches the search on or off) and "optSearchText" (its value 1 is the search text).
    std::int32_t OptionCount() override { return 2; }
    TMenuOption GetOption(std::int32_t index) override;
    void RunOption(std::int32_t index) override;
    std::string GetOptionValue(std::int32_t index, std::int32_t valueNumber) override;
    void SetOptionValue(std::int32_t index, std::int32_t valueNumber, const std::string& value) override;

    // IDatabaseObserver
    void DatabaseChanged() override { Refresh(); }
    // IObserver: the query's changes.
    void Update(std::int32_t code, foundation::INotifier* sender, void* data) override;

private:
    void RefreshFor(bool queryChanged);
    void NotifyListeners(const std::function<void(IDataSourceListener&)>& call);
    std::int32_t ColumnOf(const std::string& field) const;
    // limit: rows to read at most while looking (-1: the whole result).
    std::int32_t FindKeyRow(const TVariant& key, std::int32_t limit = -1);

    com::TComPtr<IDatabaseConnection> m_connection;
    com::TComPtr<IQuery> m_query;
    std::string m_table;
    std::string m_orderField;
    bool m_ascending = false;
    std::string m_searchText;
    bool m_searchActive = false;
    TStringArray m_searchFields;
    std::unique_ptr<TMemDataSet> m_values;
    std::uint8_t m_matchMode = 0;
    std::int32_t m_updateDepth = 0;
    bool m_refreshing = false;

    TDataset m_dataset;
    std::vector<TDatasetColumn> m_columns;
    std::vector<TVarArray> m_rows;
    std::int32_t m_current = -1;
};

} // namespace tornel::library
