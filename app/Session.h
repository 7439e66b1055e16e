#pragma once
// The session: what the DJ had when the program ended comes back at the next start. Both
// playlists come back (their songs in order, and the row each deck held); unless the user turned
// it off (Player\RestoreDecks), each deck takes its song again, where it was, paused. A session
// lives in the user's data folder ("Session/"): each list as an M3U file any player reads
// ("PlayList1.m3u", "PlayList2.m3u"), and the decks in "Decks", one "key=value" a line:
//
//   deck1.file=/music/a.mp3      the song deck 1 held (none: the line is left out)
//   deck1.position=61250         where it was, in milliseconds
//   list1.current=3              the row of playlist 1 that deck 1 held (0-based; -1 none)
//
// A song that no longer opens is left out quietly (its playlist shows why); its deck takes its
// list's song as an idle deck does. GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "deck/PlayerObject.h"
#include "library/PlayListObject.h"

namespace tornel::app {

struct TDeckSession
{
    std::string file;
    std::int64_t positionMs = 0;
    std::int32_t current = -1;
};

// What "Decks" holds, for deck 1 and deck 2.
using TDecksSession = std::array<TDeckSession, 2>;

// The session folder of the user ("<data folder>/Session/").
std::string SessionFolder();
// The decks of a saved session; none when no session was saved in folder.
std::optional<TDecksSession> ReadDecksSession(const std::string& folder);
// Writes the decks' part (replacing it whole, never half); false when it cannot be written.
bool WriteDecksSession(const std::string& folder, const TDecksSession& decks);

// One deck and its playlist.
struct TSessionDeck
{
    deck::TPlayerObject* player = nullptr;
    library::TPlayListObject* list = nullptr;
};
using TSessionLog = std::function<void(const std::string& text)>;

// Brings back the session saved in folder; false when there is none (a first start).
bool RestoreSession(const std::string& folder, std::span<const TSessionDeck, 2> decks, bool restoreDecks,
                    const TSessionLog& log);
// Saves the playlists and the decks' songs to folder; what cannot be written is logged.
void SaveSession(const std::string& folder, std::span<const TSessionDeck, 2> decks, const TSessionLog& log);

} // namespace tornel::app
