#pragma once
// The user's side of the music library in the headless driver: the library's questions,
// choosers and progress views, played by the script:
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

#include "library/LibraryUI.h"
#include "tools/headless/Script.h"

namespace tornel::headless {

class TLibraryHost final : public library::ILibraryUI
{
public:
    // Installs itself as the library's user interface for its lifetime.
    explicit TLibraryHost(std::ostream& out);
    ~TLibraryHost() override;

    // Registers the statements with the script host.
    void Register(TScriptHost& host);

    // ILibraryUI
    std::vector<std::string> ChooseMediaFiles() override;
    std::string ChooseFolder() override;
    std::string ChoosePlaylistToLoad() override;
    std::string ChoosePlaylistToSave() override;
    std::int32_t Ask(const std::string& text, const std::vector<skin::TStringId>& buttons) override;
    std::shared_ptr<library::IProgressView> FindView(const std::string& name) override;

private:
    class TView;
    bool Statement(const std::string& word, const std::string& line, std::ostream& out);
    std::vector<std::string> NextChoice();

    std::ostream& m_out;
    std::deque<std::int32_t> m_answers;
    std::deque<std::vector<std::string>> m_choices;
    std::map<std::string, std::shared_ptr<TView>> m_views;
};

} // namespace tornel::headless
