#pragma once
// A playlist's songs in order. Each item has an identifier of its own (a GUID made when it is
// created), a selected flag and its song's record (file name, title, artist, length at least).
// An item whose file cannot be read when a list is loaded is kept and marked missing.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/RecordInfo.h"

namespace tornel::library {

class ESongListItem : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TSongListItem
{
    std::string id;
    bool selected = false;
    bool missing = false; // the file could not be read when the list was loaded
    com::TComPtr<IRecordInfo> record;
};

class TSongList
{
public:
    void Clear() { m_items.clear(); }
    // Appends the song of a file; raises ESongListItem (with the file name) when it cannot be read.
    void AddFile(const std::string& fileName);
    void AddRecord(com::TComPtr<IRecordInfo> record);
    // Before index when 0 <= index <= count, else at the end.
    void InsertRecord(std::int32_t index, com::TComPtr<IRecordInfo> record);
    void Delete(std::int32_t index);
    std::int32_t IndexOfItem(const std::string& id) const;
    std::int32_t Count() const { return static_cast<std::int32_t>(m_items.size()); }
    std::int32_t SelectedCount() const;
    std::int32_t FirstSelected() const;
    bool IsSelected(std::int32_t index) const;
    void SetSelected(std::int32_t index, bool selected);
    void SelectAll();
    void InvertSelection();
    void RemoveSelected();
    void MoveUp();
    void MoveDown();
    // "Title - Artist [m':ss'']"; a missing file says so.
    std::string DisplayText(std::int32_t index) const;
    std::string FileName(std::int32_t index) const;
    std::string ItemID(std::int32_t index) const;
    bool Missing(std::int32_t index) const;
    const TSongListItem& Item(std::int32_t index) const { return m_items.at(static_cast<std::size_t>(index)); }

    // Replaces the list with the entries of an M3U file; false (list unchanged) when the file
    // cannot be read or is not an M3U list. Entries whose files cannot be read stay, missing.
    bool LoadFromFile(const std::string& name);
    // Writes the list as an M3U file (replacing one); raises std::runtime_error when it cannot.
    void SaveToFile(const std::string& name) const;

private:
    static std::string NewID();
    std::vector<TSongListItem> m_items;
};

} // namespace tornel::library
