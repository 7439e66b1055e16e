#pragma once
// A deck's playlist as the skin sees it ("PlayList1", "PlayList2"): the list element's items,
// the commands that edit, load and save the list, and the track change the deck asks for
// (previous, next, next ten, with wrap). The deck is reached through IPlayListDeck, so the list
// knows nothing of players. GUI thread only.
//
// Songs reach the deck in these ways:
//   - the deck steps through the list (previous, next, next ten, the end of a song in continuous
//     play) and an idle deck takes the current song: an entry whose song cannot be read is
//     marked with the reason and passed over, without a word, so the music goes on;
//   - a double-click or Enter on a row loads it and the deck waits at its start; START loads it
//     and plays;
//   - TO DECK (ToDeck) appends a song from the library and loads it while the deck does not
//     play; while it plays the song only waits in the list;
//   - a song dropped on the deck's window (DropOnDeck) goes into the list and onto the deck.
// A deck that plays is never given another song behind the DJ's back: a row or a drop asks
// first; the deck's own buttons (previous, next) and its end of song are the DJ's asking.

#include <functional>
#include <memory>
#include <thread>

#include "foundation/NotifyingObject.h"
#include "foundation/SkinObject.h"
#include "library/SongList.h"

namespace tornel::library {

class IPlayListDeck
{
public:
    virtual ~IPlayListDeck() = default;
    virtual bool HasSong() = 0;
    // Playing (or held by the DJ's hand on the jog): its song must not change unasked.
    virtual bool Playing() = 0;
    // The file the deck's song was opened from; empty without one.
    virtual std::string SongFile() = 0;
    // The deck's name as the user reads it ("1", "2").
    virtual std::string Number() = 0;
    // Opens the song without telling the user; false and the reason when it cannot (the deck
    // keeps its song).
    virtual bool OpenQuietly(const std::string& fileName, streams::TSongProblem& problem) = 0;
    virtual void Play() = 0;
    // 1-based position of the current item, 0 without one.
    virtual void SetTrackNumber(std::int32_t number) = 0;
};

struct IPlayListObject : com::IUnknown
{
    TORNEL_INTERFACE_ID("{6F2B8C41-3D75-4E9A-B1C8-0A5D7E3F9B26}");
    // Appends the song, announces the change and loads an idle deck.
    virtual void AddSong(IRecordInfo* record) = 0;
    // Appends the song and loads it onto the deck unless the deck plays (then it waits in the
    // list).
    virtual void ToDeck(IRecordInfo* record) = 0;

protected:
    ~IPlayListObject() = default;
};

// Reads the songs of a list's unprobed items on a thread of its own and hands what it found to
// the GUI thread in batches (through the main-thread poster). Ending it (destruction) stops the
// thread; batches still on their way are then dropped.
class TListProber
{
public:
    using TApply = std::function<void(const std::vector<TSongList::TProbe>&)>;
    TListProber(std::vector<std::pair<std::string, std::string>> files, TApply apply);
    ~TListProber();
    TListProber(const TListProber&) = delete;
    TListProber& operator=(const TListProber&) = delete;

private:
    struct TShared;
    std::shared_ptr<TShared> m_shared;
    std::thread m_thread;
};

class TPlayListObject final
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, foundation::ISkinObject, IPlayListObject>
{
public:
    // deck is borrowed and must outlive the object (none: a list without a deck).
    explicit TPlayListObject(IPlayListDeck* deck);
    ~TPlayListObject() override;

    bool GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child) override;
    bool Bind(const std::string& name, com::IUnknown* element) override;
    void AddSong(IRecordInfo* record) override;
    void ToDeck(IRecordInfo* record) override;

    TSongList& List() { return m_list; }
    // Index of the current item, -1 without one.
    std::int32_t CurrentIndex() const;
    // Makes the item at index current without loading it (a session coming back).
    void SetCurrentIndex(std::int32_t index);
    // Whether the deck holds the song of that row (the current item, loaded from its file).
    bool DeckHolds(std::int32_t row);
    // The deck's previous (-1), next (+1), next ten (10) or the current (0) song; unreadable
    // entries are marked and passed over in the step's direction.
    void TrackChange(std::int32_t step, bool autoplay);
    // Double-click or Enter on the list: the first selected row goes onto the deck, waiting.
    void LoadSelected();
    // START: the first selected row goes onto the deck and plays.
    void Activate();
    // A song dropped on the list at a row (-1: after the last item).
    void Drop(std::int32_t row, IRecordInfo* record);
    // A song dropped on the deck's window: into the list and onto the deck (asking first while
    // the deck plays).
    void DropOnDeck(IRecordInfo* record);
    // The deck's song changed (the mark of the row it holds follows).
    void DeckChanged();

    // The commands.
    void Add();
    void Remove();
    void SelectAll();
    void InvertSelection();
    void MoveUp();
    void MoveDown();
    void Load();
    void Save();
    // Loads the list from an M3U file without asking; the reason when it cannot (list unchanged).
    skin::TPlaylistProblem LoadList(const std::string& fileName);
    // A list kept from the last run: its songs, and the row its deck held made current; then an
    // idle deck takes its song. The reason (list unchanged) when the file cannot be read.
    skin::TPlaylistProblem Restore(const std::string& fileName, std::int32_t current);
    // Adds files without asking; each file that cannot be read is told to the user.
    void AddFiles(const std::vector<std::string>& files);

private:
    void Changed();
    void LoadIdleDeck();
    // The first readable song from row d on, one step at a time in direction; none read: the
    // deck keeps what it has.
    void OpenReadable(std::int32_t d, std::int32_t direction, bool autoplay);
    // Loads a row the DJ chose; false when the deck plays and the DJ keeps its song.
    bool LoadRow(std::int32_t row, bool autoplay);
    // Opens the row's song on the deck and makes it current; a song that does not open is
    // marked and the DJ told why (the deck keeps its song and the list its current item).
    void Load(std::int32_t row, bool autoplay);
    // True when the deck does not play, or the DJ says its song may give way to this one.
    bool MayReplace(IRecordInfo& record);
    // A copy of a record the list keeps; none (the user told) without a file name.
    com::TComPtr<IRecordInfo> OwnCopy(IRecordInfo* record);

    // Loads a list file, its undescribed entries read in the background where a GUI thread
    // takes their results.
    skin::TPlaylistProblem ReadListFile(const std::string& fileName);

    IPlayListDeck* m_deck;
    TSongList m_list;
    std::unique_ptr<TListProber> m_prober;
    std::string m_current; // the current item's identifier
};

// The welcome song of deck n (1 or 2): "Audio/Welcome<n>.wma" in the installation folder; added
// when the file exists.
void AddWelcomeSong(TPlayListObject& list, std::int32_t deckNumber, const std::string& installFolder);

} // namespace tornel::library
