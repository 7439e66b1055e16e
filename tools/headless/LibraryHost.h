#pragma once
// The music library in the headless driver: "Media" and the playlists "PlayList1" and
// "PlayList2" bound to the decks, the recorder's finished recordings entering the library, and
// the user's side of the library's questions and choosers played by the script:
//
//   answer 2                   the next question is answered with its third button (0-based;
//                              unanswered questions are closed, which cancels)
//   choose /music/a.mp3 ...    what the next chooser returns (files, a folder or a playlist;
//                              a name with blanks in double quotes)
//   closeview MediaAddView     the user closes a progress view (cancelling its work)
//
// Questions and messages are printed: "ask: <text> [<buttons>] -> <answer>".

#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "deck/PlayerObject.h"
#include "library/LibraryUI.h"
#include "library/MediaObject.h"
#include "recording/RecorderObject.h"
#include "tools/headless/Script.h"

namespace tornel::headless {

class TLibraryHost final : public library::ILibraryUI, public recording::IRecordingLibrary
{
public:
    // Builds the objects; without a usable song database "Media" is missing and said so.
    TLibraryHost(deck::TPlayerObject& player1, deck::TPlayerObject& player2, std::ostream& out);
    ~TLibraryHost() override;

    // Registers the objects and the statements with the script host.
    void Register(TScriptHost& host);
    library::TMediaObject* Media() { return m_media.Get(); }

    // ILibraryUI
    std::vector<std::string> ChooseMediaFiles() override;
    std::string ChooseFolder() override;
    std::string ChoosePlaylistToLoad() override;
    std::string ChoosePlaylistToSave() override;
    std::int32_t Ask(const std::string& text, const std::vector<skin::TStringId>& buttons) override;
    std::shared_ptr<library::IProgressView> FindView(const std::string& name) override;

    // IRecordingLibrary
    void AddRecording(const std::string& fileName, const recording::TRecordingTags& tags) override;

private:
    class TDeck;
    class TView;
    bool Statement(const std::string& word, const std::string& line, std::ostream& out);
    std::vector<std::string> NextChoice();

    std::ostream& m_out;
    deck::TPlayerObject& m_player1;
    deck::TPlayerObject& m_player2;
    std::unique_ptr<TDeck> m_deck1, m_deck2;
    com::TComPtr<library::TPlayListObject> m_list1, m_list2;
    com::TComPtr<library::TMediaObject> m_media;
    std::deque<std::int32_t> m_answers;
    std::deque<std::vector<std::string>> m_choices;
    std::map<std::string, std::shared_ptr<TView>> m_views;
};

} // namespace tornel::headless
