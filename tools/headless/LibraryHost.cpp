#include "tools/headless/LibraryHost.h"

#include <iomanip>
#include <sstream>

#include "skin/LanguageText.h"

namespace tornel::headless {

class TLibraryHost::TDeck final : public library::IPlayListDeck
{
public:
    explicit TDeck(deck::TPlayerObject& player) : m_player(player) {}
    bool HasSong() override { return m_player.Deck().Player().HasSong(); }
    bool Open(const std::string& fileName) override { return m_player.Deck().OpenFile(fileName); }
    void Play() override { m_player.Deck().PressPlay(); }
    void SetTrackNumber(std::int32_t number) override { m_player.Deck().SetTrackNumber(number); }

private:
    deck::TPlayerObject& m_player;
};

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
        if (m_open) m_out << "view: " << m_name << " closed" << std::endl;
        m_open = false;
    }
    bool IsOpen() override { return m_open; }
    void UserCloses() { Close(); }

private:
    std::string m_name;
    std::ostream& m_out;
    bool m_open = false;
};

TLibraryHost::TLibraryHost(deck::TPlayerObject& player1, deck::TPlayerObject& player2, std::ostream& out)
    : m_out(out), m_player1(player1), m_player2(player2), m_deck1(std::make_unique<TDeck>(player1)), m_deck2(std::make_unique<TDeck>(player2))
{
    m_list1 = foundation::NewObject<library::TPlayListObject>(m_deck1.get());
    m_list2 = foundation::NewObject<library::TPlayListObject>(m_deck2.get());
    // The deck's previous, next and next-ten buttons step through its playlist.
    player1.Deck().SetNavigate([this](deck::TPlayerUIObject&, std::int32_t step, bool play) {
        m_list1->TrackChange(step, play);
    });
    player2.Deck().SetNavigate([this](deck::TPlayerUIObject&, std::int32_t step, bool play) {
        m_list2->TrackChange(step, play);
    });
    try {
        m_media = foundation::NewObject<library::TMediaObject>(
            std::string(), [this](const std::string& name) -> com::TComPtr<library::IPlayListObject> {
                if (name == "PlayList1") return com::TComPtr<library::IPlayListObject>(m_list1.Get());
                if (name == "PlayList2") return com::TComPtr<library::IPlayListObject>(m_list2.Get());
                return nullptr;
            });
        const std::string message = m_media->OpeningMessage();
        if (!message.empty()) std::fprintf(stderr, "tornel-headless: %s\n", message.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tornel-headless: no music library: %s\n", e.what());
    }
    library::SetLibraryUI(this);
}

TLibraryHost::~TLibraryHost()
{
    if (m_media) m_media->StopWork();
    m_player1.Deck().SetNavigate({});
    m_player2.Deck().SetNavigate({});
    library::SetLibraryUI(nullptr);
}

void TLibraryHost::Register(TScriptHost& host)
{
    auto skinObject = [](auto* object) {
        return com::TComPtr<foundation::ISkinObject>(static_cast<foundation::ISkinObject*>(object));
    };
    host.objects["PlayList1"] = skinObject(m_list1.Get());
    host.objects["PlayList2"] = skinObject(m_list2.Get());
    if (m_media) host.objects["Media"] = skinObject(m_media.Get());
    host.statement = [this](const std::string& word, const std::string& line, std::ostream& out) {
        return Statement(word, line, out);
    };
}

bool TLibraryHost::Statement(const std::string& word, const std::string& line, std::ostream&)
{
    std::istringstream words(line);
    std::string skip;
    words >> skip;
    if (word == "answer") {
        std::int32_t index = -1;
        if (!(words >> index)) throw EScriptError("answer takes a button's index");
        m_answers.push_back(index);
        return true;
    }
    if (word == "choose") {
        std::vector<std::string> names;
        for (std::string name; words >> std::quoted(name);) names.push_back(name);
        m_choices.push_back(std::move(names));
        return true;
    }
    if (word == "closeview") {
        std::string name;
        words >> name;
        const auto it = m_views.find(name);
        if (it == m_views.end() || !it->second->IsOpen()) throw EScriptError("the view \"" + name + "\" is not open");
        it->second->UserCloses();
        return true;
    }
    return false;
}

std::vector<std::string> TLibraryHost::NextChoice()
{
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
    return names.empty() ? std::string() : names.front();
}

std::string TLibraryHost::ChoosePlaylistToLoad()
{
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
        answer = 0; // a message: "OK"
    }
    m_out << "ask: " << text << " [";
    for (std::size_t i = 0; i < buttons.size(); ++i) m_out << (i ? "|" : "") << skin::LanguageText(buttons[i]);
    m_out << "] -> " << answer << std::endl;
    return answer;
}

std::shared_ptr<library::IProgressView> TLibraryHost::FindView(const std::string& name)
{
    auto& view = m_views[name];
    if (!view) view = std::make_shared<TView>(name, m_out);
    return view;
}

void TLibraryHost::AddRecording(const std::string& fileName, const recording::TRecordingTags& tags)
{
    if (m_media) m_media->Library().AddRecording(fileName, tags.title, tags.artist, tags.genre, tags.album, tags.info);
}

} // namespace tornel::headless
