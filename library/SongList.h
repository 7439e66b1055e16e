#pragma once
// A playlist's songs in order. Each item has an identifier of its own (a GUID made when it is
// created), a selected flag and its song's record (file name, title, artist, length at least).
// An item whose file cannot be read when a list is loaded, or when its deck reaches it, is kept
// and marked missing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/RecordInfo.h"
#include "strings/SongProblemText.h"
#include "streams/SongFile.h"

namespace tornel::library {

// A file that yields no song; what is wrong with it, as the deck would say.
class ESongListItem : public std::runtime_error
{
public:
    explicit ESongListItem(const std::string& fileName, streams::TSongProblem problem = streams::TSongProblem::None)
        : std::runtime_error(fileName), m_problem(problem)
    {
    }
    streams::TSongProblem Problem() const { return m_problem; }

private:
    streams::TSongProblem m_problem;
};

struct TSongListItem
{
    std::string id;
    bool selected = false;
    bool missing = false; // the file could not be read when the list was loaded
    streams::TSongProblem problem = streams::TSongProblem::None; // why, when missing
    com::TComPtr<IRecordInfo> record;
    bool probed = true; // false: the record holds what the name says until the file is read
};

// The bytes of a playlist file: none, with the reason, when the file is missing, no regular
// file, unreadable, empty, larger than any list (64 MB) or not text.
std::optional<std::string> ReadPlaylistFile(const std::string& name, skin::TPlaylistProblem& problem);

class TSongList
{
public:
    void Clear()
    {
        m_items.clear();
        ++m_revision;
    }
    // Changes with every change of the songs or their order (not of the selection).
    std::uint64_t Revision() const { return m_revision; }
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
    // "Title - Artist [m':ss'']"; a missing file says why it could not be read.
    std::string DisplayText(std::int32_t index) const;
    std::string FileName(std::int32_t index) const;
    std::string ItemID(std::int32_t index) const;
    bool Missing(std::int32_t index) const;
    // Marks an entry whose song could not be read (with the reason), or clears the mark.
    void SetMissing(std::int32_t index, bool missing, streams::TSongProblem problem = streams::TSongProblem::None);
    const TSongListItem& Item(std::int32_t index) const { return m_items.at(static_cast<std::size_t>(index)); }

    // Replaces the list with the entries of an M3U file; the reason (list unchanged) when the
    // file cannot be read or is not an M3U list. Entries whose files cannot be read stay, missing.
    // Entries the list does not describe are read from their files, probeAtOnce of them at
    // most: the others take what their file names say and are left unprobed for Unprobed and
    // Probed (a long list opens at once).
    skin::TPlaylistProblem LoadFromFile(const std::string& name, std::size_t probeAtOnce = SIZE_MAX);
    // The identifiers and file names of the items still unprobed.
    std::vector<std::pair<std::string, std::string>> Unprobed() const;
    // What reading the files of items found: by identifier, the song's record, or none when the
    // file is unreadable (the item is then marked missing with the problem). Items gone since
    // are passed over.
    struct TProbe
    {
        std::string id;
        com::TComPtr<IRecordInfo> record;
        streams::TSongProblem problem = streams::TSongProblem::None;
    };
    void Probed(const std::vector<TProbe>& probes);
    // Writes the list as an M3U file (replacing one); raises std::runtime_error when it cannot.
    void SaveToFile(const std::string& name) const;

private:
    static std::string NewID();
    std::vector<TSongListItem> m_items;
    std::uint64_t m_revision = 0;
};

} // namespace tornel::library
