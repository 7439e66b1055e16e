#pragma once
// The library as the skin sees it ("Media"): the grid's data source, the query menu and text,
// the search text, the commands that scan, add and clean, sending songs to the playlists, and
// the sub-objects "Editor", "ScanDialog", "AddDialog" and "CleanDialog". It follows its
// workers on the display tick (attach it to the user-interface timer with kTickCode). The
// playlists are found by name through the finder the application gives. GUI thread only.

#include <functional>
#include <memory>

#include "foundation/LibraryBrowser.h"
#include "foundation/NotifyingObject.h"
#include "foundation/SkinObject.h"
#include "library/LibraryJobs.h"
#include "library/MediaLibrary.h"
#include "library/PlayListObject.h"

namespace tornel::library {

class TMediaEditorObject;

class TMediaObject final
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, foundation::ISkinObject, foundation::IObserver,
                                     foundation::ILibraryBrowser>
{
public:
    using TFindPlayList = std::function<com::TComPtr<IPlayListObject>(const std::string& name)>;

    // databasePath empty: the user's song database. Raises EDatabaseError when it cannot be opened.
    TMediaObject(std::string databasePath, TFindPlayList findPlayList);
    ~TMediaObject() override;

    bool GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child) override;
    bool Bind(const std::string& name, com::IUnknown* element) override;
    void Update(std::int32_t code, foundation::INotifier* sender, void* data) override;

    void Prev() override;
    void Next() override;
    void ToPlayList1() override;
    void ToPlayList2() override;
    void SetQueryMode(bool on) override { m_queryMode = on; }

    TMediaLibrary& Library() { return *m_library; }
    // The commands.
    void SendCurrentSong(); // MediaDatabase
    void AddFiles();
    void AddFolder();
    void ScanHDD();
    void CleanDB();
    void SwitchPlayList();
    bool SecondPlayList() const { return m_secondPlayList; }
    // Scans the folders and adds what the scan finds (no chooser).
    void ScanAndAdd(const std::vector<std::string>& folders);
    // Cancels the workers and waits for them (a skin change or quit).
    void StopWork();
    bool Busy() const;
    // What the user is told once the program is up when the database failed its integrity check
    // at open (it is then open for reading only); empty when it is sound.
    std::string OpeningMessage() const;

private:
    // Where a song from the grid goes: into the list (loading an idle deck), or onto the deck
    // through its list (TO DECK: loaded unless the deck plays, else it waits in the list).
    enum class TSend
    {
        ToList,
        ToDeck
    };
    void SendTo(const char* playList, TSend send);

    std::unique_ptr<TMediaLibrary> m_library;
    TFindPlayList m_findPlayList;
    com::TComPtr<TScanObject> m_scan;
    com::TComPtr<TAddObject> m_add;
    com::TComPtr<TCleanObject> m_clean;
    com::TComPtr<TMediaEditorObject> m_editor;
    bool m_secondPlayList = false;
    bool m_queryMode = false;
};

// The song editor ("Media.Editor"): a copy of the grid's current row that the skin edits field
// by field (Values[fldTitle]) and stores with Update; Delete removes the song, and on request
// its file.
class TMediaEditorObject final
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, foundation::ISkinObject,
                                     foundation::IFieldBinder, IDataSourceListener>
{
public:
    explicit TMediaEditorObject(TQuerySource& source);
    ~TMediaEditorObject() override;

    bool GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child) override;
    bool Bind(const std::string& name, com::IUnknown* element) override;
    bool Bind(const std::string& name, const std::string& parameter, com::IUnknown* element) override;
    void DataChanged(TQuerySource&) override { Reload(); }
    void QueryChanged(TQuerySource&) override {}
    void RowChanged(TQuerySource&, bool after) override
    {
        if (after) Reload();
    }
    void Update(std::int32_t, foundation::INotifier*, void*) override {}

    std::string GetValue(const std::string& field);
    // Raises EDatabaseError for a field that cannot be edited.
    void SetValue(const std::string& field, const std::string& text);
    // Stores the buffer; the user is told when a value does not fit its field.
    void Store();
    void Delete();
    void Reload();

private:
    TQuerySource& m_source;
    com::TComPtr<TRecordInfo> m_buffer;
};

} // namespace tornel::library
