#include "library/PlayListObject.h"

#include <filesystem>

#include "foundation/Bindings.h"
#include "foundation/PropertyNotify.h"
#include "library/LibraryUI.h"
#include "library/MediaDatabaseDef.h"
#include "library/MediaFileReader.h"
#include "strings/LanguageText.h"
#include "strings/SongProblemText.h"

namespace tornel::library {

namespace {

constexpr const char* kItems = "Items";
constexpr std::uint16_t kDeleteKey = 0x2E;
constexpr std::uint16_t kReturnKey = 0x0D;

} // namespace

TPlayListObject::TPlayListObject(IPlayListDeck* deck) : m_deck(deck) {}

bool TPlayListObject::GetChild(const std::string&, com::TComPtr<foundation::ISkinObject>& child)
{
    child = nullptr;
    return false;
}

bool TPlayListObject::Bind(const std::string& name, com::IUnknown* element)
{
    if (!element) return false;
    using namespace foundation;
    if (name == kItems) {
        bool bound = false;
        if (QueryAs<IListBinding>(element)) {
            BindList(
                element, [this] { return m_list.Count(); },
                [this](std::int32_t row, std::string& caption) {
                    caption = std::to_string(row + 1) + ": " + m_list.DisplayText(row);
                },
                [this](std::int32_t row) { return row >= 0 && row == CurrentIndex(); },
                [this](std::int32_t row, bool selected) { m_list.SetSelected(row, selected); });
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
                    Activate();
                    key = 0;
                }
            });
            bound = true;
        }
        return bound;
    }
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
    return m_current.empty() ? -1 : m_list.IndexOfItem(m_current);
}

void TPlayListObject::Changed()
{
    if (m_deck) m_deck->SetTrackNumber(CurrentIndex() + 1);
    foundation::NotifyPropertyChanged(Notifier(), kItems);
}

void TPlayListObject::TrackChange(std::int32_t step, bool autoplay)
{
    const std::int32_t count = m_list.Count();
    if (count == 0) return;
    const std::int32_t c = CurrentIndex();
    std::int32_t d = std::max(c, 0);
    if (step == 10) {
        if (count <= 10) return;
        d = d - d % 10 + 10 < count ? d + 10 : d % 10;
    } else if (c >= 0) {
        d += step;
        if (d < 0) d = count - 1;
        if (d >= count) d %= count;
    }
    m_current = m_list.ItemID(d);
    if (m_deck) {
        try {
            if (m_deck->Open(m_list.FileName(d)) && autoplay) m_deck->Play();
        } catch (...) {
            // the deck tells the user itself
        }
    }
    Changed();
}

void TPlayListObject::Activate()
{
    const std::int32_t first = m_list.FirstSelected();
    if (first < 0) return;
    m_current = m_list.ItemID(first);
    TrackChange(0, true);
}

void TPlayListObject::LoadIdleDeck()
{
    if (m_list.Count() > 0 && m_deck && !m_deck->HasSong()) TrackChange(0, false);
}

void TPlayListObject::AddSong(IRecordInfo* record)
{
    Drop(-1, record);
}

void TPlayListObject::Drop(std::int32_t row, IRecordInfo* record)
{
    if (!record) return;
    // The dropped record is the grid's: the list keeps a copy of its own.
    auto copy = foundation::NewObject<TRecordInfo>();
    for (std::int32_t i = 0; i < record->Count(); ++i) copy->SetValue(record->Name(i), record->GetValue(record->Name(i)));
    const std::string fileName = VariantText(copy->GetValue(fldFileName));
    if (fileName.empty()) {
        TellUser(skin::FormatLanguageText(skin::stridFileOpenError, {fileName}));
        return;
    }
    m_list.InsertRecord(row, com::TComPtr<IRecordInfo>(copy.Get()));
    Changed();
    LoadIdleDeck();
}

void TPlayListObject::AddFiles(const std::vector<std::string>& files)
{
    for (const auto& file : files) {
        try {
            m_list.AddFile(file);
        } catch (const ESongListItem& e) {
            TellUser(skin::SongProblemText(e.Problem(), file));
        } catch (const std::exception&) {
            TellUser(skin::FormatLanguageText(skin::stridFileOpenError, {file}));
        }
    }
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
    if (m_list.SelectedCount() == 0) return;
    if (AskUser(skin::LanguageText(skin::stridAreYouSure), {skin::stridYes, skin::stridNo}) != 0) return;
    m_list.RemoveSelected();
    Changed();
}

void TPlayListObject::SelectAll()
{
    m_list.SelectAll();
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
    const skin::TPlaylistProblem problem = m_list.LoadFromFile(fileName);
    if (problem != skin::TPlaylistProblem::None) return problem;
    m_current.clear();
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
        TellUser(error.what());
    }
}

void AddWelcomeSong(TPlayListObject& list, std::int32_t deckNumber, const std::string& installFolder)
{
    const std::filesystem::path file =
        std::filesystem::path(installFolder) / "Audio" / ("Welcome" + std::to_string(deckNumber) + ".wma");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return;
    if (auto record = BuildSongRecord(file.string())) list.AddSong(record.Get());
}

} // namespace tornel::library
