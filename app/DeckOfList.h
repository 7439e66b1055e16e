#pragma once
// A deck as its playlist sees it: whether it holds a song, open one, play, show the song's
// number in the list.

#include <cstdint>
#include <string>

#include "deck/PlayerObject.h"
#include "library/PlayListObject.h"

namespace tornel::app {

class TDeckOfList final : public library::IPlayListDeck
{
public:
    explicit TDeckOfList(deck::TPlayerObject& player) : m_player(player) {}
    bool HasSong() override { return m_player.Deck().Player().HasSong(); }
    bool Open(const std::string& fileName) override { return m_player.Deck().OpenFile(fileName); }
    void Play() override { m_player.Deck().PressPlay(); }
    void SetTrackNumber(std::int32_t number) override { m_player.Deck().SetTrackNumber(number); }

private:
    deck::TPlayerObject& m_player;
};

} // namespace tornel::app
