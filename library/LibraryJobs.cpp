/*
 * Runs the library's three long jobs from the GUI thread. Scan, AddFiles and Clean each open the
 * skin's progress view, start a TLibraryTask whose body writes into the object's own result
 * member, and announce the bound property names. Tick follows the task: it copies progress into
 * the bound text and number, cancels or stops when the user closed the view, and once the task has
 * finished it joins it, closes the view and finishes. The scan hands its files to its done
 * callback, the add reports counts and rejected songs, and the clean asks about each missing song
 * before deleting. Result members are read only after Wait, because until then the worker writes
 * them.
 */
#include "library/LibraryJobs.h"

#include <algorithm>
#include <filesystem>

#include "settings/Settings.h"
#include "foundation/Bindings.h"
#include "foundation/PropertyNotify.h"
#include "library/FileEnum.h"
#include "library/MediaLibrary.h"
#include "strings/LanguageText.h"

namespace tornel::library {

namespace fs = std::filesystem;
using namespace foundation;

namespace {

bool BindTextName(com::IUnknown* element, std::function<std::string()> text)
{
    // An element that cannot take text is refused (false), so the caller can tell the name was not
    // bound.
    if (!QueryAs<ITextBinding>(element)) return false;
    BindText(element, [text = std::move(text)](std::string& out) { out = text(); });
    return true;
}

bool BindNumberName(com::IUnknown* element, std::function<double()> value)
{
    // A value binding gets the double as it is; an index binding gets it truncated to int32, so a
    // progress of 42.7 shows as 42.
    if (QueryAs<IValueBinding>(element)) {
        BindValue(element, std::move(value));
        return true;
    }
    if (QueryAs<IIndexBinding>(element)) {
        BindIndex(element, [value = std::move(value)] { return static_cast<std::int32_t>(value()); });
        return true;
    }
    return false;
}

// The songs the database did not take, grouped by reason, each named (a long list is cut short).
std::string NotAddedText(const std::vector<std::pair<std::string, std::string>>& notAdded)
{
    constexpr std::size_t kNamesShown = 10;
    // Reasons keep the order in which each first appears, so the groups follow the order of the
    // failures.
    std::vector<std::string> reasons;
    for (const auto& [file, reason] : notAdded)
        if (std::find(reasons.begin(), reasons.end(), reason) == reasons.end()) reasons.push_back(reason);
    std::string text;
    for (const auto& reason : reasons) {
        std::vector<std::string> names;
        for (const auto& [file, why] : notAdded)
            if (why == reason) names.push_back(file);
        text += "\n" + skin::FormatLanguageText(skin::stridFilesNotAdded,
                                                {static_cast<std::int32_t>(names.size()), reason});
        for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += "\n" + names[i];
        // With 12 songs sharing one reason, the group shows its header with 12, then 10 names,
        // then the "and more" line with 2.
        if (names.size() > kNamesShown)
            text += "\n" + skin::FormatLanguageText(skin::stridAndMore,
                                                    {static_cast<std::int32_t>(names.size() - kNamesShown)});
    }
    return text;
}

} // namespace

bool TLibraryJob::GetChild(const std::string&, com::TComPtr<ISkinObject>& child)
{
    // A job has no child objects; the out pointer is cleared so the caller never keeps a stale
    // one.
    child = nullptr;
    return false;
}

bool TLibraryJob::OpenView(const char* name)
{
    ILibraryUI* ui = LibraryUI();
    m_view = ui ? ui->FindView(name) : nullptr;
    // With no installed UI, or a skin without that view, m_view stays null and the job is not
    // started.
    if (!m_view) return false;
    m_view->Show();
    return true;
}

void TLibraryJob::CloseView()
{
    // Only a view that is still open is closed; resetting it afterwards makes ViewClosed false
    // again.
    if (m_view && m_view->IsOpen()) m_view->Close();
    m_view.reset();
}

void TLibraryJob::Announce(std::initializer_list<const char*> names)
{
    std::vector<std::string> list(names.begin(), names.end());
    NotifyPropertiesChanged(Notifier(), list);
}

void TLibraryJob::Stop()
{
    if (m_task) {
        // Cancel, then join before reset, so the worker no longer writes into this object's
        // members; no callback or message follows.
        m_task->Cancel();
        m_task->Wait();
        m_task.reset();
    }
    CloseView();
}

// ---- Scan ----------------------------------------------------------------------------------

bool TScanObject::Scan(const std::vector<std::string>& folders, TDone done)
{
    // Only one scan runs at a time; a second call leaves the running one alone and returns false.
    if (Running()) return false;
    if (!OpenView(kScanViewName)) return false;
    m_text = skin::LanguageText(skin::stridScanningDrives);
    // The first folder follows the caption directly, and later ones are separated by ';'. For
    // roots /a and /b the text is the caption, then /a;/b.
    for (std::size_t i = 0; i < folders.size(); ++i) m_text += (i ? ";" : "") + folders[i];
    m_done = std::move(done);
    m_result = {};
    // The settings are read here on the GUI thread and copied into the body, so the worker never
    // reads them itself.
    const std::vector<std::string> masks = TFileEnum::SplitList(settings::FileTypes());
    const std::vector<std::string> excluded = TFileEnum::SplitList(settings::FileExclude());
    m_task = std::make_unique<TLibraryTask>([this, folders, masks, excluded](TLibraryTask& task) {
        m_result = ScanFolders(task, folders, masks, excluded);
    });
    Announce({"ScanText", "ScanAnim"});
    return true;
}

bool TScanObject::Bind(const std::string& name, com::IUnknown* element)
{
    if (!element) return false;
    if (name == "ScanText") return BindTextName(element, [this] { return m_text; });
    if (name == "ScanAnim") {
        if (QueryAs<ISwitchBinding>(element)) {
            BindSwitch(element, [this] { return Running(); });
            return true;
        }
        // Elements without a switch binding get 1 while the scan runs and 0 otherwise.
        return BindNumberName(element, [this] { return Running() ? 1.0 : 0.0; });
    }
    return false;
}

void TScanObject::Tick()
{
    if (!m_task) return;
    // The closed view is checked before Finished, so a scan closed just as it ends still drops its
    // list.
    if (ViewClosed()) {
        Stop(); // the user closed the view: the scan and its list are dropped
        Announce({"ScanAnim"});
        return;
    }
    if (!m_task->Finished()) return;
    m_task->Wait();
    m_task.reset();
    CloseView();
    Announce({"ScanAnim"});
    // done is moved out after m_task was reset, so a done that starts a new Scan finds the object
    // idle.
    TDone done = std::move(m_done);
    if (done) done(std::move(m_result.files), m_result.skippedFolders);
}

// ---- Add -----------------------------------------------------------------------------------

bool TAddObject::AddFiles(const std::vector<std::string>& files, std::int32_t skippedFolders)
{
    if (Running()) return false;
    if (!OpenView(kAddViewName)) return false;
    m_progress = 0;
    m_text.clear();
    m_skippedFolders = skippedFolders;
    m_result = {};
    // The path is read on the GUI thread; the worker opens its own connection from it.
    const std::string path = m_library.DatabasePath();
    m_task = std::make_unique<TLibraryTask>(
        [this, path, files](TLibraryTask& task) { m_result = AddSongFiles(task, path, files); });
    Announce({"Progress", "AddText"});
    return true;
}

bool TAddObject::Bind(const std::string& name, com::IUnknown* element)
{
    if (!element) return false;
    if (name == "AddText") return BindTextName(element, [this] { return m_text; });
    if (name == "Progress") return BindNumberName(element, [this] { return m_progress; });
    return false;
}

void TAddObject::Tick()
{
    if (!m_task) return;
    std::int64_t done = 0, total = 0;
    std::string name;
    m_task->Progress().Get(done, total, name);
    // For example, 3 done of 12 gives 25; while the total is unknown this stays 0.
    const double progress = total > 0 ? static_cast<double>(done) * 100.0 / static_cast<double>(total) : 0.0;
    const std::int32_t waiting = m_task->Progress().Waiting();
    // While the worker waits for the database lock, the waiting text with its seconds replaces the
    // file name; an empty name gives empty text.
    const std::string text = waiting >= 0 ? skin::FormatLanguageText(skin::stridWaitingForDatabase, {waiting})
                             : name.empty() ? std::string()
                                            : skin::FormatLanguageText(skin::stridAddingFile, {name});
    // The names are announced only when something changed, not on every tick.
    if (progress != m_progress || text != m_text) {
        m_progress = progress;
        m_text = text;
        Announce({"Progress", "AddText"});
    }
    // Only a cancel here, not Stop: the worker commits its open batch before it ends, and Tick
    // then reports it as usual.
    if (ViewClosed()) m_task->Cancel(); // what was added so far stays
    if (!m_task->Finished()) return;
    m_task->Wait();
    // The error is copied before the reset, because it lives in the task.
    const std::string error = m_task->Error();
    m_task.reset();
    // The worker wrote through its own connection: the views refresh now.
    m_library.GetConnection().AnnounceChange();
    CloseView();
    // Exactly one song gives the singular text and more give the count; with none, the error
    // decides between the plain text and the text with a reason.
    std::string message = m_result.added == 1  ? skin::LanguageText(skin::stridOneFileAdded)
                          : m_result.added > 0 ? skin::FormatLanguageText(skin::stridFilesAdded, {m_result.added})
                          : error.empty()      ? skin::LanguageText(skin::stridNoFilesAdded)
                                             : skin::FormatLanguageText(skin::stridNoFilesAddedBecause, {error});
    message += NotAddedText(m_result.notAdded);
    if (m_skippedFolders > 0)
        message += "\n" + skin::FormatLanguageText(skin::stridFoldersSkipped, {m_skippedFolders});
    TellUser(message);
}

// ---- Clean ---------------------------------------------------------------------------------

bool TCleanObject::Clean()
{
    // m_asking refuses a new clean while Finish is still asking about the last one.
    if (Running() || m_asking) return false;
    m_text = skin::LanguageText(skin::stridCleaningDB);
    m_progress = 0;
    Announce({"Text", "Progress"});
    if (!OpenView(kCleanViewName)) return false;
    const std::string path = m_library.DatabasePath();
    // Cleared before the worker starts writing into it.
    m_missing.clear();
    m_task = std::make_unique<TLibraryTask>(
        [this, path](TLibraryTask& task) { m_missing = FindMissingSongs(task, path); });
    return true;
}

bool TCleanObject::Bind(const std::string& name, com::IUnknown* element)
{
    if (!element) return false;
    if (name == "Text") return BindTextName(element, [this] { return m_text; });
    if (name == "Progress") return BindNumberName(element, [this] { return m_progress; });
    return false;
}

void TCleanObject::Tick()
{
    // Nothing to follow without a task or while Finish is asking.
    if (!m_task || m_asking) return;
    std::int64_t done = 0, total = 0;
    std::string current;
    m_task->Progress().Get(done, total, current);
    if (!current.empty()) {
        // The worker's text is "title\nfile name". Without a newline, cut is npos, so the title is
        // the whole text and cut + 1 wraps to 0, which makes the name the whole text as well.
        const auto cut = current.rfind('\n');
        const std::string title = current.substr(0, cut), name = current.substr(cut + 1);
        const std::string text = skin::FormatLanguageText(skin::stridCheckingRecord, {title, name});
        const double progress = total > 0 ? static_cast<double>(done) * 100.0 / static_cast<double>(total) : 0.0;
        if (text != m_text || progress != m_progress) {
            m_text = text;
            m_progress = progress;
            Announce({"Text", "Progress"});
        }
    }
    if (ViewClosed()) {
        Stop(); // cancelled: nothing is deleted
        return;
    }
    if (!m_task->Finished()) return;
    m_task->Wait();
    const std::string error = m_task->Error();
    m_task.reset();
    std::vector<TMissingSong> missing = std::move(m_missing);
    m_missing.clear();
    // A worker failure, such as a database that would not open, ends the clean with its message
    // and asks nothing.
    if (!error.empty()) {
        CloseView();
        TellUser(error);
        return;
    }
    Finish(missing);
}

void TCleanObject::Finish(const std::vector<TMissingSong>& missing)
{
    // The questions first, with no transaction open; the deletes after, in one.
    m_asking = true;
    std::vector<TVariant> doomed;
    bool yesToAll = false;
    for (const auto& song : missing) {
        if (!yesToAll) {
            const std::int32_t answer =
                AskUser(skin::FormatLanguageText(skin::stridDeleteRecord, {song.title, song.fileName}),
                        {skin::stridYes, skin::stridNo, skin::stridYesToAll, skin::stridCancel});
            // Button indices follow the list: 0 Yes, 1 No, 2 Yes to all, 3 Cancel; -1 means
            // closed, or no UI. A cancel stops the questions, but the songs already answered Yes
            // are still deleted.
            if (answer == 3 || answer < 0) break; // Cancel, or the box closed
            if (answer == 1) continue;
            // Yes to all takes this song and every later one without asking.
            if (answer == 2) yesToAll = true;
        }
        doomed.push_back(song.key);
    }
    m_asking = false;
    if (!doomed.empty()) {
        auto& connection = m_library.GetConnection();
        connection.BeginUpdate();
        // If a delete throws, EndUpdate still runs and the view closes before the error goes on to
        // the caller of Tick.
        try {
            for (const auto& key : doomed) connection.DeleteRecord(key, {});
        } catch (...) {
            connection.EndUpdate();
            CloseView();
            throw;
        }
        connection.EndUpdate();
    }
    // Progress reads 100 at the end, also when nothing was deleted.
    m_progress = 100;
    Announce({"Progress"});
    CloseView();
}

} // namespace tornel::library
