/*
 * Plays the library's user side from a script. The answer and choose statements queue replies,
 * which the library's later Ask and chooser calls take in first-in, first-out order. Progress
 * views print when they open and close, and closeview closes one as the user would. Construction
 * installs the host as the library's UI and destruction removes it. Register routes script words
 * to Statement, which returns false for words it does not handle. A question with nothing queued
 * gets 0 when it has one button and -1 otherwise.
 */
#include "tools/headless/LibraryHost.h"

#include <iomanip>
#include <sstream>

#include "strings/LanguageText.h"

namespace tornel::headless {

// A progress view that stays open until the script closes it.
class TLibraryHost::TView final : public library::IProgressView
{
public:
    TView(std::string name, std::ostream& out) : m_name(std::move(name)), m_out(out) {}
    void Show() override
    {
        m_open = true;
        m_out << "view: " << m_name << " open" << std::endl;
    }
    void Close() override
    {
        // Prints only when open, so closing twice prints once.
        if (m_open) m_out << "view: " << m_name << " closed" << std::endl;
        m_open = false;
    }
    bool IsOpen() override { return m_open; }
    // The script's way of closing a view; it goes through the same Close the library itself calls.
    void UserCloses() { Close(); }

private:
    std::string m_name;
    std::ostream& m_out;
    bool m_open = false;
};

TLibraryHost::TLibraryHost(std::ostream& out) : m_out(out) { library::SetLibraryUI(this); }

TLibraryHost::~TLibraryHost() { library::SetLibraryUI(nullptr); }

void TLibraryHost::Register(TScriptHost& host)
{
    // Assignment, so registering replaces any statement handler set on the host earlier.
    host.statement = [this](const std::string& word, const std::string& line, std::ostream& out) {
        return Statement(word, line, out);
    };
}

bool TLibraryHost::Statement(const std::string& word, const std::string& line, std::ostream&)
{
    std::istringstream words(line);
    std::string skip;
    // Drops the first word, which arrives separately as word.
    words >> skip;
    if (word == "answer") {
        std::int32_t index = -1;
        // A missing or non-numeric index throws instead of queuing -1.
        if (!(words >> index)) throw EScriptError("answer takes a button's index");
        m_answers.push_back(index);
        return true;
    }
    if (word == "choose") {
        std::vector<std::string> names;
        // std::quoted keeps names with blanks inside double quotes. A bare "choose" queues an
        // empty list, so the next chooser returns nothing.
        for (std::string name; words >> std::quoted(name);) names.push_back(name);
        m_choices.push_back(std::move(names));
        return true;
    }
    if (word == "closeview") {
        std::string name;
        words >> name;
        const auto it = m_views.find(name);
        // Throws for a name the library never asked for and for a view that is already closed.
        if (it == m_views.end() || !it->second->IsOpen()) throw EScriptError("the view \"" + name + "\" is not open");
        it->second->UserCloses();
        return true;
    }
    // False lets the script host handle the word some other way.
    return false;
}

std::vector<std::string> TLibraryHost::NextChoice()
{
    // With nothing queued, the chooser returns an empty result, the same as a cancelled chooser.
    if (m_choices.empty()) return {};
    std::vector<std::string> names = std::move(m_choices.front());
    m_choices.pop_front();
    return names;
}

std::vector<std::string> TLibraryHost::ChooseMediaFiles()
{
    return NextChoice();
}

std::string TLibraryHost::ChooseFolder()
{
    const auto names = NextChoice();
    // Takes only the first queued name; any further names in that choice are dropped.
    return names.empty() ? std::string() : names.front();
}

std::string TLibraryHost::ChoosePlaylistToLoad()
{
    // Folder and playlist choosers all draw from the same queue as the file chooser.
    return ChooseFolder();
}

std::string TLibraryHost::ChoosePlaylistToSave()
{
    return ChooseFolder();
}

std::int32_t TLibraryHost::Ask(const std::string& text, const std::vector<skin::TStringId>& buttons)
{
    std::int32_t answer = -1;
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    } else if (buttons.size() == 1) {
        // With several buttons and no queued answer, -1 stands for a closed question.
        answer = 0; // a message: "OK"
    }
    m_out << "ask: " << text << " [";
    // Buttons are joined with "|" in order, so the printed position matches the index an answer
    // uses.
    for (std::size_t i = 0; i < buttons.size(); ++i) m_out << (i ? "|" : "") << skin::LanguageText(buttons[i]);
    m_out << "] -> " << answer << std::endl;
    return answer;
}

std::shared_ptr<library::IProgressView> TLibraryHost::FindView(const std::string& name)
{
    // Creates a view on first lookup and returns the same object for later lookups of that name.
    // closeview therefore works only after the library has looked the view up and shown it.
    auto& view = m_views[name];
    if (!view) view = std::make_shared<TView>(name, m_out);
    return view;
}

} // namespace tornel::headless
