#pragma once
// The music library: the song database's connection and the query source behind the grid, the
// navigator and the query menu, with the few operations the rest of the program needs. GUI
// thread only (the long operations run on workers of their own: LibraryTasks.h).

#include <functional>

#include "library/DatabaseConnection.h"
#include "library/QuerySource.h"

namespace tornel::library {

class TMediaLibrary
{
public:
    // databasePath empty: the user's song database. Raises EDatabaseError when it cannot be opened.
    explicit TMediaLibrary(std::string databasePath = {});
    ~TMediaLibrary();
    TMediaLibrary(const TMediaLibrary&) = delete;
    TMediaLibrary& operator=(const TMediaLibrary&) = delete;

    TDatabaseConnection& GetConnection() { return *m_connection; }
    TQuerySource& GetSource() { return *m_source; }
    const std::string& DatabasePath() const { return m_path; }

    // The current row of the grid as a new record (only "Connection" when there is none).
    com::TComPtr<IRecordInfo> GetCurrentRecord();
    void AddRecord(IRecordInfo& record);
    bool ContainsValue(const std::string& field, const TVariant& value);
    void BeginUpdate() { m_source->BeginUpdate(); }
    void EndUpdate() { m_source->EndUpdate(); }
    void OpenCache() { m_connection->OpenTableCache({}); }
    void CloseCache() { m_connection->CloseTableCache({}); }

    // Runs the query menu option of that name; raises std::invalid_argument for an unknown name.
    void SelectQueryOption(const std::string& name);
    std::int32_t QueryOptionValue(const std::string& name);
    // The query in words, or "All songs".
    std::string GetQueryText();
    void SetQueryOptionChanged(std::function<void()> callback) { m_optionChanged = std::move(callback); }
    void SetQueryTextChanged(std::function<void()> callback) { m_textChanged = std::move(callback); }

    // A finished recording (or one part of a split one) enters the library with the fields the
    // recorder gives. The answer is empty when it is in the library, else why it is not, in the
    // user's language (a file that does not read as a song, a database that cannot be written).
    std::string AddRecording(const std::string& fileName, const std::string& title, const std::string& artist,
                      const std::string& genre, const std::string& album, const std::string& info);

private:
    class TQueryWatcher;
    std::int32_t FindOption(const std::string& name, IMenuOptions*& options);

    std::string m_path;
    com::TComPtr<TDatabaseConnection> m_connection;
    com::TComPtr<TQuerySource> m_source;
    com::TComPtr<TQueryWatcher> m_watcher;
    std::function<void()> m_optionChanged;
    std::function<void()> m_textChanged;
};

} // namespace tornel::library
