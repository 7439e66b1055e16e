#pragma once
// A deck as its playlist sees it: whether it holds a song and plays it, open one (telling the
// user or not), play, show the song's number in the list.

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
    bool Playing() override { return m_player.Deck().Player().IsActiveState(); }
    std::string SongFile() override { return m_player.Deck().SongFile(); }
    std::string Number() override { return std::to_string(m_player.Deck().Player().Kind() + 1); }
    bool OpenQuietly(const std::string& fileName, streams::TSongProblem& problem) override
    {
        return m_player.Deck().OpenFile(fileName, deck::TOpenReport::Quiet, &problem);
    }
    void Play() override { m_player.Deck().PressPlay(); }
    void SetTrackNumber(std::int32_t number) override { m_player.Deck().SetTrackNumber(number); }

private:
    deck::TPlayerObject& m_player;
};

} // namespace tornel::app
