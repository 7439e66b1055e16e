#pragma once
// The application's skin objects as the program builds them, for tests that load a real skin:
// both decks, the two-deck object, the microphone, the recorder, both playlists and the music
// library, on the null sound device (which plays in real time and is heard by nobody) and a
// silent microphone. Registers them with a skin viewer under the names a skin uses. GUI thread.

#include <string>
#include <vector>

#include "deck/PlayerObject.h"
#include "deck/PlayersObject.h"
#include "deck/UITimer.h"
#include "engine/MainThreadPoster.h"
#include "library/LibraryUI.h"
#include "library/MediaObject.h"
#include "library/PlayListObject.h"
#include "recording/Microphone.h"
#include "recording/RecorderObject.h"
#include "recording/StreamObject.h"
#include "skin/SkinViewer.h"

namespace tornel::test {

class TAppObjects
{
public:
    TAppObjects();
    ~TAppObjects();

    // Registers every object with viewer (and unregisters them again at destruction).
    void Register(skin::TSkinViewer& viewer);
    // One display tick: what the decks' threads posted, then every object's tick.
    void Tick();

    // Registered name and object, in registration order.
    const std::vector<std::pair<std::string, foundation::ISkinObject*>>& Objects() const { return m_objects; }

    deck::TPlayerObject& Player1() { return *m_player1; }
    deck::TPlayerObject& Player2() { return *m_player2; }
    deck::TPlayersObject& Players() { return *m_players; }
    library::TPlayListObject& PlayList(int n) { return n == 1 ? *m_list1 : *m_list2; }
    library::TMediaObject& Media() { return *m_media; }
    // What the library's file chooser answers next (the dialogs are not shown in tests);
    // questions are answered with their first button and progress views are the skin's.
    void SetChosenFiles(std::vector<std::string> files) { m_chosenFiles = std::move(files); }

private:
    class TLibraryUI;
    engine::TQueuedPoster m_poster;
    com::TComPtr<deck::TUITimer> m_timer;
    com::TComPtr<deck::TPlayerObject> m_player1, m_player2;
    com::TComPtr<deck::TPlayersObject> m_players;
    std::unique_ptr<library::IPlayListDeck> m_deck1, m_deck2;
    com::TComPtr<library::TPlayListObject> m_list1, m_list2;
    com::TComPtr<library::TMediaObject> m_media;
    com::TComPtr<recording::TRecorderObject> m_recorder;
    com::TComPtr<recording::TStreamObject> m_stream;
    com::TComPtr<recording::TMicObject> m_mic;
    std::vector<std::pair<std::string, foundation::ISkinObject*>> m_objects;
    skin::TSkinViewer* m_viewer = nullptr;
    std::vector<std::string> m_chosenFiles;
    std::unique_ptr<TLibraryUI> m_libraryUI;
};

} // namespace tornel::test
