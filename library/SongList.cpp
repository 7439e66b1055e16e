#include "library/SongList.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/M3UFile.h"
#include "library/MediaDatabaseDef.h"
#include "library/MediaFileReader.h"
#include "platform/com/Guid.h"
#include "skin/LanguageText.h"

namespace tornel::library {

namespace fs = std::filesystem;

namespace {

std::string Text(IRecordInfo& record, const char* field)
{
    return VariantText(record.GetValue(field));
}

std::int64_t Seconds(IRecordInfo& record)
{
    double value = 0;
    return VariantNumber(record.GetValue(fldLength), value) && value > 0 ? static_cast<std::int64_t>(value) : 0;
}

} // namespace

std::string TSongList::NewID()
{
    return com::GuidToString(com::NewGuid());
}

void TSongList::AddFile(const std::string& fileName)
{
    com::TComPtr<IRecordInfo> record = BuildSongRecord(fileName);
    if (!record) throw ESongListItem(fileName);
    AddRecord(std::move(record));
}

void TSongList::AddRecord(com::TComPtr<IRecordInfo> record)
{
    InsertRecord(-1, std::move(record));
}

void TSongList::InsertRecord(std::int32_t index, com::TComPtr<IRecordInfo> record)
{
    if (!record) throw ESongListItem("");
    TSongListItem item{NewID(), false, false, std::move(record)};
    if (index >= 0 && index <= Count())
        m_items.insert(m_items.begin() + index, std::move(item));
    else
        m_items.push_back(std::move(item));
}

void TSongList::Delete(std::int32_t index)
{
    if (index < 0 || index >= Count()) return;
    m_items.erase(m_items.begin() + index);
}

std::int32_t TSongList::IndexOfItem(const std::string& id) const
{
    for (std::int32_t i = 0; i < Count(); ++i)
        if (m_items[static_cast<std::size_t>(i)].id == id) return i;
    return -1;
}

std::int32_t TSongList::SelectedCount() const
{
    return static_cast<std::int32_t>(std::count_if(m_items.begin(), m_items.end(), [](auto& i) { return i.selected; }));
}

std::int32_t TSongList::FirstSelected() const
{
    for (std::int32_t i = 0; i < Count(); ++i)
        if (m_items[static_cast<std::size_t>(i)].selected) return i;
    return -1;
}

bool TSongList::IsSelected(std::int32_t index) const
{
    return index >= 0 && index < Count() && m_items[static_cast<std::size_t>(index)].selected;
}

void TSongList::SetSelected(std::int32_t index, bool selected)
{
    if (index >= 0 && index < Count()) m_items[static_cast<std::size_t>(index)].selected = selected;
}

void TSongList::SelectAll()
{
    for (auto& item : m_items) item.selected = true;
}

void TSongList::InvertSelection()
{
    for (auto& item : m_items) item.selected = !item.selected;
}

void TSongList::RemoveSelected()
{
    std::erase_if(m_items, [](const TSongListItem& item) { return item.selected; });
}

void TSongList::MoveUp()
{
    for (std::size_t i = 1; i < m_items.size(); ++i)
        if (m_items[i].selected && !m_items[i - 1].selected) std::swap(m_items[i], m_items[i - 1]);
}

void TSongList::MoveDown()
{
    for (std::size_t i = m_items.size() - 1; m_items.size() >= 2 && i-- > 0;)
        if (m_items[i].selected && !m_items[i + 1].selected) std::swap(m_items[i], m_items[i + 1]);
}

std::string TSongList::DisplayText(std::int32_t index) const
{
    if (index < 0 || index >= Count()) return {};
    const TSongListItem& item = m_items[static_cast<std::size_t>(index)];
    if (item.missing) return skin::FormatLanguageText(skin::stridFileOpenError, {Text(*item.record, fldFileName)});
    const std::int64_t seconds = Seconds(*item.record);
    char time[48];
    std::snprintf(time, sizeof time, " [%lld':%02lld'']", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return Text(*item.record, fldTitle) + " - " + Text(*item.record, fldArtist) + time;
}

std::string TSongList::FileName(std::int32_t index) const
{
    if (index < 0 || index >= Count()) return {};
    return Text(*m_items[static_cast<std::size_t>(index)].record, fldFileName);
}

std::string TSongList::ItemID(std::int32_t index) const
{
    if (index < 0 || index >= Count()) return {};
    return m_items[static_cast<std::size_t>(index)].id;
}

bool TSongList::Missing(std::int32_t index) const
{
    return index >= 0 && index < Count() && m_items[static_cast<std::size_t>(index)].missing;
}

bool TSongList::LoadFromFile(const std::string& name)
{
    // A list is a small text file; anything larger is not one.
    constexpr std::uintmax_t kMaxListBytes = 64u << 20;
    std::error_code ec;
    if (!fs::is_regular_file(name, ec) || fs::file_size(name, ec) > kMaxListBytes) return false;
    std::ifstream in(name, std::ios::binary);
    if (!in) return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto entries = ParseM3U(bytes, fs::absolute(fs::path(name), ec).parent_path().string());
    if (!entries) return false;
    m_items.clear();
    for (const auto& file : *entries) {
        com::TComPtr<IRecordInfo> record = BuildSongRecord(file);
        const bool missing = !record;
        if (missing) {
            TFileParamsRec params;
            NameRules(file, params);
            record = SongRecord(file, params);
        }
        m_items.push_back(TSongListItem{NewID(), false, missing, std::move(record)});
    }
    return true;
}

void TSongList::SaveToFile(const std::string& name) const
{
    std::vector<TM3UEntry> entries;
    for (const auto& item : m_items)
        entries.push_back({Seconds(*item.record), Text(*item.record, fldArtist), Text(*item.record, fldTitle),
                           Text(*item.record, fldFileName)});
    const std::string bytes = WriteM3U(entries);
    // Written beside the target and renamed over it: an interrupted save leaves the old list.
    const std::string temporary = name + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            throw std::runtime_error(skin::FormatLanguageText(skin::stridFileOpenError, {name}));
        }
    }
    std::error_code ec;
    fs::rename(temporary, name, ec);
    if (ec) {
        fs::remove(temporary, ec);
        throw std::runtime_error(skin::FormatLanguageText(skin::stridFileOpenError, {name}));
    }
}

} // namespace tornel::library
