/*
 * Reads playlist files, holds the ordered list of song items and writes it back as M3U.
 * ReadPlaylistFile checks the path, size and content, and LoadFromFile parses the bytes into items
 * in one of three ways: as the list describes them, from the file name alone (left unprobed), or
 * by reading the song file. Unprobed and Probed let a caller read the unprobed files later and
 * hand the records back, matched by item identifier. Insertions, deletions, loads and moves
 * advance m_revision, and selection changes do not. SaveToFile writes through a temporary file
 * beside the target.
 */
#include "library/SongList.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>

#include <sys/stat.h>

#include "library/M3UFile.h"
#include "library/MediaDatabaseDef.h"
#include "library/MediaFileReader.h"
#include "platform/com/Guid.h"
#include "strings/LanguageText.h"
#include "strings/SongProblemText.h"

namespace tornel::library {

namespace fs = std::filesystem;

namespace {

// Goes through VariantText, so a number stored in the field comes back as its digits and an empty
// value as "".
std::string Text(IRecordInfo& record, const char* field)
{
    return VariantText(record.GetValue(field));
}

// A list is a small text file; anything larger is not one.
constexpr std::uintmax_t kMaxListBytes = 64u << 20;

// True when the first bytes cannot be a playlist's text: a picture, an archive, a song, or bytes
// no text holds. Text in a single-byte code page passes.
bool BinaryContent(std::string_view bytes)
{
    // Only the first 4096 bytes are examined, by the sniffer and by the control-byte scan alike.
    const auto head = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), std::min<std::size_t>(bytes.size(), 4096));
    // A Text verdict accepts at once, and Image, Archive or a media container (None) reject at
    // once. Any other verdict falls through to the byte checks below.
    switch (streams::SniffContent(head)) {
    case streams::TSongProblem::Text: return false;
    case streams::TSongProblem::Image:
    case streams::TSongProblem::Archive:
    case streams::TSongProblem::None: return true; // a media container
    default: break;
    }
    if (bytes.starts_with("%PDF")) return true;
    // A control byte other than tab, LF, CR or form feed rejects the content, while bytes 0x80 and
    // above pass. For example, a 0x00 in the head rejects the file, and an 0xE9 does not.
    return std::any_of(head.begin(), head.end(),
                       [](std::uint8_t c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f'; });
}

} // namespace

std::optional<std::string> ReadPlaylistFile(const std::string& name, skin::TPlaylistProblem& problem)
{
    using skin::TPlaylistProblem;
    // Reset first so that a returned value always comes with None.
    problem = TPlaylistProblem::None;
    // Each path verdict listed maps to its playlist problem, and any other verdict goes on to the
    // size check and the read.
    switch (streams::CheckSongPath(name)) {
    case streams::TSongProblem::NotFound: problem = TPlaylistProblem::NotFound; return std::nullopt;
    case streams::TSongProblem::Folder: problem = TPlaylistProblem::Folder; return std::nullopt;
    case streams::TSongProblem::NotAFile: problem = TPlaylistProblem::NotAFile; return std::nullopt;
    case streams::TSongProblem::NoPermission: problem = TPlaylistProblem::NoPermission; return std::nullopt;
    case streams::TSongProblem::Empty: problem = TPlaylistProblem::Empty; return std::nullopt;
    default: break;
    }
    std::error_code ec;
    // file_size returns an all-ones value on error, hence the !ec test. A failed size query does
    // not reject the file, because the read loop enforces the limit anyway.
    if (fs::file_size(name, ec) > kMaxListBytes && !ec) {
        problem = TPlaylistProblem::TooLarge;
        return std::nullopt;
    }
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        problem = TPlaylistProblem::ReadError;
        return std::nullopt;
    }
    // Read no further than the limit, whatever the file grew to meanwhile.
    std::string bytes;
    char chunk[65536];
    // The last, partial read fails but gcount still counts its bytes, so the loop takes them
    // before it ends. A 100,000-byte file gives one full read of 65,536 bytes, then a failing one
    // with gcount 34,464, then a read of 0 that stops the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Tested after each chunk, so at most one chunk beyond 64 MB is held before the list is
        // refused.
        if (bytes.size() > kMaxListBytes) {
            problem = TPlaylistProblem::TooLarge;
            return std::nullopt;
        }
    }
    // bad() separates an I/O error from the eof and fail states that end every loop.
    if (in.bad()) {
        problem = TPlaylistProblem::ReadError;
        return std::nullopt;
    }
    // Tested again because the file can have been emptied between the path check and the read.
    if (bytes.empty()) {
        problem = TPlaylistProblem::Empty;
        return std::nullopt;
    }
    if (BinaryContent(bytes)) {
        problem = TPlaylistProblem::NotText;
        return std::nullopt;
    }
    return bytes;
}

namespace {

// Truncates toward zero, e.g. 187.9 gives 187. A length that is absent, non-numeric or not above
// zero gives 0.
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
    // The reason is diagnosed afresh from the file, for the exception to carry.
    if (!record) throw ESongListItem(fileName, streams::DiagnoseSongFile(fileName, {}));
    AddRecord(std::move(record));
}

void TSongList::AddRecord(com::TComPtr<IRecordInfo> record)
{
    // -1 makes InsertRecord append.
    InsertRecord(-1, std::move(record));
}

void TSongList::InsertRecord(std::int32_t index, com::TComPtr<IRecordInfo> record)
{
    // A null record throws before the revision or the list changes.
    if (!record) throw ESongListItem("");
    // A new item is unselected, not missing, and probed (the member's default).
    TSongListItem item{NewID(), false, false, streams::TSongProblem::None, std::move(record)};
    ++m_revision;
    // index == Count() inserts at the end, the same as an append. A negative or larger index
    // appends.
    if (index >= 0 && index <= Count())
        m_items.insert(m_items.begin() + index, std::move(item));
    else
        m_items.push_back(std::move(item));
}

void TSongList::Delete(std::int32_t index)
{
    // An out-of-range index changes nothing, not even the revision.
    if (index < 0 || index >= Count()) return;
    m_items.erase(m_items.begin() + index);
    ++m_revision;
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
    // The revision advances only when at least one item was removed.
    if (std::erase_if(m_items, [](const TSongListItem& item) { return item.selected; }) > 0) ++m_revision;
}

void TSongList::MoveUp()
{
    // Advanced even when no item moves.
    ++m_revision;
    // One forward pass lifts each selected item one place past an unselected neighbour, so a
    // selected block stays together. In [a,b,c,d] with c and d selected, i=2 gives [a,c,b,d] and
    // i=3 gives [a,c,d,b]. A selected item already at the top stays.
    for (std::size_t i = 1; i < m_items.size(); ++i)
        if (m_items[i].selected && !m_items[i - 1].selected) std::swap(m_items[i], m_items[i - 1]);
}

void TSongList::MoveDown()
{
    ++m_revision;
    // The mirror of MoveUp, walking backward. i starts at size-1 and is decremented before use, so
    // the first pair is (size-2, size-1). The size test stops the loop at once for 0 items, where
    // size-1 wraps, and for 1 item.
    for (std::size_t i = m_items.size() - 1; m_items.size() >= 2 && i-- > 0;)
        if (m_items[i].selected && !m_items[i + 1].selected) std::swap(m_items[i], m_items[i + 1]);
}

std::string TSongList::DisplayText(std::int32_t index) const
{
    if (index < 0 || index >= Count()) return {};
    const TSongListItem& item = m_items[static_cast<std::size_t>(index)];
    // A missing item shows why, with its file name, instead of its tags.
    if (item.missing) return skin::SongProblemText(item.problem, Text(*item.record, fldFileName));
    const std::int64_t seconds = Seconds(*item.record);
    char time[48];
    // 187 seconds gives " [3':07'']".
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

void TSongList::SetMissing(std::int32_t index, bool missing, streams::TSongProblem problem)
{
    if (index < 0 || index >= Count()) return;
    TSongListItem& item = m_items[static_cast<std::size_t>(index)];
    item.missing = missing;
    // Clearing the mark also clears the reason, whatever problem is passed.
    item.problem = missing ? problem : streams::TSongProblem::None;
}

std::vector<std::pair<std::string, std::string>> TSongList::Unprobed() const
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& item : m_items)
        if (!item.probed) files.emplace_back(item.id, Text(*item.record, fldFileName));
    return files;
}

void TSongList::Probed(const std::vector<TProbe>& probes)
{
    // The keys are views of the items' own identifiers, valid because no item is added or removed
    // here. Only unprobed items are indexed, so probes for probed or removed items are passed
    // over.
    std::unordered_map<std::string_view, std::size_t> index;
    index.reserve(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (!m_items[i].probed) index.emplace(m_items[i].id, i);
    for (const TProbe& probe : probes) {
        const auto found = index.find(probe.id);
        if (found == index.end()) continue;
        TSongListItem& item = m_items[found->second];
        // Set on failure too, so Unprobed never hands the item out again.
        item.probed = true;
        if (probe.record) {
            item.record = probe.record;
        } else {
            // The name-derived record stays, so the missing item can still show its file name.
            item.missing = true;
            item.problem = probe.problem;
        }
    }
}

skin::TPlaylistProblem TSongList::LoadFromFile(const std::string& name, std::size_t probeAtOnce)
{
    skin::TPlaylistProblem problem = skin::TPlaylistProblem::None;
    const std::optional<std::string> bytes = ReadPlaylistFile(name, problem);
    if (!bytes) return problem;
    std::error_code ec;
    // Relative entries are resolved against the absolute folder of the list file itself.
    const auto entries = ParseM3UEntries(*bytes, fs::absolute(fs::path(name), ec).parent_path().string());
    // Returns before the clear below, so a file that is not a list leaves the current items
    // untouched.
    if (!entries) return skin::TPlaylistProblem::NotM3U;
    m_items.clear();
    ++m_revision;
    // A song listed again is read once: its later entries copy what the first one found.
    std::unordered_map<std::string, std::size_t> firstEntry;
    for (const TM3UEntry& entry : *entries) {
        const std::string& file = entry.fileName;
        // Duplicates are matched by the exact file-name string.
        if (const auto seen = firstEntry.find(file); seen != firstEntry.end()) {
            const TSongListItem& first = m_items[seen->second];
            // Each repeat gets its own copy of the record's values, with its own identifier and
            // the first entry's missing, problem and probed state. A repeat of an unprobed entry
            // is therefore listed by Unprobed and probed separately.
            auto copy = foundation::NewObject<TRecordInfo>();
            for (std::int32_t i = 0; i < first.record->Count(); ++i)
                copy->SetValue(first.record->Name(i), first.record->GetValue(first.record->Name(i)));
            m_items.push_back({NewID(), false, first.missing, first.problem, com::TComPtr<IRecordInfo>(copy.Get()),
                               first.probed});
            continue;
        }
        firstEntry.emplace(file, m_items.size());
        // An entry the list describes (as every list this program writes does) is taken as it
        // says once its file is there: a list of a hundred thousand songs opens at once, and a
        // song that turns out unreadable is found when its deck reaches it.
        struct stat info{};
        // Trusted only when the entry is described, has a non-empty title, and stat finds a
        // regular file. Otherwise the entry is handled by the budget below.
        if (entry.described && !entry.title.empty() && stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            TFileParamsRec params;
            params.Title = entry.title;
            params.Artist = entry.artist;
            // Clamped to INT32_MAX to fit the record's length.
            params.Length = static_cast<std::int32_t>(std::min<std::int64_t>(entry.lengthSeconds, INT32_MAX));
            m_items.push_back({NewID(), false, false, streams::TSongProblem::None, SongRecord(file, params)});
            continue;
        }
        // Once the budget is spent, the name alone gives the record and the item is left unprobed
        // for Probed.
        if (probeAtOnce == 0) {
            TFileParamsRec params;
            NameRules(file, params);
            m_items.push_back({NewID(), false, false, streams::TSongProblem::None, SongRecord(file, params), false});
            continue;
        }
        // Only files actually read use up the budget, not described or repeated entries. The
        // default SIZE_MAX means every entry is read.
        --probeAtOnce;
        com::TComPtr<IRecordInfo> record = BuildSongRecord(file);
        TSongListItem item{NewID(), false, !record, streams::TSongProblem::None, record};
        if (item.missing) {
            // A file that yields no record is kept as missing, with its reason and a record built
            // from its name.
            item.problem = streams::DiagnoseSongFile(file, {});
            TFileParamsRec params;
            NameRules(file, params);
            item.record = SongRecord(file, params);
        }
        m_items.push_back(std::move(item));
    }
    return skin::TPlaylistProblem::None;
}

void TSongList::SaveToFile(const std::string& name) const
{
    std::vector<TM3UEntry> entries;
    // Each item, including missing and unprobed ones, becomes one entry from its record's length,
    // artist, title and file name.
    for (const auto& item : m_items)
        entries.push_back({Seconds(*item.record), Text(*item.record, fldArtist), Text(*item.record, fldTitle),
                           Text(*item.record, fldFileName), false, !item.probed});
    const std::string bytes = WriteM3U(entries);
    // Written beside the target and renamed over it: an interrupted save leaves the old list.
    const std::string temporary = name + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushed before the stream is tested, so an error in buffered output is caught here.
        out.flush();
        if (!out) {
            std::error_code ec;
            // A partial temporary file is removed (its own errors ignored) before the exception is
            // thrown.
            fs::remove(temporary, ec);
            throw std::runtime_error(skin::FormatLanguageText(skin::stridFileOpenError, {name}));
        }
    }
    std::error_code ec;
    // std::filesystem::rename replaces an existing target.
    fs::rename(temporary, name, ec);
    if (ec) {
        // On failure the target is left as it was and the temporary file is removed.
        fs::remove(temporary, ec);
        throw std::runtime_error(skin::FormatLanguageText(skin::stridFileOpenError, {name}));
    }
}

} // namespace tornel::library
