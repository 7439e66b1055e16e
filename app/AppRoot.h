#pragma once
// The composition root: every long-lived object of Tornel, built in start-up order, attached to
// the display tick, and released in shutdown order. The window program (TTornelApplication) and
// tornel-headless both build the system through this class, so a script drives the very
// assembly a DJ runs. No Qt here: what the user sees comes in through TAppRootOptions and the
// registry of names.
//
// Start():
//   sound check (no device at all: EBadSystemComponents "There is no sound device ..."),
//   deck objects "Player1", "Player2" and the microphone "Mic", the two-deck object "Players",
//   the playlists "PlayList1", "PlayList2" (with the welcome songs when Player\LoadDefaultSongs
//   is on), the hardware controller when one is connected (the decks' listener), the music
//   library "Media" (a database that cannot open leaves it unavailable: the user is told why and
//   everything else works), the names registered in that order, then the recorder "Recorder" (a recorder
//   that cannot be made is told and left out).
// Attach(): the display tick reaches deck 1, deck 2, "Players", "Mic", "Recorder", the
// controller and "Media", in that order.
// Destruction: the decks' listener cleared, the controller dropped, every name unregistered,
// then playlist 1, playlist 2, "Players", deck 1, deck 2, "Media", "Mic", "Recorder".
//
// GUI (main) thread only.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "controllers/VelkorDeckpadController.h"
#include "deck/PlayerObject.h"
#include "deck/PlayersObject.h"
#include "deck/UITimer.h"
#include "library/MediaObject.h"
#include "library/PlayListObject.h"
#include "platform/capture/Capture.h"
#include "platform/registry/RegistryStore.h"
#include "recording/Microphone.h"
#include "recording/RecorderObject.h"
#include "recording/StreamObject.h"

namespace tornel::app {

// A failure that keeps the program from starting; its message is shown to the user.
class EBadSystemComponents : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where the root makes its objects known by name: the skin viewer, or a script's table.
class IObjectRegistry
{
public:
    virtual ~IObjectRegistry() = default;
    virtual void RegisterObject(const std::string& name, foundation::ISkinObject* object) = 0;
    virtual void UnregisterObject(const std::string& name) = 0;
};

enum class TControllerChoice
{
    Device,      // the device named by Controller\DeviceName (or TORNEL_CONTROLLER), when connected
    WhenAsked,   // only when TORNEL_CONTROLLER names one
    None
};

struct TAppRootOptions
{
    // The driver fills the players, the microphone and the recorder itself (a test clock).
    bool externalTick = false;
    // The microphone's input; none: the system's capture devices.
    std::shared_ptr<platform::capture::ICaptureBackend> capture;
    // False: the microphone never sends its input straight to the output (a simulated input).
    bool micDirectMode = true;
    TControllerChoice controller = TControllerChoice::Device;
    // Tells the user something (one button, "OK"): the decks' messages, the recorder's error.
    std::function<void(const std::string& text)> message;
    // A line for the log (not for the user): what was left out and why.
    std::function<void(const std::string& text)> log;
    // The song database; empty: the user's.
    std::string databasePath;
    // Keep the decks' tempo analyses with the songs in the library, from one run to the next.
    bool keepTempo = true;
    // Put the welcome songs in the playlists (while Player\LoadDefaultSongs is on). A script
    // driver starts from empty playlists instead, so that a script's lists are its own.
    bool welcomeSongs = true;
    // Bring back the last run's playlists and decks' songs, and keep them for the next (in
    // place of the welcome songs once a session was kept; app/Session.h).
    bool session = false;
};

// The user's words for a settings change that could not be written.
std::string SettingsWriteProblemText(platform::TRegistryWriteProblem problem, const std::string& path);

class TDeckOfList;

class TAppRoot final : public recording::IRecordingLibrary
{
public:
    TAppRoot(TAppRootOptions options, IObjectRegistry& registry, deck::TUITimer& timer);
    ~TAppRoot() override;
    TAppRoot(const TAppRoot&) = delete;
    TAppRoot& operator=(const TAppRoot&) = delete;

    // Builds the system (see the header comment); raises EBadSystemComponents.
    void Start();
    // Attaches the objects to the display tick; Detach undoes it (also done by the destructor).
    void Attach();
    void Detach();

    deck::TPlayerObject* Player1() { return m_player1.Get(); }
    deck::TPlayerObject* Player2() { return m_player2.Get(); }
    deck::TPlayersObject* Players() { return m_players.Get(); }
    recording::TMicObject* Mic() { return m_mic.Get(); }
    library::TPlayListObject* PlayList1() { return m_list1.Get(); }
    library::TPlayListObject* PlayList2() { return m_list2.Get(); }
    library::TMediaObject* Media() { return m_media.Get(); }
    controllers::TVelkorDeckpadController* Controller() { return m_controller.Get(); }
    deck::TUITimer& Timer() { return m_timer; }

    // The recorder, made again by the configuration dialog when its device or file changed.
    recording::TRecorderObject* GetRecorder() { return m_recorder.Get(); }
    // Makes the recorder, feeds it the decks and the microphone and registers it; false (and the
    // user told) when it cannot be made.
    bool CreateRecorder();
    void RemoveRecorder();
    // The live stream ("Stream"), on the recorder's output.
    recording::TStreamObject* GetStream() { return m_stream.Get(); }
    // What is on the air: "Artist - Title" of the playing deck loudest on the main output.
    std::string NowPlaying();

    // Keeps the playlists and the decks' songs for the next start (with the session option, once
    // the start went through; the destructor does it too).
    void SaveSession();
    // Saves the session when a playlist or a deck's song changed since the last save: a program
    // that ends without its exit keeps what the DJ had a few seconds before.
    void SaveSessionIfChanged();

    // IRecordingLibrary: a finished recording enters the library.
    std::string AddRecording(const std::string& fileName, const recording::TRecordingTags& tags) override;

private:
    // What a save of the session depends on, but the decks' positions.
    std::string SessionShape();
    void Tell(const std::string& text);
    void Log(const std::string& text);
    void CreateController();
    void Register(const std::string& name, foundation::ISkinObject* object);
    void ConnectDecksAndLists();

    TAppRootOptions m_options;
    IObjectRegistry& m_registry;
    deck::TUITimer& m_timer;
    bool m_attached = false;
    bool m_sessionLive = false; // the session came back (or began): it may be kept
    std::string m_savedShape;
    std::vector<std::string> m_registered;
    com::TComPtr<deck::TPlayerObject> m_player1, m_player2;
    com::TComPtr<recording::TMicObject> m_mic;
    com::TComPtr<deck::TPlayersObject> m_players;
    std::unique_ptr<TDeckOfList> m_deck1, m_deck2;
    com::TComPtr<library::TPlayListObject> m_list1, m_list2;
    com::TComPtr<controllers::TVelkorDeckpadController> m_controller;
    com::TComPtr<library::TMediaObject> m_media;
    com::TComPtr<recording::TRecorderObject> m_recorder;
    com::TComPtr<recording::TStreamObject> m_stream;
};

} // namespace tornel::app
