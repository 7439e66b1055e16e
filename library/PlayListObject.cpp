/*
 * Connects a deck's song list to the skin and to the deck. Binding the "Items" name gives the list
 * element callbacks for rows, selection, double-click, drag and drop, and keys; other names bind
 * the edit, load and save commands. Edits go through the song list and end in Changed, which sends
 * the 1-based current position to the deck and announces "Items". The current item is held by its
 * identifier, so it follows its row through moves and removals. Loading a list file reads the
 * first songs at once and leaves the rest to a TListProber thread, whose batches come back to the
 * GUI thread through the main-thread poster.
 */
#include "library/PlayListObject.h"

#include <atomic>
#include <chrono>
#include <filesystem>

#include "foundation/Bindings.h"
#include "engine/MainThreadPoster.h"
#include "foundation/PropertyNotify.h"
#include "library/LibraryUI.h"
#include "library/MediaDatabaseDef.h"
#include "library/MediaFileReader.h"
#include "library/SongList.h"
#include "strings/LanguageText.h"
#include "strings/SongProblemText.h"

namespace tornel::library {

namespace {

constexpr const char* kItems = "Items";
constexpr std::uint16_t kDeleteKey = 0x2E;
constexpr std::uint16_t kReturnKey = 0x0D;

} // namespace

// ---- Reading the songs of a long list in the background ---------------------------------------

struct TListProber::TShared
{
    // Set by the destructor; read both by the worker loop and by each posted batch, so nothing is
    // applied once the prober has ended.
    std::atomic<bool> ended{false};
    TApply apply;
};

namespace {

// The songs of a list read as it loads (about a tenth of a second); the others are read in the
// background.
constexpr std::size_t kProbeAtOnce = 200;
// Results go to the GUI thread every kBatch songs, or sooner when reading is slow.
constexpr std::size_t kBatch = 256;
constexpr auto kBatchTime = std::chrono::milliseconds(200);

} // namespace

TListProber::TListProber(std::vector<std::pair<std::string, std::string>> files, TApply apply)
    : m_shared(std::make_shared<TShared>())
{
    m_shared->apply = std::move(apply);
    // The thread holds its own copy of the shared pointer, so the flag and the callback outlive
    // the prober for batches still queued.
    m_thread = std::thread([shared = m_shared, files = std::move(files)] {
        struct TBatch
        {
            std::shared_ptr<TShared> shared;
            std::vector<TSongList::TProbe> probes;
        };
        // Each batch lives on the heap: it is released to the poster and the posted function takes
        // it back into a unique_ptr, so it is freed whether or not it is applied.
        auto batch = std::make_unique<TBatch>(TBatch{shared, {}});
        auto started = std::chrono::steady_clock::now();
        auto send = [&] {
            if (batch->probes.empty()) return;
            engine::PostToMainThread(
                [](void* data) {
                    std::unique_ptr<TBatch> b(static_cast<TBatch*>(data));
                    // A batch that arrives after the prober ended is dropped but still freed.
                    if (!b->shared->ended) b->shared->apply(b->probes);
                },
                batch.release());
            // After each send a fresh batch starts and the timer restarts.
            batch = std::make_unique<TBatch>(TBatch{shared, {}});
            started = std::chrono::steady_clock::now();
        };
        for (const auto& [id, file] : files) {
            // The flag is checked before each file, so the destructor's join waits for at most one
            // song read.
            if (shared->ended) return;
            TSongList::TProbe probe{id, BuildSongRecord(file)};
            // When no record can be built, the reason is diagnosed and sent with the probe.
            if (!probe.record) probe.problem = streams::DiagnoseSongFile(file, {});
            batch->probes.push_back(std::move(probe));
            // A batch goes out at 256 songs or once 200 ms have passed since the last send: when
            // each read takes a second, every song goes out on its own.
            if (batch->probes.size() >= kBatch || std::chrono::steady_clock::now() - started > kBatchTime) send();
        }
        // The remainder is sent; an empty batch is never posted.
        send();
    });
}

TListProber::~TListProber()
{
    // The flag is set before the join so the loop stops at its next file instead of reading the
    // whole list.
    m_shared->ended = true;
    m_thread.join();
}

// ---- The playlist ------------------------------------------------------------------------------

TPlayListObject::TPlayListObject(IPlayListDeck* deck) : m_deck(deck) {}

TPlayListObject::~TPlayListObject() = default;

skin::TPlaylistProblem TPlayListObject::ReadListFile(const std::string& fileName)
{
    // The old prober is destroyed first: its thread stops and its pending batches are dropped
    // before the list is reloaded.
    m_prober.reset();
    const bool background = engine::HasMainThreadPoster();
    // With a poster, only the first 200 songs are read now; without one nothing could take
    // background results, so every song is read here.
    const skin::TPlaylistProblem problem = m_list.LoadFromFile(fileName, background ? kProbeAtOnce : SIZE_MAX);
    // On a problem, or without a poster, no prober is started.
    if (problem != skin::TPlaylistProblem::None || !background) return problem;
    auto files = m_list.Unprobed();
    if (!files.empty())
        m_prober = std::make_unique<TListProber>(std::move(files), [this](const std::vector<TSongList::TProbe>& probes) {
            m_list.Probed(probes);
            foundation::NotifyPropertyChanged(Notifier(), kItems);
        });
    return problem;
}

bool TPlayListObject::GetChild(const std::string&, com::TComPtr<foundation::ISkinObject>& child)
{
    // The playlist has no child objects.
    child = nullptr;
    return false;
}

bool TPlayListObject::Bind(const std::string& name, com::IUnknown* element)
{
    // A null element binds nothing.
    if (!element) return false;
    using namespace foundation;
    if (name == kItems) {
        // One element can take several of these bindings; the result is true when any of them
        // took.
        bool bound = false;
        if (QueryAs<IListBinding>(element)) {
            BindList(
                element, [this] { return m_list.Count(); },
                [this](std::int32_t row, std::string& caption) {
                    // Rows are numbered from 1 in the caption: row 0 shows as "1: " followed by
                    // its text.
                    caption = std::to_string(row + 1) + ": " + m_list.DisplayText(row);
                },
                [this](std::int32_t row) { return DeckHolds(row); },
                [this](std::int32_t row, bool selected) { m_list.SetSelected(row, selected); });
            bound = true;
        }
        if (QueryAs<IListSelectionBinding>(element)) {
            BindListSelection(element, [this](std::int32_t row) { return m_list.IsSelected(row); });
            bound = true;
        }
        // A double-click on a row.
        if (QueryAs<ICommandBinding>(element)) {
            BindCommand(element, [this] { LoadSelected(); });
            bound = true;
        }
        if (QueryAs<IListDragBinding>(element)) {
            BindListDrag(
                element,
                [](com::IUnknown* object, bool& accept) { accept = QueryAs<IRecordInfo>(object) != nullptr; },
                // A list element reports a drop twice, plainly and with the row under the mouse:
                // the song goes in once, at its row.
                [](com::IUnknown*) {},
                [this](std::int32_t row, com::IUnknown* object) {
                    // Only objects that are records are inserted, at the row under the mouse.
                    if (auto record = QueryAs<IRecordInfo>(object)) Drop(row, record.Get());
                });
            bound = true;
        }
        if (QueryAs<IListKeyBinding>(element)) {
            BindListKey(element, [this](std::uint16_t& key, std::uint32_t) {
                if (key == kDeleteKey) {
                    Remove();
                    key = 0;
                } else if (key == kReturnKey) {
                    LoadSelected();
                    key = 0;
                }
            });
            bound = true;
        }
        return bound;
    }
    // The first entry matching the name binds its method as a command, else as a press. A matching
    // name on an element that supports neither returns false.
    static const std::pair<const char*, void (TPlayListObject::*)()> kCommands[] = {
        {"Add", &TPlayListObject::Add},         {"Remove", &TPlayListObject::Remove},
        {"SelectAll", &TPlayListObject::SelectAll}, {"InvertSelection", &TPlayListObject::InvertSelection},
        {"MoveUp", &TPlayListObject::MoveUp},   {"MoveDown", &TPlayListObject::MoveDown},
        {"Load", &TPlayListObject::Load},       {"Save", &TPlayListObject::Save},
        {"Activate", &TPlayListObject::Activate}};
    for (const auto& [commandName, method] : kCommands) {
        if (name != commandName) continue;
        if (QueryAs<ICommandBinding>(element)) {
            BindCommand(element, [this, m = method] { (this->*m)(); });
            return true;
        }
        if (QueryAs<IPressBinding>(element)) {
            BindPress(element, [this, m = method] { (this->*m)(); });
            return true;
        }
        return false;
    }
    return false;
}

std::int32_t TPlayListObject::CurrentIndex() const
{
    // An empty identifier means no current item, so the result is -1.
    return m_current.empty() ? -1 : m_list.IndexOfItem(m_current);
}

void TPlayListObject::SetCurrentIndex(std::int32_t index)
{
    m_current = m_list.ItemID(index);
    Changed();
}

bool TPlayListObject::DeckHolds(std::int32_t row)
{
    // Only the current row can be held, and then only when the deck's file is that row's file.
    if (row < 0 || row != CurrentIndex()) return false;
    // Without a deck (a list on its own) the current item is the one marked.
    return !m_deck || (m_deck->HasSong() && m_deck->SongFile() == m_list.FileName(row));
}

void TPlayListObject::Changed()
{
    // Without a current item the deck gets 0 (-1 + 1).
    if (m_deck) m_deck->SetTrackNumber(CurrentIndex() + 1);
    foundation::NotifyPropertyChanged(Notifier(), kItems);
}

void TPlayListObject::DeckChanged()
{
    foundation::NotifyPropertyChanged(Notifier(), kItems);
}

namespace {

// Row d taken round a list of count rows (-1 is the last, count the first).
std::int32_t Wrap(std::int32_t d, std::int32_t count)
{
    // Callers keep count above zero. For example, Wrap(-1, 5) gives 4 and Wrap(5, 5) gives 0.
    d %= count;
    return d < 0 ? d + count : d;
}

} // namespace

void TPlayListObject::TrackChange(std::int32_t step, bool autoplay)
{
    const std::int32_t count = m_list.Count();
    if (count == 0) return;
    const std::int32_t c = CurrentIndex();
    // Without a current item the search starts at row 0, and a step of ±1 is not applied, so row 0
    // itself is tried first.
    std::int32_t d = std::max(c, 0);
    if (step == 10) {
        if (count <= 10) return;
        // Next ten jumps ten rows while the next block of ten starts inside the list, else it goes
        // back to the same place in the first block. With count 25: d 13 gives 10 + 10 = 20 < 25,
        // so 23; d 23 gives 30 ≥ 25, so 3.
        d = d - d % 10 + 10 < count ? d + 10 : d % 10;
    } else if (c >= 0) {
        d = Wrap(d + step, count);
    }
    // Steps 0 and 10 search forward; a negative step searches backward.
    OpenReadable(d, step < 0 ? -1 : 1, autoplay);
    Changed();
}

void TPlayListObject::OpenReadable(std::int32_t d, std::int32_t direction, bool autoplay)
{
    const std::int32_t count = m_list.Count();
    const std::int32_t first = d;
    // The start row is made current before the deck check, so a list without a deck just marks it.
    m_current = m_list.ItemID(d);
    if (!m_deck) return;
    // Each entry is tried once, its file read again (a drive may be back): the first that opens
    // is the deck's song.
    for (std::int32_t tried = 0; tried < count; ++tried, d = Wrap(d + direction, count)) {
        streams::TSongProblem problem = streams::TSongProblem::None;
        bool opened = false;
        try {
            opened = m_deck->OpenQuietly(m_list.FileName(d), problem);
        } catch (const std::exception&) {
            opened = false;
        }
        // Every tried entry is marked; a song that opens clears its missing mark.
        m_list.SetMissing(d, !opened, problem);
        if (!opened) continue;
        m_current = m_list.ItemID(d);
        if (autoplay) m_deck->Play();
        return;
    }
    // When none opened, the current item goes back to the starting row.
    m_current = m_list.ItemID(first);
}

bool TPlayListObject::MayReplace(IRecordInfo& record)
{
    if (!m_deck || !m_deck->Playing()) return true;
    std::string title = VariantText(record.GetValue(fldTitle));
    // Without a title, the question names the file.
    if (title.empty()) title = VariantText(record.GetValue(fldFileName));
    const std::string question = skin::FormatLanguageText(skin::stridReplacePlayingSong, {m_deck->Number(), title});
    // Answer 0 is the first button, Yes.
    return AskUser(question, {skin::stridYes, skin::stridNo}) == 0;
}

void TPlayListObject::Load(std::int32_t row, bool autoplay)
{
    if (!m_deck) {
        // Without a deck, the row is simply made current.
        m_current = m_list.ItemID(row);
        Changed();
        return;
    }
    const std::string fileName = m_list.FileName(row);
    streams::TSongProblem problem = streams::TSongProblem::None;
    bool opened = false;
    try {
        opened = m_deck->OpenQuietly(fileName, problem);
    } catch (const std::exception&) {
        opened = false;
    }
    m_list.SetMissing(row, !opened, problem);
    if (opened) {
        m_current = m_list.ItemID(row);
        if (autoplay) m_deck->Play();
    }
    // Changed runs even on failure, so the missing mark shows.
    Changed();
    // The DJ asked for this song: why it does not play is said, and the deck keeps its own.
    if (!opened) TellUser(skin::SongProblemText(problem, fileName));
}

bool TPlayListObject::LoadRow(std::int32_t row, bool autoplay)
{
    if (row < 0 || row >= m_list.Count()) return false;
    // The range is checked before Item is reached.
    if (!MayReplace(*m_list.Item(row).record)) return false;
    Load(row, autoplay);
    return true;
}

void TPlayListObject::LoadSelected()
{
    // LoadRow rejects any row out of range.
    LoadRow(m_list.FirstSelected(), false);
}

void TPlayListObject::Activate()
{
    LoadRow(m_list.FirstSelected(), true);
}

void TPlayListObject::LoadIdleDeck()
{
    if (m_list.Count() == 0 || !m_deck || m_deck->HasSong()) return;
    // The search starts at the current row, or row 0, and goes forward without playing.
    OpenReadable(std::max(CurrentIndex(), 0), 1, false);
    Changed();
}

void TPlayListObject::AddSong(IRecordInfo* record)
{
    Drop(-1, record);
}

com::TComPtr<IRecordInfo> TPlayListObject::OwnCopy(IRecordInfo* record)
{
    if (!record) return nullptr;
    // The record handed over is the grid's: the list keeps a copy of its own.
    auto copy = foundation::NewObject<TRecordInfo>();
    // Every named value of the record is copied.
    for (std::int32_t i = 0; i < record->Count(); ++i) copy->SetValue(record->Name(i), record->GetValue(record->Name(i)));
    const std::string fileName = VariantText(copy->GetValue(fldFileName));
    if (fileName.empty()) {
        TellUser(skin::FormatLanguageText(skin::stridFileOpenError, {fileName}));
        return nullptr;
    }
    // The copy is handed back through its IRecordInfo interface.
    return com::TComPtr<IRecordInfo>(copy.Get());
}

void TPlayListObject::Drop(std::int32_t row, IRecordInfo* record)
{
    com::TComPtr<IRecordInfo> copy = OwnCopy(record);
    if (!copy) return;
    m_list.InsertRecord(row, copy);
    Changed();
    // The insert is announced first, then an idle deck may take a song.
    LoadIdleDeck();
}

void TPlayListObject::ToDeck(IRecordInfo* record)
{
    com::TComPtr<IRecordInfo> copy = OwnCopy(record);
    if (!copy) return;
    m_list.AddRecord(copy);
    // While the deck plays, the appended song only waits in the list.
    if (m_deck && !m_deck->Playing())
        Load(m_list.Count() - 1, false);
    else
        Changed(); // it waits in the list
}

void TPlayListObject::DropOnDeck(IRecordInfo* record)
{
    com::TComPtr<IRecordInfo> copy = OwnCopy(record);
    // The question comes before the append, so a refused drop leaves the list unchanged.
    if (!copy || !MayReplace(*copy)) return;
    m_list.AddRecord(copy);
    Load(m_list.Count() - 1, false);
}

void TPlayListObject::AddFiles(const std::vector<std::string>& files)
{
    for (const auto& file : files) {
        try {
            // Each file is tried on its own: a failure is told and the rest still go in.
            m_list.AddFile(file);
        } catch (const ESongListItem& e) {
            TellUser(skin::SongProblemText(e.Problem(), file));
        } catch (const std::exception&) {
            TellUser(skin::FormatLanguageText(skin::stridFileOpenError, {file}));
        }
    }
    // The change is announced once, after all the files.
    Changed();
    LoadIdleDeck();
}

void TPlayListObject::Add()
{
    ILibraryUI* ui = LibraryUI();
    if (!ui) return;
    const std::vector<std::string> files = ui->ChooseMediaFiles();
    if (!files.empty()) AddFiles(files);
}

void TPlayListObject::Remove()
{
    // With nothing selected, no question is asked.
    if (m_list.SelectedCount() == 0) return;
    if (AskUser(skin::LanguageText(skin::stridAreYouSure), {skin::stridYes, skin::stridNo}) != 0) return;
    m_list.RemoveSelected();
    Changed();
}

void TPlayListObject::SelectAll()
{
    m_list.SelectAll();
    // Selection alone is only announced; the current item and the deck's track number do not
    // change.
    foundation::NotifyPropertyChanged(Notifier(), kItems);
}

void TPlayListObject::InvertSelection()
{
    m_list.InvertSelection();
    foundation::NotifyPropertyChanged(Notifier(), kItems);
}

void TPlayListObject::MoveUp()
{
    m_list.MoveUp();
    Changed();
}

void TPlayListObject::MoveDown()
{
    m_list.MoveDown();
    Changed();
}

skin::TPlaylistProblem TPlayListObject::LoadList(const std::string& fileName)
{
    const skin::TPlaylistProblem problem = ReadListFile(fileName);
    if (problem != skin::TPlaylistProblem::None) return problem;
    // A new list has no current item, so LoadIdleDeck starts at row 0.
    m_current.clear();
    Changed();
    LoadIdleDeck();
    return problem;
}

skin::TPlaylistProblem TPlayListObject::Restore(const std::string& fileName, std::int32_t current)
{
    const skin::TPlaylistProblem problem = ReadListFile(fileName);
    // The kept current row is applied only on success; Changed and LoadIdleDeck run either way.
    if (problem == skin::TPlaylistProblem::None) m_current = m_list.ItemID(current);
    Changed();
    LoadIdleDeck();
    return problem;
}

void TPlayListObject::Load()
{
    ILibraryUI* ui = LibraryUI();
    if (!ui) return;
    const std::string name = ui->ChoosePlaylistToLoad();
    if (name.empty()) return;
    // The problem is told with the list file's name.
    if (const skin::TPlaylistProblem problem = LoadList(name); problem != skin::TPlaylistProblem::None)
        TellUser(skin::PlaylistProblemText(problem, name));
}

void TPlayListObject::Save()
{
    ILibraryUI* ui = LibraryUI();
    if (!ui) return;
    const std::string name = ui->ChoosePlaylistToSave();
    if (name.empty()) return;
    try {
        m_list.SaveToFile(name);
    } catch (const std::exception& error) {
        // The exception's message is shown as it stands.
        TellUser(error.what());
    }
}

void AddWelcomeSong(TPlayListObject& list, std::int32_t deckNumber, const std::string& installFolder)
{
    const std::filesystem::path file =
        std::filesystem::path(installFolder) / "Audio" / ("Welcome" + std::to_string(deckNumber) + ".wma");
    std::error_code ec;
    // The error_code overload does not throw: a missing file or a failed check adds nothing.
    if (!std::filesystem::is_regular_file(file, ec)) return;
    // AddSong goes through Drop, so the list keeps its own copy and an idle deck may load the
    // song.
    if (auto record = BuildSongRecord(file.string())) list.AddSong(record.Get());
}

} // namespace tornel::library
