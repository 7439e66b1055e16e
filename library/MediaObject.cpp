/*
 * Connects the song library to the skin. TMediaObject opens the database through TMediaLibrary,
 * owns the scan, add and clean workers and the editor, and answers the skin's binding requests by
 * name with getters, setters and commands. When the database fails to open, the constructor keeps
 * the reasons and every binding goes through BindUnavailable, so library commands only repeat the
 * message. Commands check Busy and WriteRefusal before starting a worker, and a finished scan
 * hands its files to the add worker. TMediaEditorObject wraps a TDatabaseContent, listening for
 * its reloads and delete requests.
 */
#include "library/MediaObject.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/Bindings.h"
#include "foundation/PropertyNotify.h"
#include "library/DatabaseError.h"
#include "library/FileEnum.h"
#include "library/MediaDatabaseDef.h"
#include "platform/registry/Folders.h"
#include "strings/LanguageText.h"

namespace tornel::library {

using namespace foundation;

namespace {

// Binds to whichever of the two command bindings the element offers, the plain command first;
// false when it offers neither, so a caller can report that nothing was bound.
bool BindCommandName(com::IUnknown* element, TCommand command)
{
    if (QueryAs<ICommandBinding>(element)) {
        BindCommand(element, std::move(command));
        return true;
    }
    if (QueryAs<IPressBinding>(element)) {
        BindPress(element, std::move(command));
        return true;
    }
    return false;
}

} // namespace

TMediaObject::TMediaObject(std::string databasePath, TFindPlayList findPlayList)
    : m_findPlayList(std::move(findPlayList))
{
    // The empty path is resolved here, before opening, so the fault texts below name the actual
    // file.
    const std::string path = databasePath.empty() ? DefaultDatabasePath() : std::move(databasePath);
    // The scan worker is made before the library opens, so m_scan exists even after a failure;
    // Busy and StopWork rely on that, while m_add and m_clean may stay null.
    m_scan = NewObject<TScanObject>();
    try {
        m_library = std::make_unique<TMediaLibrary>(path);
    } catch (const EDatabaseError& error) {
        // Returning here leaves m_library, m_add, m_clean and m_editor null; Available then
        // answers false and Bind routes every name to BindUnavailable.
        m_unavailable = DatabaseFaultText(error, path);
        m_unavailableDetail = error.what();
        m_unavailableShort = DatabaseFaultShortText(error);
        return;
    }
    m_add = NewObject<TAddObject>(*m_library);
    m_clean = NewObject<TCleanObject>(*m_library);
    m_editor = NewObject<TMediaEditorObject>(m_library->GetSource());
    // Both callbacks capture this, which is why the destructor clears them.
    m_library->SetQueryOptionChanged([this] { NotifyPropertyChanged(Notifier(), "QueryOption"); });
    m_library->SetQueryTextChanged([this] { NotifyPropertyChanged(Notifier(), "QueryText"); });
}

TMediaObject::~TMediaObject()
{
    // The workers are stopped before the library's callbacks are cleared and before any member is
    // destroyed.
    StopWork();
    if (!m_library) return;
    m_library->SetQueryOptionChanged({});
    m_library->SetQueryTextChanged({});
}

std::string TMediaObject::OpeningMessage() const
{
    // Four outcomes: no library gives the unavailable text; sound and writable gives empty; sound
    // but read-only names the path; damaged names the path and the damage.
    if (!m_library) return skin::FormatLanguageText(skin::stridLibraryUnavailable, {m_unavailable});
    TDatabaseConnection& connection = m_library->GetConnection();
    if (connection.Damage().empty()) {
        if (!connection.GetDatabase().ReadOnly()) return {};
        return skin::FormatLanguageText(skin::stridDatabaseOpenedReadOnly, {connection.GetDatabase().Path()});
    }
    return skin::FormatLanguageText(skin::stridDatabaseDamaged, {connection.GetDatabase().Path(), connection.Damage()});
}

std::string TMediaObject::WriteRefusal() const
{
    if (!m_library) return m_unavailable;
    TDatabaseConnection& connection = m_library->GetConnection();
    const std::string& path = connection.GetDatabase().Path();
    // Damage is checked first, so a damaged database that is also not writable reports the
    // open-read-only text.
    if (!connection.Damage().empty()) return skin::FormatLanguageText(skin::stridDatabaseOpenReadOnly, {path});
    if (connection.GetDatabase().ReadOnly()) return skin::FormatLanguageText(skin::stridDatabaseNotWritable, {path});
    return {};
}

bool TMediaObject::CanAdd() const
{
    // CanAdd wraps the refusal in a "no files added because" message, unlike CleanDB, which shows
    // it bare.
    const std::string refusal = WriteRefusal();
    if (refusal.empty()) return true;
    TellUser(skin::FormatLanguageText(skin::stridNoFilesAddedBecause, {refusal}));
    return false;
}

void TMediaObject::StopWork()
{
    m_scan->Stop();
    if (m_add) m_add->Stop();
    if (m_clean) m_clean->Stop();
}

bool TMediaObject::Busy() const
{
    // m_add and m_clean are null without a library; m_scan always exists.
    return m_scan->Running() || (m_add && m_add->Running()) || (m_clean && m_clean->Running());
}

bool TMediaObject::GetChild(const std::string& name, com::TComPtr<ISkinObject>& child)
{
    // Reset first, so an unknown name, or a dialog that was never made, answers false with a null
    // child.
    child = nullptr;
    if (name == "Editor") child = com::TComPtr<ISkinObject>(static_cast<ISkinObject*>(m_editor.Get()));
    else if (name == "ScanDialog") child = com::TComPtr<ISkinObject>(static_cast<ISkinObject*>(m_scan.Get()));
    else if (name == "AddDialog") child = com::TComPtr<ISkinObject>(static_cast<ISkinObject*>(m_add.Get()));
    else if (name == "CleanDialog") child = com::TComPtr<ISkinObject>(static_cast<ISkinObject*>(m_clean.Get()));
    return child != nullptr;
}

bool TMediaObject::Bind(const std::string& name, com::IUnknown* element)
{
    if (!element) return false;
    if (!m_library) return BindUnavailable(name, element);
    // One element may be both a data source and a command target; bound records whether either
    // binding took.
    if (name == "MediaDatabase") {
        bool bound = false;
        if (QueryAs<IDataSourceBinding>(element)) {
            BindDataSource(element, [this](com::TComPtr<com::IUnknown>& source) {
                source = com::TComPtr<com::IUnknown>(m_library->GetSource().AsUnknown());
            });
            bound = true;
        }
        // BindCommandName stands on the left of ||, so it always runs even when the data source
        // was already bound.
        return BindCommandName(element, [this] { SendCurrentSong(); }) || bound;
    }
    if (name == "QueryOption") {
        bool bound = false;
        if (QueryAs<IParamCommandBinding>(element)) {
            // SelectQueryOption raises std::invalid_argument for an unknown name; nothing here
            // catches it.
            BindParamCommand(element, [this](const std::string& option) { m_library->SelectQueryOption(option); });
            bound = true;
        }
        if (QueryAs<IIndexParamBinding>(element)) {
            BindIndexParam(element, [this](const std::string& option) { return m_library->QueryOptionValue(option); });
            bound = true;
        }
        return bound;
    }
    if (name == "QueryText") {
        if (!QueryAs<ITextBinding>(element)) return false;
        BindText(element, [this](std::string& text) { text = m_library->GetQueryText(); });
        return true;
    }
    if (name == "Search") {
        if (!QueryAs<ITextBinding>(element)) return false;
        BindText(
            element, [this](std::string& text) { text = m_library->GetSource().GetSearchText(); },
            [this](const std::string& text) {
                m_library->GetSource().SetSearchText(text);
                // The notification lets other elements bound to "Search" refresh after one of them
                // sets the text.
                NotifyPropertyChanged(Notifier(), "Search");
            });
        return true;
    }
    if (name == "SwitchPlayList") {
        bool bound = false;
        if (QueryAs<ISwitchBinding>(element)) {
            BindSwitch(element, [this] { return m_secondPlayList; });
            bound = true;
        }
        if (QueryAs<IToggleBinding>(element)) {
            BindToggle(element, [this] { return m_secondPlayList; }, [this](bool on) {
                // Flipping only when the wanted state differs means setting the same state twice
                // does not switch back.
                if (on != m_secondPlayList) SwitchPlayList();
            });
            bound = true;
        }
        return BindCommandName(element, [this] { SwitchPlayList(); }) || bound;
    }
    if (name == "Busy") {
        if (!QueryAs<ISwitchBinding>(element)) return false;
        BindSwitch(element, [this] { return Busy(); });
        return true;
    }
    // The remaining names map to member-function pointers; each bound lambda captures its pointer
    // by value. A name not in the table answers false.
    static const std::pair<const char*, void (TMediaObject::*)()> kCommands[] = {
        {"AddFiles", &TMediaObject::AddFiles},       {"AddFolder", &TMediaObject::AddFolder},
        {"ScanHDD", &TMediaObject::ScanHDD},         {"CleanDB", &TMediaObject::CleanDB},
        {"Prev", &TMediaObject::Prev},               {"Next", &TMediaObject::Next},
        {"ToPlayList1", &TMediaObject::ToPlayList1}, {"ToPlayList2", &TMediaObject::ToPlayList2}};
    for (const auto& [commandName, method] : kCommands)
        if (name == commandName) return BindCommandName(element, [this, m = method] { (this->*m)(); });
    return false;
}

bool TMediaObject::BindUnavailable(const std::string& name, com::IUnknown* element)
{
    // The library's text says why it is not there; its commands say it again when pressed.
    if (name == "QueryText") {
        if (!QueryAs<ITextBinding>(element)) return false;
        BindText(element, [this](std::string& text) {
            text = skin::FormatLanguageText(skin::stridLibraryUnavailableShort, {m_unavailableShort});
        });
        return true;
    }
    if (name == "Busy") {
        if (!QueryAs<ISwitchBinding>(element)) return false;
        BindSwitch(element, [] { return false; });
        return true;
    }
    // Without a library only these names are bound; each press shows OpeningMessage, which in this
    // state is the unavailable text. Names such as Search or Prev answer false.
    for (const char* command : {"AddFiles", "AddFolder", "ScanHDD", "CleanDB", "MediaDatabase"})
        if (name == command) return BindCommandName(element, [this] { TellUser(OpeningMessage()); });
    return false;
}

void TMediaObject::Update(std::int32_t code, INotifier*, void*)
{
    // Only the tick code advances the workers. Without a library m_add and m_clean are null, so
    // the whole tick is ignored, including the scan.
    if (code != kTickCode || !m_library) return;
    m_scan->Tick();
    m_add->Tick();
    m_clean->Tick();
}

void TMediaObject::SendTo(const char* playList, TSend send)
{
    if (!m_findPlayList || !m_library) return;
    com::TComPtr<IPlayListObject> list = m_findPlayList(playList);
    // Nothing is sent when the finder does not know the name or the grid has no current row
    // (negative).
    if (!list || m_library->GetSource().CurrentRow() < 0) return;
    com::TComPtr<IRecordInfo> record = m_library->GetCurrentRecord();
    if (send == TSend::ToDeck)
        list->ToDeck(record.Get());
    else
        list->AddSong(record.Get());
}

void TMediaObject::SendCurrentSong()
{
    // The playlist switch decides which list receives the grid's song.
    SendTo(m_secondPlayList ? "PlayList2" : "PlayList1", TSend::ToList);
}

void TMediaObject::Prev()
{
    if (!m_library) return;
    // In query mode Prev and Next step through the query's conditions instead of moving the grid
    // row; without a query nothing happens.
    if (m_queryMode) {
        if (IQuery* query = m_library->GetSource().GetQuery()) query->PrevCondition();
        return;
    }
    m_library->GetSource().Move(TMoveDirection::Prior);
}

void TMediaObject::Next()
{
    if (!m_library) return;
    if (m_queryMode) {
        if (IQuery* query = m_library->GetSource().GetQuery()) query->NextCondition();
        return;
    }
    m_library->GetSource().Move(TMoveDirection::Next);
}

void TMediaObject::ToPlayList1()
{
    if (!m_library) return;
    if (m_queryMode) {
        // In query mode ToPlayList1 steps back in the query rather than sending a song.
        if (IQuery* query = m_library->GetSource().GetQuery()) query->Back();
        return;
    }
    SendTo("PlayList1", TSend::ToDeck);
}

void TMediaObject::ToPlayList2()
{
    if (!m_library) return;
    if (m_queryMode) {
        IQuery* query = m_library->GetSource().GetQuery();
        if (!query) return;
        // With a current condition the source gets kQueryChangedCode as if the query had changed;
        // without one a new condition starts.
        if (query->GetCurrentCondition()) {
            // The value list is offered again.
            m_library->GetSource().Update(kQueryChangedCode, nullptr, nullptr);
        } else {
            query->NewCondition();
        }
        return;
    }
    SendTo("PlayList2", TSend::ToDeck);
}

void TMediaObject::SwitchPlayList()
{
    m_secondPlayList = !m_secondPlayList;
    // Notifying lets bound switches and toggles show the new state.
    NotifyPropertyChanged(Notifier(), "SwitchPlayList");
}

void TMediaObject::AddFiles()
{
    ILibraryUI* ui = LibraryUI();
    // CanAdd tells the user the reason before refusing; an empty choice (a cancelled chooser) adds
    // nothing.
    if (!ui || Busy() || !CanAdd()) return;
    const std::vector<std::string> files = ui->ChooseMediaFiles();
    if (!files.empty()) m_add->AddFiles(files);
}

void TMediaObject::ScanAndAdd(const std::vector<std::string>& folders)
{
    if (Busy() || !CanAdd()) return;
    // The scan ends with the files found and a skipped count, both passed on to the add worker.
    m_scan->Scan(folders, [this](std::vector<std::string> files, std::int32_t skipped) {
        m_add->AddFiles(files, skipped);
    });
}

void TMediaObject::AddFolder()
{
    ILibraryUI* ui = LibraryUI();
    if (!ui || Busy() || !CanAdd()) return;
    const std::string folder = ui->ChooseFolder();
    if (!folder.empty()) ScanAndAdd({folder});
}

void TMediaObject::ScanHDD()
{
    // The write check is left to ScanAndAdd, which runs it only after the user has agreed.
    if (!LibraryUI() || Busy()) return;
    // Only where songs are, and only once the user agreed: never the whole file system.
    TFileEnum::TMusicPlaces places;
    const char* home = std::getenv("HOME");
    places.home = home ? home : "";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // An unset or empty XDG_CONFIG_HOME falls back to home plus "/.config", e.g. HOME "/home/u"
    // gives "/home/u/.config"; with HOME unset as well it is "/.config".
    places.configHome = config && *config ? config : places.home + "/.config";
    places.own = {platform::InstallFolder(), platform::UserDataFolder(), platform::UserCacheFolder(),
                  platform::UserConfigFolder()};
    const std::vector<std::string> folders = TFileEnum::MusicFolders(places);
    if (folders.empty()) {
        TellUser(skin::LanguageText(skin::stridNoMusicFolders));
        return;
    }
    std::string list;
    // Each folder is preceded by "\r", e.g. "/a" and "/b" give "\r/a\r/b" for the question.
    for (const std::string& folder : folders) list += "\r" + folder;
    // Answer 0 is Yes; any other answer cancels the scan.
    if (AskUser(skin::FormatLanguageText(skin::stridScanMusicFolders, {list}), {skin::stridYes, skin::stridNo}) != 0)
        return;
    ScanAndAdd(folders);
}

void TMediaObject::CleanDB()
{
    if (Busy()) return;
    // Unlike CanAdd, the refusal is shown without the "no files added" wrapping.
    if (const std::string refusal = WriteRefusal(); !refusal.empty()) {
        TellUser(refusal);
        return;
    }
    m_clean->Clean();
}

// ---- Editor --------------------------------------------------------------------------------

TMediaEditorObject::TMediaEditorObject(TQuerySource& source) : m_content(NewObject<TDatabaseContent>(source))
{
    // Registered here and removed in the destructor, so the content's callbacks stop before the
    // editor is destroyed.
    m_content->AddListener(this);
}

TMediaEditorObject::~TMediaEditorObject()
{
    m_content->RemoveListener(this);
}

bool TMediaEditorObject::GetChild(const std::string&, com::TComPtr<ISkinObject>& child)
{
    // The editor has no sub-objects.
    child = nullptr;
    return false;
}

void TMediaEditorObject::ContentReloaded(TDatabaseContent&)
{
    NotifyPropertyChanged(Notifier(), "Values");
}

void TMediaEditorObject::MayDelete(TDatabaseContent& content, bool& allow)
{
    const std::int32_t answer = AskUser(skin::LanguageText(skin::stridConfirmDelete),
                                        {skin::stridYesKeep, skin::stridYesDelete, skin::stridNo});
    // Answer 0 deletes the song and keeps its file, 1 also deletes the file; any other answer
    // refuses.
    if (answer != 0 && answer != 1) {
        allow = false;
        return;
    }
    if (answer == 1) {
        const std::string file = VariantText(content.Source().GetFieldValue(fldFileName));
        // Only a regular file is deleted: never a folder, never through a link.
        struct stat info{};
        // lstat reports a link as a link, so S_ISREG excludes links and folders. A missing or
        // non-regular file is skipped and the song is still deleted; only a failed remove refuses
        // the deletion.
        if (!file.empty() && lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && std::remove(file.c_str()) != 0) {
            TellUser(skin::FormatLanguageText(skin::stridFileOpenError, {file}));
            allow = false;
        }
    }
}

void TMediaEditorObject::Run(std::int32_t option)
{
    try {
        m_content->RunOption(option);
    } catch (const EDatabaseError& error) {
        TellUser(error.what());
        // After a failed option the user sees the database's message and the content is reloaded.
        m_content->Reload();
    }
}

bool TMediaEditorObject::Bind(const std::string& name, com::IUnknown* element)
{
    if (!element) return false;
    static const std::pair<const char*, std::int32_t> kCommands[] = {
        {"Update", TDatabaseContent::optUpdate}, {"Delete", TDatabaseContent::optDelete},
        {"First", TDatabaseContent::optFirst},   {"Last", TDatabaseContent::optLast},
        {"Prev", TDatabaseContent::optPrev},     {"Next", TDatabaseContent::optNext}};
    // Each command runs its content option through Run, which reports database errors.
    for (const auto& [commandName, option] : kCommands)
        if (name == commandName) return BindCommandName(element, [this, o = option] { Run(o); });
    return false;
}

bool TMediaEditorObject::Bind(const std::string& name, const std::string& parameter, com::IUnknown* element)
{
    if (name != "Values" || !element || !QueryAs<ITextBinding>(element)) return false;
    // Only a field that the connection's structure knows can be bound; an unknown parameter
    // answers false.
    if (m_content->Source().GetConnection().Structure().IndexOfField(parameter) < 0) return false;
    BindText(
        element, [this, parameter](std::string& text) { text = VariantText(m_content->GetValue(parameter)); },
        [this, parameter](const std::string& text) {
            try {
                // A value the field refuses is told to the user, not rethrown to the skin.
                m_content->SetValue(parameter, text);
            } catch (const EDatabaseError& error) {
                TellUser(error.what());
            }
        });
    return true;
}

} // namespace tornel::library
