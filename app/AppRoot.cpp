/*
 * Assembles the program's long-lived objects: two decks, the microphone, the two-deck object, two
 * playlists, the controller, the music library, the recorder and the stream. It wires their
 * callbacks together and registers them by name with an IObjectRegistry. Start builds them in a
 * fixed order because later objects take earlier ones. Attach and Detach put them on and off the
 * tick of the shared deck::TUITimer. The session is saved only when a text summary of the lists
 * and decks differs from the one taken at the last save. The destructor saves, detaches,
 * unregisters in reverse, clears every callback holding raw pointers, then releases the objects
 * one by one.
 */
#include "app/AppRoot.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/DeckOfList.h"
#include "app/Session.h"
#include "settings/Settings.h"
#include "engine/AppParams.h"
#include "engine/AppSoundDevices.h"
#include "engine/MsClock.h"
#include "foundation/PropertyNotify.h"
#include "library/KeyColumn.h"
#include "library/SongTitles.h"
#include "library/HotCueStore.h"
#include "library/TempoStore.h"
#include "platform/input/DInputEvents.h"
#include "platform/registry/RegistryStore.h"
#include "strings/LanguageText.h"

namespace tornel::app {

namespace {

// Explicit upcasts to the interfaces the registry and timer take. static_cast picks the right base
// even when an object derives from several interfaces, and a null pointer stays null, which Detach
// relies on.
foundation::ISkinObject* AsSkinObject(auto* object) { return static_cast<foundation::ISkinObject*>(object); }
foundation::IObserver* AsObserver(auto* object) { return static_cast<foundation::IObserver*>(object); }

} // namespace

// Picks the reason by problem and wraps it in the "not saved" text. Only the folder cases name the
// parent folder: a path /a/b/settings.ini gives /a/b.
std::string SettingsWriteProblemText(platform::TRegistryWriteProblem problem, const std::string& path)
{
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::string reason;
    switch (problem) {
    case platform::TRegistryWriteProblem::IsFolder:
        reason = skin::FormatLanguageText(skin::stridSettingsFileIsFolder, {path});
        break;
    case platform::TRegistryWriteProblem::DiskFull:
        reason = skin::FormatLanguageText(skin::stridSettingsDiskFull, {path});
        break;
    case platform::TRegistryWriteProblem::FolderNotWritable:
    case platform::TRegistryWriteProblem::Other:
        reason = skin::FormatLanguageText(skin::stridSettingsFolderNotWritable, {folder});
        break;
    }
    return skin::FormatLanguageText(skin::stridSettingsNotSaved, {reason});
}

TAppRoot::TAppRoot(TAppRootOptions options, IObjectRegistry& registry, deck::TUITimer& timer)
    : m_options(std::move(options)), m_registry(registry), m_timer(timer)
{
    // A settings change that cannot be written is said once, with its cause.
    platform::SetRegistryWriteReporter([this](platform::TRegistryWriteProblem problem, const std::string& path) {
        // The reporter holds this, so the destructor swaps it for one that holds only a copy of
        // the log callback.
        const std::string text = SettingsWriteProblemText(problem, path);
        Log(text);
        Tell(text);
    });
}

void TAppRoot::Tell(const std::string& text)
{
    // Both callbacks are optional; an empty one drops the text.
    if (m_options.message) m_options.message(text);
}

void TAppRoot::Log(const std::string& text)
{
    if (m_options.log) m_options.log(text);
}

void TAppRoot::Register(const std::string& name, foundation::ISkinObject* object)
{
    m_registry.RegisterObject(name, object);
    // Kept so the destructor can unregister every name in reverse order.
    m_registered.push_back(name);
}

void TAppRoot::Start()
{
    // Sound check: without any output there is nothing to play on.
    if (engine::AppSoundDevices().DeviceCount() == 0)
        throw EBadSystemComponents(skin::LanguageText(skin::stridBadDirectX));

    // The decks and the microphone.
    m_player1 = foundation::NewObject<deck::TPlayerObject>(0, "Player1", &m_timer);
    m_player2 = foundation::NewObject<deck::TPlayerObject>(1, "Player2", &m_timer);
    // Each deck's messages reach the user through Tell. With TAppRootOptions::externalTick, the
    // player is driven by the caller.
    for (auto* deck : {m_player1.Get(), m_player2.Get()}) {
        deck->Deck().SetMessage([this](const std::string& text) { Tell(text); });
        if (m_options.externalTick) deck->Deck().Player().SetExternalTick(true);
    }
    // The microphone is optional. Any exception while making it is logged and leaves m_mic empty,
    // and every later use checks for that. A capture error alone still makes the microphone and is
    // only logged.
    try {
        recording::TMicSettings micSettings = recording::TMicSettings::Stored();
        // micDirectMode off forces direct mode off; on, the stored setting stands.
        if (!m_options.micDirectMode) micSettings.useDirectMode = false;
        auto micPlayer = std::make_unique<recording::TMicPlayer>(
            engine::PlayerSoundSet(recording::TMicPlayer::kMicKind), micSettings,
            m_options.capture ? m_options.capture : platform::capture::TCaptureSystem::Default());
        if (!micPlayer->CaptureError().empty()) Log("the microphone is silent: " + micPlayer->CaptureError());
        if (m_options.externalTick) micPlayer->SetExternalTick(true);
        m_mic = foundation::NewObject<recording::TMicObject>(std::move(micPlayer));
    } catch (const std::exception& e) {
        Log(std::string("no microphone: ") + e.what());
        m_mic.Reset();
    }

    // Both decks at once; the effects a deck switches are told through it.
    m_players = foundation::NewObject<deck::TPlayersObject>(m_player1->Deck(), m_player2->Deck());
    // The lambda holds a raw pointer to the two-deck object, and the destructor clears it before
    // m_players is released.
    for (auto* deck : {m_player1.Get(), m_player2.Get()})
        deck->SetEffectChanged([players = m_players.Get()](const std::string& name) {
            foundation::NotifyPropertyChanged(players->Notifier(), name);
        });

    // The playlists; the deck's previous, next and next-ten buttons step through its list.
    m_deck1 = std::make_unique<TDeckOfList>(*m_player1);
    m_deck2 = std::make_unique<TDeckOfList>(*m_player2);
    // Each list keeps a raw pointer to its TDeckOfList, so m_deck1 and m_deck2 are released after
    // the lists.
    m_list1 = foundation::NewObject<library::TPlayListObject>(m_deck1.get());
    m_list2 = foundation::NewObject<library::TPlayListObject>(m_deck2.get());
    // The step and play flag go straight from the deck's buttons to the list's TrackChange.
    m_player1->Deck().SetNavigate(
        [list = m_list1.Get()](deck::TPlayerUIObject&, std::int32_t step, bool play) { list->TrackChange(step, play); });
    m_player2->Deck().SetNavigate(
        [list = m_list2.Get()](deck::TPlayerUIObject&, std::int32_t step, bool play) { list->TrackChange(step, play); });
    ConnectDecksAndLists();

    // Made before the library and the recorder exist, which is why its finder tests m_media and
    // m_recorder at each lookup.
    CreateController();

    // The music library.
    try {
        // The resolver gives the library the playlists by name; any other name gets null.
        m_media = foundation::NewObject<library::TMediaObject>(
            m_options.databasePath, [this](const std::string& name) -> com::TComPtr<library::IPlayListObject> {
                if (name == "PlayList1") return com::TComPtr<library::IPlayListObject>(m_list1.Get());
                if (name == "PlayList2") return com::TComPtr<library::IPlayListObject>(m_list2.Get());
                return nullptr;
            });
    } catch (const std::exception& e) {
        Log(std::string("the song database: ") + e.what());
        // Only an exception while constructing the library aborts the start. It is logged, then
        // turned into EBadSystemComponents carrying the user's text.
        throw EBadSystemComponents(skin::LanguageText(skin::stridBadDatabase));
    }
    // A library that cannot be opened, or opens for reading only, is told once the program is
    // up; the decks, the playlists and the recorder work without it.
    if (!m_media->Available()) Log("the song database: " + m_media->UnavailableDetail());
    // Checked separately from Available(): any non-empty opening message is told.
    if (const std::string said = m_media->OpeningMessage(); !said.empty()) Tell(said);

    // The decks keep their tempo analyses with the songs in the library, and show the titles it
    // knows.
    library::SetKeyNotation(static_cast<engine::EKeyNotation>(settings::KeyNotation())); // the grid's Key column
    // Needs both the option and a usable library; otherwise no tempo store is set.
    if (m_options.keepTempo && m_media->Available()) {
        const library::TTempoStore store = library::LibraryTempoStore(m_media->Library());
        for (auto* deck : {m_player1.Get(), m_player2.Get()}) deck->Deck().SetTempoStore(store.lookup, store.keep);
    }
    // And their hot cues, song by song.
    if (m_media->Available()) {
        const library::THotCueStore store = library::LibraryHotCueStore(m_media->Library());
        // Slots are stored from 1 and the array is indexed from 0, so a stored slot 3 fills
        // cues[2]. Slots the store lacks stay value-initialized.
        auto lookup = [store](const std::string& fileName) {
            std::array<deck::THotCue, deck::TPlayerUIObject::kHotCues> cues{};
            for (const library::TStoredCue& kept : store.lookup(fileName)) {
                deck::THotCue& cue = cues[static_cast<std::size_t>(kept.slot - 1)];
                cue = {true, kept.frame, kept.colour, kept.label};
            }
            return cues;
        };
        // The reverse mapping: only set cues are kept, cue i as slot i + 1. A failed write is
        // logged, so saving cues never throws back into the deck.
        auto keep = [store, this](const std::string& fileName,
                                  const std::array<deck::THotCue, deck::TPlayerUIObject::kHotCues>& cues) {
            std::vector<library::TStoredCue> kept;
            for (std::size_t i = 0; i < cues.size(); ++i)
                if (cues[i].set)
                    kept.push_back({static_cast<std::int32_t>(i + 1), cues[i].frame, cues[i].colour, cues[i].label});
            try {
                store.keep(fileName, kept);
            } catch (const std::exception& e) {
                Log(std::string("the hot cues of ") + fileName + ": " + e.what());
            }
        };
        for (auto* deck : {m_player1.Get(), m_player2.Get()}) deck->Deck().SetHotCueStore(lookup, keep);
    }
    // Built either way, with a null library when it is unavailable, so every deck gets a title
    // callback.
    const library::TSongTitleLookup titles =
        library::LibrarySongTitles(m_media->Available() ? &m_media->Library() : nullptr);
    for (auto* deck : {m_player1.Get(), m_player2.Get()})
        deck->Deck().SetSongTitles([titles](const std::string& fileName) {
            const library::TSongTitles found = titles(fileName);
            return deck::TSongTitle{found.title, found.artist};
        });

    // The playlists and the decks' songs of the last run, else the welcome songs.
    const TSessionDeck sessionDecks[2] = {{m_player1.Get(), m_list1.Get()}, {m_player2.Get(), m_list2.Get()}};
    // A restore runs only with the session option. The welcome songs go in only when nothing was
    // restored and both welcome options are on.
    const bool restored = m_options.session &&
                          RestoreSession(SessionFolder(), sessionDecks, settings::RestoreDecks(),
                                         [this](const std::string& text) { Log(text); });
    if (!restored && m_options.welcomeSongs && settings::LoadDefaultSongs()) {
        library::AddWelcomeSong(*m_list1, 1, settings::InstallFolder());
        library::AddWelcomeSong(*m_list2, 2, settings::InstallFolder());
    }
    // Set only after the restore, so if an earlier step throws and the root is then destroyed, its
    // SaveSession writes nothing.
    m_sessionLive = m_options.session;

    // The controller's finder reaches these same objects directly, not through the registry.
    Register("Player1", AsSkinObject(m_player1.Get()));
    Register("Player2", AsSkinObject(m_player2.Get()));
    Register("Players", AsSkinObject(m_players.Get()));
    Register("PlayList1", AsSkinObject(m_list1.Get()));
    Register("PlayList2", AsSkinObject(m_list2.Get()));
    Register("Media", AsSkinObject(m_media.Get()));
    if (m_mic) Register(recording::kMicObjectName, AsSkinObject(m_mic.Get()));

    // A failure is told to the user, and the start goes on without a recorder.
    CreateRecorder();

    // The stream goes out from the recorder's output (the main one unless chosen otherwise).
    recording::TStreamObjectOptions streamOptions;
    // A function rather than a copy, so each call reads the setup afresh. Out-of-range values are
    // clamped: port 0 becomes 1 and bitrate 500 becomes 320. Any format other than 0 means Ogg
    // Opus.
    streamOptions.settings = [] {
        const settings::TStreamSetup setup = settings::StreamSetup();
        recording::TStreamSettings s;
        s.server = setup.server;
        s.port = static_cast<std::uint16_t>(std::clamp(setup.port, 1, 65535));
        s.mount = setup.mount;
        s.user = setup.user;
        s.password = setup.password;
        s.format = setup.format == 0 ? recording::TStreamFormat::Mp3 : recording::TStreamFormat::OggOpus;
        s.bitrateKbps = std::clamp(setup.bitrateKbps, 32, 320);
        s.title = setup.title;
        return s;
    };
    streamOptions.nowPlaying = [this] { return NowPlaying(); };
    streamOptions.showMessage = [this](const std::string& text) { Tell(text); };
    streamOptions.log = [this](const std::string& text) { Log(text); };
    m_stream = foundation::NewObject<recording::TStreamObject>(std::move(streamOptions));
    engine::TAppSoundDevices& devices = engine::AppSoundDevices();
    if (devices.DeviceCount() > 0) {
        // Uses the recorder's stored device key, defaulting to the first device's key. A key no
        // device matches gives index -1, which falls back to device 0.
        const engine::TDeviceKey key = engine::TextToKey(
            settings::DeviceKey(settings::TDeviceRole::Recorder, engine::KeyToText(devices.KeyOf(0))));
        const int index = devices.IndexOfKey(key);
        m_stream->SetChannel(devices.ChannelOf(index >= 0 ? index : 0));
    }
    Register(recording::kStreamObjectName, AsSkinObject(m_stream.Get()));
}

std::string TAppRoot::NowPlaying()
{
    // Only an active deck with a song and a level above 0 can win. The level is main volume times
    // crossfader gain in 64 bits, and deck 1 wins a tie because the test is strictly greater.
    // Example: 100 x 50 = 5000 on deck 1 loses to 80 x 100 = 8000 on deck 2.
    deck::TPlayerObject* loudest = nullptr;
    std::int64_t level = 0;
    for (deck::TPlayerObject* deck : {m_player1.Get(), m_player2.Get()}) {
        if (!deck || !deck->Deck().Player().IsActiveState() || deck->Deck().SongFile().empty()) continue;
        const std::int64_t heard = std::int64_t(deck->Deck().MainVolume()) * deck->Deck().CrossfaderGain();
        if (heard > level) {
            level = heard;
            loudest = deck;
        }
    }
    // With no deck on the air, the result is empty text.
    if (!loudest) return {};
    // If neither title nor artist is known, the file stem is used: /music/Intro.mp3 gives "Intro".
    const deck::TSongTitle& song = loudest->Deck().SongTitle();
    // A song the library does not know and whose file has no tags goes by its file's name.
    if (song.title.empty() && song.artist.empty())
        return std::filesystem::path(loudest->Deck().SongFile()).stem().string();
    // When only one part is known, it is given without the dash.
    if (song.artist.empty()) return song.title;
    if (song.title.empty()) return song.artist;
    return song.artist + " - " + song.title;
}

void TAppRoot::ConnectDecksAndLists()
{
    const std::pair<deck::TPlayerObject*, library::TPlayListObject*> pairs[] = {{m_player1.Get(), m_list1.Get()},
                                                                                {m_player2.Get(), m_list2.Get()}};
    for (const auto& [player, list] : pairs) {
        // The row a deck holds is marked in its list: a new song on the deck moves the mark.
        player->Deck().SetSongChanged([list](deck::TPlayerUIObject&) { list->DeckChanged(); });
        // A song from the library dropped on the deck's window: into its list and onto the deck.
        player->SetSongDrop(deck::TSongDrop{
            [](com::IUnknown* dragged) { return foundation::QueryAs<library::IRecordInfo>(dragged) != nullptr; },
            [list](com::IUnknown* dragged) {
                // A drag whose object is not a library record is refused by the first function and
                // ignored by the second.
                if (auto record = foundation::QueryAs<library::IRecordInfo>(dragged)) list->DropOnDeck(record.Get());
            }});
    }
}

void TAppRoot::SaveSession()
{
    // Does nothing without the session option, or before Start got past the restore.
    if (!m_sessionLive) return;
    const TSessionDeck sessionDecks[2] = {{m_player1.Get(), m_list1.Get()}, {m_player2.Get(), m_list2.Get()}};
    app::SaveSession(SessionFolder(), sessionDecks, [this](const std::string& text) { Log(text); });
    // The shape after the save becomes the baseline that SaveSessionIfChanged compares against.
    m_savedShape = SessionShape();
}

std::string TAppRoot::SessionShape()
{
    // One line per list with revision:current index, then one line per deck with its song file; an
    // empty deck gives an empty line. Playback positions are left out, so playing alone never
    // triggers a save.
    std::string shape;
    for (library::TPlayListObject* list : {m_list1.Get(), m_list2.Get()})
        if (list) shape += std::to_string(list->List().Revision()) + ":" + std::to_string(list->CurrentIndex()) + "\n";
    for (deck::TPlayerObject* player : {m_player1.Get(), m_player2.Get()})
        if (player) shape += player->Deck().SongFile() + "\n";
    return shape;
}

void TAppRoot::SaveSessionIfChanged()
{
    if (m_sessionLive && SessionShape() != m_savedShape) SaveSession();
}

void TAppRoot::CreateController()
{
    // With None there is no controller, and the decks are given no listener.
    if (m_options.controller == TControllerChoice::None) return;
    const char* simulated = std::getenv("TORNEL_CONTROLLER");
    // Asked means TORNEL_CONTROLLER is set and not empty. WhenAsked needs it; Device works without
    // it.
    const bool asked = simulated && *simulated;
    if (m_options.controller == TControllerChoice::WhenAsked && !asked) return;
    try {
        controllers::TObjectFinder finder = [this](const std::string& name) -> com::TComPtr<com::IUnknown> {
            if (name == "Player1") return com::TComPtr<com::IUnknown>(AsSkinObject(m_player1.Get()));
            if (name == "Player2") return com::TComPtr<com::IUnknown>(AsSkinObject(m_player2.Get()));
            if (name == "Players") return com::TComPtr<com::IUnknown>(AsSkinObject(m_players.Get()));
            if (name == "PlayList1") return com::TComPtr<com::IUnknown>(AsSkinObject(m_list1.Get()));
            if (name == "PlayList2") return com::TComPtr<com::IUnknown>(AsSkinObject(m_list2.Get()));
            if (name == "Media" && m_media) return com::TComPtr<com::IUnknown>(AsSkinObject(m_media.Get()));
            if (name == recording::kMicObjectName && m_mic) return com::TComPtr<com::IUnknown>(AsSkinObject(m_mic.Get()));
            if (name == "Recorder" && m_recorder) return com::TComPtr<com::IUnknown>(AsSkinObject(m_recorder.Get()));
            return nullptr;
        };
        // A controller that is not there is no news: only an asked-for one reports its trouble.
        platform::input::TDInputEvents::TLog log = [this, asked](const std::string& text) {
            // Only an asked-for controller writes its trouble to the log.
            if (asked) Log(text);
        };
        auto device = std::make_unique<platform::input::TDInputEvents>(
            settings::ControllerDeviceName(), [] { return engine::ClockMs(); }, std::move(log));
        m_controller = foundation::NewObject<controllers::TVelkorDeckpadController>(
            m_player1->Deck(), m_player2->Deck(), std::move(finder), std::move(device));
        // A device that was not asked for and is not connected is dropped. An asked-for one is
        // kept even when unconnected.
        if (!asked && !m_controller->IsConnected()) m_controller.Reset();
    } catch (const std::exception& e) {
        Log(std::string("no controller: ") + e.what());
        m_controller.Reset();
    }
    // Also runs after a failure, so each deck's listener is the controller, or null when it could
    // not be made.
    m_player1->SetListener(m_controller.Get(), "Player1");
    m_player2->SetListener(m_controller.Get(), "Player2");
}

bool TAppRoot::CreateRecorder()
{
    try {
        recording::TRecorderObjectOptions options;
        options.library = this;
        options.externalTick = m_options.externalTick;
        options.showMessage = [this](const std::string& text) { Tell(text); };
        // The new recorder is made and the mixers switched to it before the old one is removed. A
        // throw happens before RemoveRecorder, so a failure leaves the current recorder in place.
        auto recorder = foundation::NewObject<recording::TRecorderObject>(std::move(options));
        m_player1->Deck().Player().SetMixer(recorder->GetMixer());
        m_player2->Deck().Player().SetMixer(recorder->GetMixer());
        if (m_mic) m_mic->GetMicPlayer()->SetMixer(recorder->GetMixer());
        RemoveRecorder();
        m_recorder = recorder;
        Register("Recorder", AsSkinObject(m_recorder.Get()));
        // Goes on the tick only if Attach has already run; otherwise Attach does it.
        if (m_attached) m_timer.Attach(foundation::kTickCode, AsObserver(m_recorder.Get()));
        return true;
    } catch (const std::exception& e) {
        Log(std::string("no recorder: ") + e.what());
        Tell(skin::LanguageText(skin::stridRecErrorOutputFile));
        return false;
    }
}

void TAppRoot::RemoveRecorder()
{
    if (!m_recorder) return;
    m_timer.DetachAll(AsObserver(m_recorder.Get()));
    m_registry.UnregisterObject("Recorder");
    // Also dropped from the list, so the destructor does not unregister it a second time.
    std::erase(m_registered, std::string("Recorder"));
    m_recorder.Reset();
}

void TAppRoot::Attach()
{
    // Repeated calls do nothing. The timer gets the observers in the order below.
    if (m_attached) return;
    m_attached = true;
    m_timer.Attach(foundation::kTickCode, AsObserver(m_player1.Get()));
    m_timer.Attach(foundation::kTickCode, AsObserver(m_player2.Get()));
    m_timer.Attach(foundation::kTickCode, AsObserver(m_players.Get()));
    if (m_mic) m_timer.Attach(foundation::kTickCode, AsObserver(m_mic.Get()));
    if (m_recorder) m_timer.Attach(foundation::kTickCode, AsObserver(m_recorder.Get()));
    if (m_stream) m_timer.Attach(foundation::kTickCode, AsObserver(m_stream.Get()));
    if (m_controller) m_timer.Attach(foundation::kTickCode, AsObserver(m_controller.Get()));
    if (m_media) m_timer.Attach(foundation::kTickCode, AsObserver(m_media.Get()));
}

void TAppRoot::Detach()
{
    if (!m_attached) return;
    m_attached = false;
    // Objects never made are null after the cast and are skipped.
    for (foundation::IObserver* observer :
         {AsObserver(m_player1.Get()), AsObserver(m_player2.Get()), AsObserver(m_players.Get()),
          m_mic ? AsObserver(m_mic.Get()) : nullptr, m_recorder ? AsObserver(m_recorder.Get()) : nullptr,
          m_stream ? AsObserver(m_stream.Get()) : nullptr,
          m_controller ? AsObserver(m_controller.Get()) : nullptr, m_media ? AsObserver(m_media.Get()) : nullptr})
        if (observer) m_timer.DetachAll(observer);
}

std::string TAppRoot::AddRecording(const std::string& fileName, const recording::TRecordingTags& tags)
{
    // Without a library object the result is empty. An unavailable library returns its reason;
    // otherwise the result is whatever the library's AddRecording returns.
    if (!m_media) return {};
    if (!m_media->Available()) return m_media->UnavailableReason();
    return m_media->Library().AddRecording(fileName, tags.title, tags.artist, tags.genre, tags.album, tags.info);
}

TAppRoot::~TAppRoot()
{
    // Saves first, while the lists and decks still hold what is to be kept.
    SaveSession();
    // Settings written after the root is gone (the keyboard table at exit) report to the log.
    platform::SetRegistryWriteReporter([log = m_options.log](platform::TRegistryWriteProblem problem,
                                                             const std::string& path) {
        if (log) log(SettingsWriteProblemText(problem, path));
    });
    // Off the tick before anything is released.
    Detach();
    // The library's workers stop before anything they may reach goes.
    if (m_media) m_media->StopWork();
    // The decks stop calling the controller before it goes.
    if (m_player1) m_player1->SetListener(nullptr, {});
    if (m_player2) m_player2->SetListener(nullptr, {});
    m_controller.Reset();
    m_stream.Reset(); // its thread ends before the outputs go
    // Names are unregistered in reverse order of registration.
    for (auto it = m_registered.rbegin(); it != m_registered.rend(); ++it) m_registry.UnregisterObject(*it);
    m_registered.clear();
    // The decks stop feeding the recorder and leave their playlists.
    for (auto* deck : {m_player1.Get(), m_player2.Get()}) {
        // These callbacks hold raw pointers to the lists, the two-deck object and the root, so
        // they are cleared before those are released.
        if (!deck) continue;
        deck->SetEffectChanged(nullptr);
        deck->SetSongDrop({});
        deck->Deck().SetSongChanged({});
        deck->Deck().SetSongTitles({});
        deck->Deck().SetNavigate({});
        deck->Deck().SetMessage({});
        deck->Deck().SetTempoStore({}, {});
        deck->Deck().SetHotCueStore({}, {});
        deck->Deck().Player().Stop();
        // Each player is stopped and unhooked from the recorder's mixer before m_recorder is
        // released last.
        deck->Deck().Player().SetMixer(nullptr);
    }
    if (m_mic) {
        m_mic->GetMicPlayer()->Stop();
        m_mic->GetMicPlayer()->SetMixer(nullptr);
    }
    // The lists go before m_deck1 and m_deck2, which they point to.
    m_list1.Reset();
    m_list2.Reset();
    m_players.Reset();
    m_player1.Reset();
    m_player2.Reset();
    m_deck1.reset();
    m_deck2.reset();
    m_media.Reset();
    m_mic.Reset();
    m_recorder.Reset();
}

} // namespace tornel::app
