/*
 * Builds the application's skin objects and joins them as the program does, then registers them
 * with a skin viewer. The constructor installs the main-thread poster and the UI timer before
 * creating the objects that use them. It attaches each object that ticks to the timer and wires
 * the decks to their playlists, library titles and drops. It routes both decks and the microphone
 * into the recorder's mixer. Tick drains the poster and then ticks the timer. The destructor
 * undoes the wiring in reverse: the viewer first, then the callbacks, the playback, the timer and
 * finally the poster.
 */
#include "tests/skin/AppObjects.h"

#include <utility>

#include "app/DeckOfList.h"
#include "engine/AppParams.h"
#include "foundation/PropertyNotify.h"
#include "library/SongTitles.h"
#include "library/views/SkinLibraryUI.h"
#include "platform/capture/Capture.h"

namespace tornel::test {

// Answers the library's dialogs without showing any, reading the owner's prepared answers.
class TAppObjects::TLibraryUI final : public library::ILibraryUI
{
public:
    explicit TLibraryUI(TAppObjects& owner) : m_owner(owner) {}
    // std::exchange hands out the chosen files once and leaves the list empty, so the next call
    // returns nothing until SetChosenFiles runs again.
    std::vector<std::string> ChooseMediaFiles() override { return std::exchange(m_owner.m_chosenFiles, {}); }
    std::string ChooseFolder() override { return {}; }
    std::string ChoosePlaylistToLoad() override { return {}; }
    std::string ChoosePlaylistToSave() override { return {}; }
    // Every question gets the first button.
    std::int32_t Ask(const std::string&, const std::vector<skin::TStringId>&) override { return 0; }
    // The progress views are the skin's, as on the desktop.
    std::shared_ptr<library::IProgressView> FindView(const std::string& name) override
    {
        // Before Register there is no viewer, so no progress view is found.
        if (!m_owner.m_viewer) return nullptr;
        return library::TSkinLibraryUI(*m_owner.m_viewer).FindView(name);
    }

private:
    TAppObjects& m_owner;
};

namespace {

// The explicit cast picks the ISkinObject base, so every entry of m_objects holds the same pointer
// type.
template <class T> foundation::ISkinObject* SkinObject(T* object) { return static_cast<foundation::ISkinObject*>(object); }

} // namespace

TAppObjects::TAppObjects()
{
    // Installed first, so anything the objects below post lands in m_poster, which Tick drains.
    engine::SetMainThreadPoster(&m_poster);
    m_timer = foundation::NewObject<deck::TUITimer>(false);
    // The timer becomes the instance before the decks that take it are created.
    deck::TUITimer::SetInstance(m_timer);
    m_player1 = foundation::NewObject<deck::TPlayerObject>(0, "Player1", m_timer.Get());
    m_player2 = foundation::NewObject<deck::TPlayerObject>(1, "Player2", m_timer.Get());
    m_players = foundation::NewObject<deck::TPlayersObject>(m_player1->Deck(), m_player2->Deck());
    for (auto* deck : {m_player1.Get(), m_player2.Get()}) {
        // An effect change on either deck is announced as a property change of the two-deck
        // object.
        deck->SetEffectChanged([players = m_players.Get()](const std::string& name) {
            foundation::NotifyPropertyChanged(players->Notifier(), name);
        });
        m_timer->Attach(foundation::kTickCode, static_cast<foundation::IObserver*>(deck));
    }
    m_timer->Attach(foundation::kTickCode, static_cast<foundation::IObserver*>(m_players.Get()));

    m_deck1 = std::make_unique<app::TDeckOfList>(*m_player1);
    m_deck2 = std::make_unique<app::TDeckOfList>(*m_player2);
    m_list1 = foundation::NewObject<library::TPlayListObject>(m_deck1.get());
    m_list2 = foundation::NewObject<library::TPlayListObject>(m_deck2.get());
    // A deck's step to another track is handed to its own playlist.
    m_player1->Deck().SetNavigate([this](deck::TPlayerUIObject&, std::int32_t step, bool play) { m_list1->TrackChange(step, play); });
    m_player2->Deck().SetNavigate([this](deck::TPlayerUIObject&, std::int32_t step, bool play) { m_list2->TrackChange(step, play); });
    // The media object resolves the two playlist names to the lists; any other name gives nullptr.
    m_media = foundation::NewObject<library::TMediaObject>(
        std::string(), [this](const std::string& name) -> com::TComPtr<library::IPlayListObject> {
            if (name == "PlayList1") return com::TComPtr<library::IPlayListObject>(m_list1.Get());
            if (name == "PlayList2") return com::TComPtr<library::IPlayListObject>(m_list2.Get());
            return nullptr;
        });
    m_timer->Attach(foundation::kTickCode, static_cast<foundation::IObserver*>(m_media.Get()));
    // As the application joins them: the titles the library knows, the row a deck holds marked in
    // its list, a song dropped on a deck's window.
    const library::TSongTitleLookup titles =
        library::LibrarySongTitles(m_media->Available() ? &m_media->Library() : nullptr);
    // Each lambda below captures titles and list by value, so they stay valid after the
    // constructor returns.
    for (auto [player, list] : {std::pair{m_player1.Get(), m_list1.Get()}, std::pair{m_player2.Get(), m_list2.Get()}}) {
        player->Deck().SetSongTitles([titles](const std::string& fileName) {
            const library::TSongTitles found = titles(fileName);
            return deck::TSongTitle{found.title, found.artist};
        });
        player->Deck().SetSongChanged([list](deck::TPlayerUIObject&) { list->DeckChanged(); });
        // Only dragged objects that expose IRecordInfo are accepted; the second handler drops such
        // a record into that deck's list.
        player->SetSongDrop(deck::TSongDrop{
            [](com::IUnknown* dragged) { return foundation::QueryAs<library::IRecordInfo>(dragged) != nullptr; },
            [list](com::IUnknown* dragged) {
                if (auto record = foundation::QueryAs<library::IRecordInfo>(dragged)) list->DropOnDeck(record.Get());
            }});
    }
    m_libraryUI = std::make_unique<TLibraryUI>(*this);
    // Set globally here and cleared in the destructor before the objects go.
    library::SetLibraryUI(m_libraryUI.get());

    recording::TRecorderObjectOptions recorderOptions;
    m_recorder = foundation::NewObject<recording::TRecorderObject>(std::move(recorderOptions));
    m_timer->Attach(foundation::kTickCode, static_cast<foundation::IObserver*>(m_recorder.Get()));
    m_stream = foundation::NewObject<recording::TStreamObject>(recording::TStreamObjectOptions{});

    recording::TMicSettings micSettings;
    micSettings.useDirectMode = false; // a simulated input has no line to send straight out
    // A null capture backend gives the microphone silence.
    std::shared_ptr<platform::capture::ICaptureBackend> capture = platform::capture::MakeNullCaptureBackend({});
    auto micPlayer = std::make_unique<recording::TMicPlayer>(engine::PlayerSoundSet(recording::TMicPlayer::kMicKind),
                                                             micSettings, capture);
    m_mic = foundation::NewObject<recording::TMicObject>(std::move(micPlayer));
    m_timer->Attach(foundation::kTickCode, static_cast<foundation::IObserver*>(m_mic.Get()));

    // Both decks and the microphone are given the recorder's mixer.
    m_player1->Deck().Player().SetMixer(m_recorder->GetMixer());
    m_player2->Deck().Player().SetMixer(m_recorder->GetMixer());
    m_mic->GetMicPlayer()->SetMixer(m_recorder->GetMixer());

    // The names a skin uses, in the order Register registers them.
    m_objects = {{"Player1", SkinObject(m_player1.Get())}, {"Player2", SkinObject(m_player2.Get())},
                 {"Players", SkinObject(m_players.Get())}, {"Mic", SkinObject(m_mic.Get())},
                 {"PlayList1", SkinObject(m_list1.Get())}, {"PlayList2", SkinObject(m_list2.Get())},
                 {"Media", SkinObject(m_media.Get())},     {"Recorder", SkinObject(m_recorder.Get())},
                 {"Stream", SkinObject(m_stream.Get())}};
}

TAppObjects::~TAppObjects()
{
    // Only when Register ran; the skin is dropped before the names are unregistered.
    if (m_viewer) {
        m_viewer->SetSkin(nullptr);
        for (const auto& [name, object] : m_objects) m_viewer->UnregisterObject(name);
    }
    m_media->StopWork();
    library::SetLibraryUI(nullptr);
    // Callbacks are cleared first, since the lambdas capture this and the lists, before playback
    // stops and the song is ejected.
    for (auto* deck : {m_player1.Get(), m_player2.Get()}) {
        deck->SetEffectChanged(nullptr);
        deck->SetSongDrop({});
        deck->Deck().SetSongChanged({});
        deck->Deck().SetSongTitles({});
        deck->Deck().SetNavigate({});
        deck->Deck().Player().Stop();
        deck->Deck().Player().SetMixer(nullptr);
        deck->Deck().Eject(true);
    }
    m_mic->GetMicPlayer()->Stop();
    m_mic->GetMicPlayer()->SetMixer(nullptr);
    // Only the objects that are observers are detached; dynamic_cast skips the rest.
    for (const auto& [name, object] : m_objects)
        if (auto* observer = dynamic_cast<foundation::IObserver*>(object)) m_timer->DetachAll(observer);
    deck::TUITimer::SetInstance(nullptr);
    // Drained before and after the poster is uninstalled, so what is posted up to that point is
    // still run.
    m_poster.Drain();
    engine::SetMainThreadPoster(nullptr);
    m_poster.Drain();
}

void TAppObjects::Register(skin::TSkinViewer& viewer)
{
    m_viewer = &viewer;
    for (const auto& [name, object] : m_objects) viewer.RegisterObject(name, object);
}

void TAppObjects::Tick()
{
    m_poster.Drain();
    // Posted work runs first, then one tick of the timer's period.
    m_timer->Tick(static_cast<std::int32_t>(deck::TUITimer::kPeriodMs));
}

} // namespace tornel::test
