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
#include "library/DatabaseContent.h"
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

    // databasePath empty: the user's song database. A database that cannot be opened (damaged,
    // locked by another program, in a folder that cannot be written, on a full disk) leaves the
    // object without a library: it says why wherever the skin shows the library, and the rest
    // of the program goes on without it.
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

    // Whether the song database opened; Library() is there only then.
    bool Available() const { return m_library != nullptr; }
    TMediaLibrary& Library() { return *m_library; }
    // Why the library is not available, in the user's language (empty when it is).
    const std::string& UnavailableReason() const { return m_unavailable; }
    // The database's own account of it, for the log.
    const std::string& UnavailableDetail() const { return m_unavailableDetail; }
    // Why nothing can be added to the library, in the user's language: it is not available, or
    // it is open for reading only (damaged, or a file the user may not write); empty when songs
    // can be added.
    std::string WriteRefusal() const;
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
    // at open (it is then open for reading only) or could not be opened at all; empty when it is
    // sound.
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
    // False (and the user told why) when songs cannot be added now.
    bool CanAdd() const;
    bool BindUnavailable(const std::string& name, com::IUnknown* element);

    std::unique_ptr<TMediaLibrary> m_library;
    std::string m_unavailable;
    std::string m_unavailableDetail;
    std::string m_unavailableShort; // the same in a few words
    TFindPlayList m_findPlayList;
    com::TComPtr<TScanObject> m_scan;
    com::TComPtr<TAddObject> m_add;
    com::TComPtr<TCleanObject> m_clean;
    com::TComPtr<TMediaEditorObject> m_editor;
    bool m_secondPlayList = false;
    bool m_queryMode = false;
};

// The song editor ("Media.Editor"): the skin edits the buffer of a TDatabaseContent field by
// field (Values[fldTitle]) and runs its options (Update, First, Prev, Next, Last, Delete);
// before a song is deleted it asks the user, and deletes its file on request.
class TMediaEditorObject final
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, foundation::ISkinObject, foundation::IFieldBinder>,
      public IDatabaseContentListener
{
public:
    explicit TMediaEditorObject(TQuerySource& source);
    ~TMediaEditorObject() override;

    bool GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child) override;
    bool Bind(const std::string& name, com::IUnknown* element) override;
    bool Bind(const std::string& name, const std::string& parameter, com::IUnknown* element) override;

    // IDatabaseContentListener
    void ContentReloaded(TDatabaseContent&) override;
    void MayDelete(TDatabaseContent& content, bool& allow) override;

private:
    // Runs an option of the content; a value that does not fit its field is told to the user.
    void Run(std::int32_t option);

    com::TComPtr<TDatabaseContent> m_content;
};

} // namespace tornel::library
