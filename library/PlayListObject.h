#pragma once
// A deck's playlist as the skin sees it ("PlayList1", "PlayList2"): the list element's items,
// the commands that edit, load and save the list, and the track change the deck asks for
// (previous, next, next ten, with wrap). The deck is reached through IPlayListDeck, so the list
// knows nothing of players. GUI thread only.

#include <memory>

#include "foundation/NotifyingObject.h"
#include "foundation/SkinObject.h"
#include "library/SongList.h"

namespace tornel::library {

class IPlayListDeck
{
public:
    virtual ~IPlayListDeck() = default;
    virtual bool HasSong() = 0;
    // Opens the song; false when it cannot (the deck tells the user itself).
    virtual bool Open(const std::string& fileName) = 0;
    virtual void Play() = 0;
    // 1-based position of the current item, 0 without one.
    virtual void SetTrackNumber(std::int32_t number) = 0;
};

struct IPlayListObject : com::IUnknown
{
    TORNEL_INTERFACE_ID("{6F2B8C41-3D75-4E9A-B1C8-0A5D7E3F9B26}");
    // Appends the song, announces the change and loads an idle deck.
    virtual void AddSong(IRecordInfo* record) = 0;

protected:
    ~IPlayListObject() = default;
};

class TPlayListObject final
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, foundation::ISkinObject, IPlayListObject>
{
public:
    // deck is borrowed and must outlive the object (none: a list without a deck).
    explicit TPlayListObject(IPlayListDeck* deck);

    bool GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child) override;
    bool Bind(const std::string& name, com::IUnknown* element) override;
    void AddSong(IRecordInfo* record) override;

    TSongList& List() { return m_list; }
    // Index of the current item, -1 without one.
    std::int32_t CurrentIndex() const;
    // The deck's previous (-1), next (+1), next ten (10) or the item's own (0) song.
    void TrackChange(std::int32_t step, bool autoplay);
    // Double-click or Enter on the list: the first selected item plays.
    void Activate();
    // A song dropped on the list at a row (-1: after the last item).
    void Drop(std::int32_t row, IRecordInfo* record);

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
    // Adds files without asking; each file that cannot be read is told to the user.
    void AddFiles(const std::vector<std::string>& files);

private:
    void Changed();
    void LoadIdleDeck();

    IPlayListDeck* m_deck;
    TSongList m_list;
    std::string m_current; // the current item's identifier
};

// The welcome song of deck n (1 or 2): "Audio/Welcome<n>.wma" in the installation folder; added
// when the file exists.
void AddWelcomeSong(TPlayListObject& list, std::int32_t deckNumber, const std::string& installFolder);

} // namespace tornel::library
