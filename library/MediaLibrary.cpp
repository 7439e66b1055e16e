/*
 * Ties the song database to a query source. The constructor builds the connection from a
 * TMediaDatabaseDef, wraps it in a query source, and attaches a watcher that forwards query
 * changes to the owner's text-changed callback. Songs are added by file name through the media
 * file reader, with problems returned as text. Query options are found, run and read by their
 * names through the query's menu options.
 */
#include "library/MediaLibrary.h"

#include <stdexcept>

#include "library/MediaDatabaseDef.h"
#include "library/MediaFileReader.h"
#include "library/DatabaseError.h"
#include "strings/LanguageText.h"
#include "strings/SongProblemText.h"
#include "streams/SongFile.h"

namespace tornel::library {

// Hears the source's query changes and passes them to the owner's callback.
class TMediaLibrary::TQueryWatcher final : public foundation::TInterfaced<foundation::TInterfacedObject, IDataSourceListener>
{
public:
    explicit TQueryWatcher(TMediaLibrary& owner) : m_owner(owner) {}
    void DataChanged(TQuerySource&) override {}
    void QueryChanged(TQuerySource&) override
    {
        // Only query changes are forwarded, and only when a text-changed callback is set.
        if (m_owner.m_textChanged) m_owner.m_textChanged();
    }
    void RowChanged(TQuerySource&, bool) override {}
    void Update(std::int32_t, foundation::INotifier*, void*) override {}

private:
    // Held by reference, which is why the owner detaches this watcher in its destructor.
    TMediaLibrary& m_owner;
};

TMediaLibrary::TMediaLibrary(std::string databasePath)
    : m_path(databasePath.empty() ? DefaultDatabasePath() : std::move(databasePath))
{
    // The order matters: the source needs the connection, and the watcher is attached to the
    // source's notifier.
    m_connection = foundation::NewObject<TDatabaseConnection>(foundation::NewObject<TMediaDatabaseDef>(m_path));
    m_source = foundation::NewObject<TQuerySource>(com::TComPtr<IDatabaseConnection>(m_connection.Get()));
    m_watcher = foundation::NewObject<TQueryWatcher>(*this);
    m_source->Notifier().Attach(kDataSourceCode, static_cast<foundation::IObserver*>(m_watcher.Get()));
}

TMediaLibrary::~TMediaLibrary()
{
    // Detaching here stops the source from calling a watcher whose owner is being destroyed.
    m_source->Notifier().DetachAll(static_cast<foundation::IObserver*>(m_watcher.Get()));
}

com::TComPtr<IRecordInfo> TMediaLibrary::GetCurrentRecord()
{
    auto record = foundation::NewObject<TRecordInfo>();
    // With no current row, the record carries only the connection's name under "Connection".
    if (m_source->CurrentRow() >= 0)
        m_source->ReadCurrent(*record);
    else
        record->SetValue("Connection", m_connection->GetName());
    return com::TComPtr<IRecordInfo>(record.Get());
}

void TMediaLibrary::AddRecord(IRecordInfo& record)
{
    m_source->InsertRecord(record, false);
}

bool TMediaLibrary::ContainsValue(const std::string& field, const TVariant& value)
{
    // FindKey gives monostate when no row holds the value in that field.
    return !std::holds_alternative<std::monostate>(m_connection->FindKey({field}, {value}, {}));
}

std::int32_t TMediaLibrary::FindOption(const std::string& name, IMenuOptions*& options)
{
    options = nullptr;
    auto menu = foundation::QueryAs<IMenuOptions>(m_source->GetQuery());
    // Returns -1 with options left null when the query offers no menu options.
    if (!menu) return -1;
    options = menu.Get();
    for (std::int32_t i = 0; i < menu->OptionCount(); ++i)
        if (menu->GetOption(i).Name == name) return i;
    return -1;
}

void TMediaLibrary::SelectQueryOption(const std::string& name)
{
    IMenuOptions* options = nullptr;
    const std::int32_t index = FindOption(name, options);
    // An unknown option name throws. The option-changed callback runs only after an option has
    // run.
    if (index < 0) throw std::invalid_argument("");
    options->RunOption(index);
    if (m_optionChanged) m_optionChanged();
}

std::int32_t TMediaLibrary::QueryOptionValue(const std::string& name)
{
    IMenuOptions* options = nullptr;
    const std::int32_t index = FindOption(name, options);
    if (index < 0) throw std::invalid_argument("");
    return options->GetOption(index).Current;
}

std::string TMediaLibrary::GetQueryText()
{
    IQuery* query = m_source->GetQuery();
    const std::string text = query ? query->GetText() : std::string();
    // An empty or missing query text shows as the all-songs label.
    return text.empty() ? skin::LanguageText(skin::stridAllSongs) : text;
}

std::string TMediaLibrary::AddRecording(const std::string& fileName, const std::string& title,
                                        const std::string& artist, const std::string& genre, const std::string& album,
                                        const std::string& info)
{
    try {
        // A file already in the library is no error: the result is empty text and nothing is
        // added.
        if (ContainsValue(fldFileName, fileName)) return {};
        com::TComPtr<IRecordInfo> record = BuildSongRecord(fileName);
        if (!record) {
            const streams::TSongProblem problem = streams::DiagnoseSongFile(fileName, {});
            // When reading failed but the diagnosis finds no problem, the file is reported as
            // damaged, so a refused file always yields a message.
            return skin::SongProblemText(problem == streams::TSongProblem::None ? streams::TSongProblem::Damaged : problem,
                                         fileName);
        }
        const std::pair<const char*, const std::string*> given[] = {
            {fldTitle, &title}, {fldArtist, &artist}, {fldGenre, &genre}, {fldAlbum, &album}, {fldInfo, &info}};
        // Only non-empty given values replace what the file and its name yielded.
        for (const auto& [field, value] : given)
            if (!value->empty()) record->SetValue(field, *value);
        AddRecord(*record);
        // Empty text means success; any other return is a message text.
        return {};
    } catch (const EDatabaseError& error) {
        // Database errors are passed to DatabaseFaultText together with the database path.
        return DatabaseFaultText(error, m_path);
    } catch (const std::exception& error) {
        return error.what();
    }
}

} // namespace tornel::library
