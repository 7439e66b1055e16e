// The application's parts on Qt's offscreen platform and the null sound device: the start-up
// skin choice, the composition root, the keyboard table and its dispatcher, the hot-key field
// and the configuration dialog.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <map>

#include "library/KeyColumn.h"
#include "app/AppRoot.h"
#include "app/ConfigForm.h"
#include "app/KeyDispatcher.h"
#include "app/Session.h"
#include "settings/Settings.h"
#include "app/SkinChoice.h"
#include "controllers/AppKeyManager.h"
#include "deck/PlayersObject.h"
#include "engine/AppParams.h"
#include "engine/AppSoundDevices.h"
#include "platform/capture/Capture.h"
#include "platform/sound/SoundSystem.h"
#include "strings/LanguageText.h"
#include "skin/MessageBox.h"
#include "tests/deck/DeckRig.h"
#include "tests/support/TestFolders.h"

using namespace tornel;
using controllers::TAppKeyManager;

// The LeakSanitizer runtime reads this function's text as its suppression list, so leaks reported
// inside the fontconfig and D-Bus libraries do not fail the run.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus-1\n";
}

namespace {

QApplication& App()
{
    // argc and argv are static because QApplication keeps references to them for its whole life.
    static int argc = 1;
    static char name[] = "test_app_gui";
    static char* argv[] = {name, nullptr};
    // Created once per process and never deleted; every test that needs Qt calls App() first.
    static QApplication* app = [] {
        // The platform must be chosen before the QApplication is built, and the sound and capture
        // variables are set here so they are in place before any test builds a system.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Four stereo pairs on the null device: room for the dependent device lists.
        ::setenv("TORNEL_SOUND", "null", 1);
        ::setenv("TORNEL_SOUND_CHANNELS", "8", 1);
        ::setenv("TORNEL_CAPTURE", "null", 1);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Records what the root registers: the objects by name and the sequence of registrations, which
// the root test compares. Unregistering removes a name from the map but not from order.
class TMapRegistry final : public app::IObjectRegistry
{
public:
    void RegisterObject(const std::string& name, foundation::ISkinObject* object) override
    {
        // A name registered twice keeps the last object and appears twice in order.
        objects[name] = object;
        order.push_back(name);
    }
    void UnregisterObject(const std::string& name) override { objects.erase(name); }
    std::map<std::string, foundation::ISkinObject*> objects;
    std::vector<std::string> order;
};

// The system as the application builds it, on the null device, ticked by hand.
struct TSystem
{
    // session is handed to the root's options; no controller is opened, and user messages are
    // collected in messages instead of being shown.
    explicit TSystem(bool session = false)
    {
        App();
        timer = foundation::NewObject<deck::TUITimer>(false);
        app::TAppRootOptions options;
        options.session = session;
        options.controller = app::TControllerChoice::None;
        // The lambda captures this, so messages collects for as long as this TSystem lives.
        options.message = [this](const std::string& text) { messages.push_back(text); };
        root = std::make_unique<app::TAppRoot>(std::move(options), registry, *timer);
        root->Start();
        root->Attach();
    }
    ~TSystem()
    {
        // The root is destroyed first, while the sound devices it was built with are still set;
        // only then is the global device table cleared for the next test.
        root.reset();
        engine::SetAppSoundDevices(nullptr);
    }
    void Tick(int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i) {
            // Each round lets Qt deliver its queued events, then advances the hand-driven timer by
            // 50; Tick(4) runs four such rounds.
            QApplication::processEvents();
            timer->Tick(50);
        }
    }

    com::TComPtr<deck::TUITimer> timer;
    TMapRegistry registry;
    std::vector<std::string> messages;
    std::unique_ptr<app::TAppRoot> root;
};

// ---- the start-up skin choice ----

TEST(SkinChoice, TriesTheStoredSkinThenTheOthersFromTheLastAndWritesBack)
{
    // Each case gives the skin folders, the stored skin, the skins whose load fails, the order the
    // loader must be asked in, and the skin expected to load.
    struct TCase
    {
        const char* name;
        std::vector<std::string> skins;
        std::string current;
        std::vector<std::string> failing;
        std::vector<std::string> triedOrder;
        std::string loaded; // empty: none
    };
    const TCase cases[] = {
        {"stored skin loads", {"Zeta", "Alpha", "Velkor"}, "Velkor", {}, {"Velkor"}, "Velkor"},
        {"stored skin broken", {"Zeta", "Alpha", "Velkor"}, "Alpha", {"Alpha"}, {"Alpha", "Zeta"}, "Zeta"},
        {"stored skin gone: the first sorted", {"Zeta", "Alpha"}, "Velkor", {}, {"Alpha"}, "Alpha"},
        {"all broken", {"B", "A", "C"}, "B", {"A", "B", "C"}, {"B", "C", "A"}, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A sentinel that survives only when no skin loads, which tells a skipped write-back apart
        // from one.
        settings::SetCurrentSkin("Before");
        std::vector<std::string> tried;
        // The loader returns an error text for skins in failing and an empty one for the rest,
        // which ChooseStartSkin counts as loaded.
        const app::TSkinChoice choice = app::ChooseStartSkin(c.skins, c.current, [&](const std::string& skin) {
            tried.push_back(skin);
            return std::find(c.failing.begin(), c.failing.end(), skin) != c.failing.end() ? "broken " + skin
                                                                                             : std::string();
        });
        // Trials stop at the first skin that loads: in "stored skin broken" Alpha fails and Zeta
        // loads, so Velkor is never tried.
        EXPECT_EQ(tried, c.triedOrder);
        EXPECT_EQ(choice.loaded, !c.loaded.empty());
        EXPECT_EQ(choice.skin, c.loaded);
        EXPECT_EQ(settings::CurrentSkin(), c.loaded.empty() ? "Before" : c.loaded);
        if (c.loaded.empty()) {
            // When every skin fails, the message is the last loader's, "broken A" in the last
            // case.
            EXPECT_EQ(choice.message, "broken " + c.triedOrder.back());
        }
    }
}

TEST(SkinChoice, NoSkinFolderAtAll)
{
    bool called = false;
    const app::TSkinChoice choice = app::ChooseStartSkin({}, "Velkor", [&](const std::string&) {
        called = true;
        return std::string();
    });
    // With no skin folder the loader is never called, and a fixed message explains why nothing
    // loaded.
    EXPECT_FALSE(choice.loaded);
    EXPECT_FALSE(called);
    EXPECT_EQ(choice.message, "There are no available skins.");
}

// ---- the composition root ----

TEST(AppRoot, RegistersTheNamesInStartUpOrderAndLoadsTheWelcomeSongs)
{
    // A welcome song for deck 1 only: deck 2's playlist stays empty.
    const auto install = test::MakeTempFolder("install");
    // Only Welcome1 is written, so deck 2 gets no welcome song; WAV data is copied under the file
    // name the root loads.
    std::filesystem::create_directories(install / "Audio");
    std::filesystem::copy_file(test::WriteSong("w1.wav", test::Sine(440, 3)), install / "Audio" / "Welcome1.wma");
    ::setenv("TORNEL_INSTALL_DIR", install.c_str(), 1);
    {
        TSystem system;
        // The registration order is pinned: both players, the players' pair, both playlists, then
        // media, microphone, recorder and stream.
        EXPECT_EQ(system.registry.order,
                  (std::vector<std::string>{"Player1", "Player2", "Players", "PlayList1", "PlayList2", "Media", "Mic",
                                            "Recorder", "Stream"}));
        EXPECT_TRUE(system.root->Player1()->Deck().Player().HasSong());
        EXPECT_FALSE(system.root->Player2()->Deck().Player().HasSong());
        // gtest evaluates the streamed front() only when the check fails, that is only when
        // messages is not empty.
        EXPECT_TRUE(system.messages.empty()) << system.messages.front();
    }
    ::unsetenv("TORNEL_INSTALL_DIR");
}

TEST(AppRoot, ADatabaseThatCannotOpenLeavesTheLibraryUnavailable)
{
    App();
    auto timer = foundation::NewObject<deck::TUITimer>(false);
    TMapRegistry registry;
    app::TAppRootOptions options;
    options.controller = app::TControllerChoice::None;
    std::vector<std::string> messages;
    // messages is captured by reference and outlives root, which is destroyed at the end of the
    // inner block.
    options.message = [&](const std::string& text) { messages.push_back(text); };
    // A folder where the database file should be.
    const auto blocked = test::MakeTempFolder("blocked") / "db.sqlite";
    // A folder at the database path makes opening the database fail.
    std::filesystem::create_directories(blocked);
    options.databasePath = blocked.string();
    {
        app::TAppRoot root(std::move(options), registry, *timer);
        root.Start();
        // The media object is still created and registered, reporting itself unavailable instead
        // of being left out.
        ASSERT_NE(root.Media(), nullptr);
        EXPECT_FALSE(root.Media()->Available());
        // Everything is there; the user was told once why the library is not.
        for (const char* name : {"Player1", "Player2", "Players", "PlayList1", "PlayList2", "Media", "Recorder"})
            EXPECT_TRUE(registry.objects.contains(name)) << name;
        // Exactly one message, naming the blocked path, so the failure is reported once, not per
        // object.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].starts_with("The music library is not available: the song database " +
                                            blocked.string() + " is damaged or is not a song database"))
            << messages[0];
    }
    // Without a TSystem, the test clears the sound devices itself once root is gone.
    engine::SetAppSoundDevices(nullptr);
}

// ---- the session ----

TEST(Session, PlaylistsAndTheDecksSongsComeBackAtTheNextStart)
{
    namespace fs = std::filesystem;
    const fs::path folder = app::SessionFolder();
    // Starts with no saved session at all.
    fs::remove_all(folder);
    // No welcome songs: the lists hold what the test puts in them.
    ::setenv("TORNEL_INSTALL_DIR", test::MakeTempFolder("no-welcome").c_str(), 1);
    const std::string a = test::WriteSong("session-a.wav", test::Sine(440, 20));
    const std::string b = test::WriteSong("session-b.wav", test::Sine(550, 20));
    const std::string c = test::WriteSong("session-c.wav", test::Sine(660, 20));
    {
        // Destroying this system at the end of the block writes the session, which the
        // PlayList1.m3u check below confirms.
        TSystem first(true);
        first.root->PlayList1()->AddFiles({a, b, c});
        first.root->PlayList2()->AddFiles({c});
        // Deck 1 on the second song, playing 5 s in when the program ends.
        first.root->PlayList1()->TrackChange(1, false);
        engine::TStreamerPlayer& player = first.root->Player1()->Deck().Player();
        player.SetPosition(player.MsToBytes(false, 5000));
        first.root->Player1()->Deck().PressPlay();
        first.Tick();
    }
    ASSERT_TRUE(fs::exists(fs::path(folder) / "PlayList1.m3u"));
    // check starts a fresh system with the restore-decks setting on or off. The lists, the current
    // index and the deck's song come back either way; only the position depends on the setting.
    auto check = [&](bool decks) {
        settings::SetRestoreDecks(decks);
        TSystem next(true);
        deck::TPlayerUIObject& deck1 = next.root->Player1()->Deck();
        library::TPlayListObject& list1 = *next.root->PlayList1();
        ASSERT_EQ(list1.List().Count(), 3);
        EXPECT_EQ(list1.List().FileName(2), c);
        EXPECT_EQ(list1.CurrentIndex(), 1);
        EXPECT_EQ(deck1.SongFile(), b);
        EXPECT_TRUE(list1.DeckHolds(1));
        // A deck never comes back playing, even though it was playing when the first system ended.
        EXPECT_EQ(deck1.Player().State() == engine::psPlaying, false) << "the deck came back playing";
        const std::int64_t ms = deck1.Player().BytesToMs(false, deck1.Player().Position());
        // Off, the deck takes its list's song as an idle deck does: from its start.
        EXPECT_NEAR(double(ms), decks ? 5000.0 : 0.0, 100.0);
        ASSERT_EQ(next.root->PlayList2()->List().Count(), 1);
        EXPECT_EQ(next.root->Player2()->Deck().SongFile(), c);
        EXPECT_TRUE(next.messages.empty()) << next.messages.front();
    };
    check(true);
    check(false);
    // Leaves the setting on for the tests that follow.
    settings::SetRestoreDecks(true);

    // A list emptied comes back empty (not as the welcome songs), a deck's song that is gone is
    // left out without a word.
    {
        TSystem emptied(true);
        // DeckChanged after Clear lets the list take note; the session written when this system
        // ends holds the empty list.
        emptied.root->PlayList1()->List().Clear();
        emptied.root->PlayList1()->DeckChanged();
    }
    // b is missing at the next start, so deck 1's saved song cannot load.
    fs::rename(b, b + ".gone");
    {
        TSystem next(true);
        EXPECT_EQ(next.root->PlayList1()->List().Count(), 0);
        // The missing song leaves deck 1 empty and adds no message.
        EXPECT_FALSE(next.root->Player1()->Deck().Player().HasSong());
        EXPECT_TRUE(next.messages.empty()) << next.messages.front();
    }
    // b is restored under its own name.
    fs::rename(b + ".gone", b);
    ::unsetenv("TORNEL_INSTALL_DIR");
}

TEST(Session, TheDecksFileReadsBackAndAnythingElseReadsAsNothing)
{
    namespace fs = std::filesystem;
    const fs::path folder = test::MakeTempFolder("session-file");
    // A fresh folder has no Decks file, so the read gives nothing rather than defaults.
    EXPECT_FALSE(app::ReadDecksSession(folder.string())) << "a first start has no session";
    app::TDecksSession decks;
    // Fields are file, positionMs and current; this name holds '=' and non-ASCII letters, which
    // must survive the key=value lines.
    decks[0] = {"/music/a=b/Café 東京.mp3", 61250, 3};
    decks[1] = {"/music/two\nlines.mp3", 5, -1};
    ASSERT_TRUE(app::WriteDecksSession(folder.string(), decks));
    const auto back = app::ReadDecksSession(folder.string());
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].file, decks[0].file);
    EXPECT_EQ((*back)[0].positionMs, 61250);
    EXPECT_EQ((*back)[0].current, 3);
    EXPECT_EQ((*back)[1].file, "") << "a name with a line break is no line";
    EXPECT_EQ((*back)[1].current, -1);
    // Damaged or hand-edited: what does not read is left at its default.
    test::WriteTextFile(folder / "Decks", std::string("deck1.position=-4\nlist2.current=9999999999\ndeck3.file=x\n"
                                                      "\x01\xff garbage\ndeck2.file=/m/b.mp3\r\nlist1.current=2x\n"));
    // Keys count decks from 1, so deck1 and list1 fill entry 0. The negative position, the
    // oversized current, the unknown deck3, the binary line and "2x" are each dropped to their
    // default. The line ending in "\r\n" still yields "/m/b.mp3".
    const auto odd = app::ReadDecksSession(folder.string());
    ASSERT_TRUE(odd);
    EXPECT_EQ((*odd)[0].positionMs, 0);
    EXPECT_EQ((*odd)[0].current, -1);
    EXPECT_EQ((*odd)[1].current, -1);
    EXPECT_EQ((*odd)[1].file, "/m/b.mp3");
}

// ---- the keyboard ----

TEST(KeyManager, EightyTwoActionsDefaultsOnAFreshTableAndKeysThatSurviveARestart)
{
    TAppKeyManager fresh;
    // 82 actions; before ApplyDefaults this table has no key assigned.
    ASSERT_EQ(fresh.Count(), 82);
    for (std::int32_t i = 0; i < fresh.Count(); ++i) EXPECT_EQ(fresh.GetKey(i), 0);
    EXPECT_EQ(fresh.ActionName(0), "stridKey1BopEnter");
    // Index 41 holds code 101; codes above 100 belong to deck 2, as the dispatcher test relies on.
    EXPECT_EQ(fresh.Action(41).code, 101);
    fresh.ApplyDefaults();
    // FindKey gives the index of the action holding a key: space (0x20) plays deck 1 and Enter
    // (0x0D) deck 2.
    EXPECT_EQ(fresh.GetKey(fresh.FindKey(0x20)), 0x20);
    EXPECT_EQ(fresh.Action(fresh.FindKey(0x20)).code, 19) << "space plays deck 1";
    EXPECT_EQ(fresh.Action(fresh.FindKey(0x0D)).code, 119) << "Enter plays deck 2";
    // A changed key survives: saved at the end, read at the next start, defaults not reapplied.
    const std::int32_t play1 = fresh.FindKey(0x20);
    // Ctrl plus P (0x50) replaces space on deck 1's play action.
    fresh.SetKey(play1, 0x50 | TAppKeyManager::kCtrl);
    fresh.Save();
    // A second manager reads what Save stored, so after ApplyDefaults space is assigned nowhere.
    TAppKeyManager next;
    next.ApplyDefaults();
    EXPECT_EQ(next.GetKey(play1), 0x50 | TAppKeyManager::kCtrl);
    EXPECT_EQ(next.FindKey(0x20), -1);
    // The key is stored under the action's name.
    EXPECT_EQ(settings::KeyboardShortcut("stridKey1Play"), 0x50 | TAppKeyManager::kCtrl);
}

// The Qt key behind a virtual-key code of the default table.
int QtKeyOf(std::uint8_t vk)
{
    // The candidates cover space, Return, some punctuation, the digits, the letters and F1 to F24;
    // a default key outside them gives 0, which the dispatcher test rejects.
    std::vector<int> candidates = {Qt::Key_Space, Qt::Key_Return, Qt::Key_Comma, Qt::Key_Period, Qt::Key_Semicolon,
                                   Qt::Key_Slash};
    for (int k = Qt::Key_0; k <= Qt::Key_9; ++k) candidates.push_back(k);
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k) candidates.push_back(k);
    for (int k = Qt::Key_F1; k <= Qt::Key_F24; ++k) candidates.push_back(k);
    // The first Qt key whose virtual key matches wins.
    for (int k : candidates)
        if (app::TKeyDispatcher::VirtualKey(k) == vk) return k;
    return 0;
}

TEST(KeyDispatcher, EveryDefaultKeyActsOnItsDeckAndLeavesTheOther)
{
    TSystem system;
    const std::string songA = test::WriteSong("a.wav", test::Sine(440, 30));
    const std::string songB = test::WriteSong("b.wav", test::Sine(660, 30));
    for (library::TPlayListObject* list : {system.root->PlayList1(), system.root->PlayList2()})
        list->AddFiles({songA, songB});
    // The default table, whatever an earlier test stored.
    TAppKeyManager keys;
    // Every key is cleared, then set from DefaultKeys by matching action code, so keys saved by
    // the KeyManager test don't leak in.
    for (std::int32_t i = 0; i < keys.Count(); ++i) {
        keys.SetKey(i, 0);
        for (const controllers::TDefaultKey& entry : controllers::DefaultKeys())
            if (entry.code == keys.Action(i).code) keys.SetKey(i, entry.key);
    }
    app::TKeyDispatcher dispatcher(*system.root, keys);

    // What a deck shows: every state a key may change.
    auto state = [&](deck::TPlayerObject* player) {
        deck::TPlayerUIObject& d = player->Deck();
        engine::TStreamerPlayer& p = d.Player();
        std::string s = std::to_string(int(p.State())) + "|" + std::to_string(p.Position()) + "|" +
                        std::to_string(p.CueExists(0) ? p.CuePosition(0) : -1) + "|" + std::to_string(p.Looping()) +
                        "|" + std::to_string(d.PitchSlider()) + "|" + std::to_string(d.PitchBend()) + "|" +
                        std::to_string(d.KeyLock()) + std::to_string(d.TimeRemaining()) + std::to_string(d.ShowBpm()) +
                        std::to_string(d.SingleMode()) + std::to_string(d.MemoryCueArmed()) +
                        std::to_string(d.PitchRange()) + std::to_string(d.PitchEnabled()) +
                        std::to_string(p.Analyser().Automatic()) + "|" + std::to_string(d.Quantize()) +
                        std::to_string(p.LoopBytes()) + "|";
        for (int b = 1; b <= 3; ++b) s += std::to_string(player->IsEffectOn(b));
        for (int n = 1; n <= deck::TPlayerUIObject::kHotCues; ++n) s += std::to_string(d.HotCue(n).set);
        // Sync lock is read by deck number, 1 or 2.
        const std::int32_t deckNumber = player == system.root->Player1() ? 1 : 2;
        return s + std::to_string(system.root->Players()->Logic().SyncLock(deckNumber));
    };
    for (const controllers::TDefaultKey& entry : controllers::DefaultKeys()) {
        SCOPED_TRACE("action " + std::to_string(entry.code) + " key " + controllers::KeyText(entry.key));
        // Each deck paused 5 s into the first song of its list, with a cue at 2 s.
        for (library::TPlayListObject* list : {system.root->PlayList1(), system.root->PlayList2()})
            if (list->CurrentIndex() > 0) list->TrackChange(-list->CurrentIndex(), false);
        for (auto* player : {system.root->Player1(), system.root->Player2()}) {
            engine::TStreamerPlayer& p = player->Deck().Player();
            ASSERT_TRUE(p.HasSong());
            p.ClearLoopAndCues();
            p.SetPosition(p.MsToBytes(false, 5000));
            p.CueSetAt(0, p.MsToBytes(false, 2000));
            // For reloop, codes 18 and 118, a loop is made from the 2 s cue and switched off, and
            // the position is moved on to 8 s.
            if (entry.code % 100 == 18) { // reloop needs a loop that was left behind
                p.LoopFromCue(0);
                p.SetLooping(false);
                p.SetPosition(p.MsToBytes(false, 8000));
            }
            if (entry.code % 100 == 38 || entry.code % 100 == 39) player->Deck().BeatLoop(4); // halve, double
        }
        const std::int32_t index = keys.FindKey(entry.key);
        ASSERT_GE(index, 0);
        EXPECT_EQ(keys.Action(index).code, entry.code);
        // The low byte is the virtual key; the kShift and kCtrl bits become Qt modifiers.
        const int qtKey = QtKeyOf(static_cast<std::uint8_t>(entry.key & 0xFF));
        ASSERT_NE(qtKey, 0);
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        if (entry.key & TAppKeyManager::kShift) modifiers |= Qt::ShiftModifier;
        if (entry.key & TAppKeyManager::kCtrl) modifiers |= Qt::ControlModifier;
        // ShortcutOf must turn the Qt key and modifiers back into the same table key.
        EXPECT_EQ(app::TKeyDispatcher::ShortcutOf(qtKey, modifiers), entry.key);
        // Codes above 100 act on deck 2, the rest on deck 1.
        deck::TPlayerObject* own = entry.code > 100 ? system.root->Player2() : system.root->Player1();
        deck::TPlayerObject* other = entry.code > 100 ? system.root->Player1() : system.root->Player2();
        // One tick first, so the snapshot comes after pending changes have settled.
        system.Tick();
        const std::string before = state(own);
        const std::string otherBefore = state(other);
        // Press, four ticks for the action to show, snapshot, then release: held keys are judged
        // while down.
        ASSERT_TRUE(dispatcher.Act(entry.code, true));
        system.Tick(4);
        const std::string during = state(own);
        dispatcher.Act(entry.code, false);
        EXPECT_NE(before, during) << "the key changed nothing";
        EXPECT_EQ(otherBefore, state(other)) << "the key reached the other deck";
        // Back to a still deck with its effects, pads and lock off.
        for (auto* player : {system.root->Player1(), system.root->Player2()}) {
            // Each deck is stopped and its quantize, hot cues, sync lock and effects are turned
            // off, so the next action starts from the same state.
            player->Deck().Player().Stop();
            player->Deck().SetQuantize(false);
            for (int n = 1; n <= deck::TPlayerUIObject::kHotCues; ++n) player->Deck().ClearHotCue(n);
            system.root->Players()->Logic().SetSyncLock(player == system.root->Player1() ? 1 : 2, false);
            for (int b = 1; b <= 3; ++b)
                if (player->IsEffectOn(b)) player->ToggleEffect(b);
        }
        system.Tick(2);
    }
    // Reverse play has no default key; assigned one, it turns its own deck round and back.
    for (const std::int32_t code : {4, 104}) {
        deck::TPlayerUIObject& own = (code > 100 ? system.root->Player2() : system.root->Player1())->Deck();
        deck::TPlayerUIObject& other = (code > 100 ? system.root->Player1() : system.root->Player2())->Deck();
        // Codes 4 and 104: the first press turns reverse on for its own deck only, and a second
        // press turns it back off.
        ASSERT_TRUE(dispatcher.Act(code, true));
        dispatcher.Act(code, false);
        EXPECT_TRUE(own.Reverse());
        EXPECT_FALSE(other.Reverse());
        dispatcher.Act(code, true);
        EXPECT_FALSE(own.Reverse());
    }
}

TEST(HotKeyField, TakesPlainCtrlAltKeysDropsShiftAndIgnoresAModifierAlone)
{
    App();
    app::THotKeyEdit field;
    field.show();
    struct TCase
    {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        // 0x8000 is the Alt bit and 0x4000 the Ctrl bit, as Alt+1 and Ctrl+Alt+P show; Shift never
        // appears in a result.
        std::uint16_t expected;
    };
    const TCase cases[] = {
        {"plain F5", Qt::Key_F5, Qt::NoModifier, 0x74},
        {"Shift+F5 gives F5", Qt::Key_F5, Qt::ShiftModifier, 0x74},
        {"Ctrl+Alt+P stays", Qt::Key_P, Qt::ControlModifier | Qt::AltModifier, 0x50 | 0x4000 | 0x8000},
        {"Shift+Ctrl+Q gives Q", Qt::Key_Q, Qt::ShiftModifier | Qt::ControlModifier, 0x51},
        {"Alt+1", Qt::Key_1, Qt::AltModifier, 0x31 | 0x8000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each case, so the key read back comes from this click alone.
        field.SetKey(0);
        QTest::keyClick(&field, static_cast<Qt::Key>(c.key), c.modifiers);
        EXPECT_EQ(field.Key(), c.expected);
        // The field shows the same text KeyText gives for the key.
        EXPECT_EQ(field.text().toStdString(), controllers::KeyText(c.expected));
    }
    // A modifier alone assigns nothing: the field keeps its key.
    field.SetKey(0x74);
    // Ctrl or Shift pressed alone leaves F5 (0x74) in place.
    QTest::keyClick(&field, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyClick(&field, Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(field.Key(), 0x74);
    // Backspace clears the field to 0, no key.
    QTest::keyClick(&field, Qt::Key_Backspace);
    EXPECT_EQ(field.Key(), 0);
}

// ---- the configuration dialog ----

// Answers every message box the code under test shows with answer, and remembers the texts.
struct TDialogAnswers
{
    explicit TDialogAnswers(int answer)
    {
        // The hook gets each modal dialog: it records the first label's text, or an empty one when
        // there is no label, and closes the dialog with answer as its result.
        skin::SetModalDialogHook([this, answer](QWidget* dialog) {
            texts.push_back(dialog->findChildren<QLabel*>().empty()
                                ? std::string()
                                : dialog->findChildren<QLabel*>().front()->text().toStdString());
            auto* d = qobject_cast<QDialog*>(dialog);
            if (d) d->done(answer);
        });
    }
    // The hook captures this, so it is removed before the object goes away and later dialogs are
    // not answered by it.
    ~TDialogAnswers() { skin::SetModalDialogHook({}); }
    std::vector<std::string> texts;
};

TEST(ConfigForm, LoadsTheSettingsWithDependentListsAndWritesBack)
{
    TSystem system;
    TAppKeyManager keys;
    app::TConfigForm form(system.root.get(), keys);
    auto* bufferMs = form.findChild<QSpinBox*>("BufferMs");
    ASSERT_NE(bufferMs, nullptr);
    // The buffer field starts at 200, limited to 50 through 3000.
    EXPECT_EQ(bufferMs->value(), 200);
    EXPECT_EQ(bufferMs->minimum(), 50);
    EXPECT_EQ(bufferMs->maximum(), 3000);
    EXPECT_EQ(form.findChild<QSpinBox*>("CoastUpTime")->singleStep(), 50);
    // One skin folder or none: no Skins page; the stream and the keyboard pages are there.
    EXPECT_FALSE(form.SkinsPageShown());
    // Six pages without the Skins page; the first is General.
    EXPECT_EQ(form.Pages()->count(), 6);
    EXPECT_EQ(form.Pages()->tabText(0).toStdString(), "General");
    // The bass list shows what the decks play with.
    EXPECT_EQ(form.findChild<QComboBox*>("Frequency1")->currentText().toStdString(), "170");

    // The monitor list leaves out the devices chosen for the players and the microphone.
    auto* player1 = form.findChild<QComboBox*>("Player1Device");
    auto* monitor = form.findChild<QComboBox*>("MonitorDevice");
    // At least four devices, which the eight null-device channels set in App() provide.
    ASSERT_GE(player1->count(), 4);
    EXPECT_EQ(monitor->itemText(0).toStdString(), "No device");
    for (int i = 0; i < monitor->count(); ++i) EXPECT_NE(monitor->itemText(i), player1->currentText());
    // Choosing the monitor's device for player 1 turns the monitor into "No device".
    monitor->setCurrentIndex(monitor->count() - 1);
    const QString monitorDevice = monitor->currentText();
    player1->setCurrentIndex(player1->findText(monitorDevice));
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // test emits it to run the form's reaction.
    emit player1->activated(player1->currentIndex());
    EXPECT_EQ(monitor->currentText().toStdString(), "No device");

    // One effect to one FX button.
    auto* fx1 = form.findChild<QComboBox*>("FxButton1");
    auto* fx2 = form.findChild<QComboBox*>("FxButton2");
    EXPECT_EQ(fx1->currentText().toStdString(), "Flanger");
    // Flanger, taken by button 1, is not offered to button 2.
    EXPECT_EQ(fx2->findText("Flanger"), -1);

    // Unchecking hardware-mixed buffers asks; No keeps it on.
    auto* hw = form.findChild<QCheckBox*>("UseHwBuffers");
    {
        // Answer 1 stands for No here; the question's text is checked, and the box stays checked.
        TDialogAnswers no(1);
        hw->click();
        ASSERT_EQ(no.texts.size(), 1u);
        EXPECT_NE(no.texts[0].find("Disabling hardware-mixed buffers"), std::string::npos);
    }
    EXPECT_TRUE(hw->isChecked());

    // A band text that is not a number leaves the stored value.
    form.findChild<QComboBox*>("Frequency2")->setEditText("lots");
    form.findChild<QComboBox*>("Frequency3")->setEditText("16000");
    bufferMs->setValue(480);
    // 7 in this field is stored as 7 * 1048576.
    form.findChild<QSpinBox*>("DiskCache")->setValue(7);
    // Every recording format, and the quality list of the one chosen: Opus at its stored (default)
    // bit rate, then 256 kbit/s.
    auto* format = form.findChild<QComboBox*>("RecorderFormat");
    auto* quality = form.findChild<QComboBox*>("RecorderQuality");
    EXPECT_EQ(format->count(), 8);
    // Format data 0 is WAV, which has no quality.
    EXPECT_EQ(format->currentData().toInt(), 0);
    EXPECT_FALSE(quality->isEnabled()) << "WAV has no quality to choose";
    format->setCurrentIndex(format->findText("Opus"));
    EXPECT_TRUE(quality->isEnabled());
    // Opus, format data 7 as read back below, shows its default 160 kbit/s; the item with data 256
    // is chosen next.
    EXPECT_EQ(quality->currentText().toStdString(), "160 kbit/s");
    quality->setCurrentIndex(quality->findData(256));
    form.findChild<QSpinBox*>("RecorderSplitSeconds")->setValue(3600);
    // The surrounding spaces are trimmed when written.
    form.findChild<QLineEdit*>("RecorderTitle")->setText(" Friday set ");
    for (int page = 0; page < form.Pages()->count(); ++page)
        if (form.Pages()->tabText(page) == "Recorder") form.Pages()->setCurrentIndex(page);
    // Screenshots of the recorder and stream pages go to the build tree's screenshots folder.
    const auto shots = tornel::test::BuildTree() / "screenshots";
    std::filesystem::create_directories(shots);
    form.grab().save(QString::fromStdString((shots / "config_recorder.png").string()));
    // The stream: where it goes, with a password shown as dots.
    form.findChild<QLineEdit*>("StreamServer")->setText("radio.example");
    auto* password = form.findChild<QLineEdit*>("StreamPassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    password->setText("on air");
    form.findChild<QComboBox*>("StreamFormat")->setCurrentIndex(0);
    for (int page = 0; page < form.Pages()->count(); ++page)
        if (form.Pages()->tabText(page) == "Stream") form.Pages()->setCurrentIndex(page);
    form.grab().save(QString::fromStdString((shots / "config_stream.png").string()));
    // The first WriteBack stores every edit so far; the stream and recorder values read back are
    // reset at once so later tests start clean.
    form.WriteBack();
    const settings::TStreamSetup stream = settings::StreamSetup();
    EXPECT_EQ(stream.server, "radio.example");
    EXPECT_EQ(stream.password, "on air");
    EXPECT_EQ(stream.format, 0);
    settings::SetStreamSetup({});
    EXPECT_EQ(settings::RecorderFormat(), 7);
    EXPECT_EQ(settings::RecorderQuality(7), 256);
    // Only the chosen format's quality changes: FLAC, format 4, keeps 5.
    EXPECT_EQ(settings::RecorderQuality(4), 5) << "FLAC keeps its own";
    EXPECT_EQ(settings::RecorderSplitSeconds(), 3600);
    EXPECT_EQ(settings::RecorderSplitMegabytes(), 0);
    EXPECT_EQ(settings::RecorderTitle(), "Friday set");
    settings::SetRecorderSplitSeconds(0);
    settings::SetRecorderTitle("");
    // The song list's keys in Camelot notation from now on.
    auto* notation = form.findChild<QComboBox*>("KeyNotation");
    ASSERT_NE(notation, nullptr);
    EXPECT_EQ(notation->currentText().toStdString(), "A minor");
    notation->setCurrentIndex(1);
    // A second WriteBack also switches the song list's notation at once, which is put back to
    // Musical for later tests.
    form.WriteBack();
    EXPECT_EQ(settings::KeyNotation(), 1);
    EXPECT_EQ(library::KeyNotation(), engine::EKeyNotation::Camelot);
    library::SetKeyNotation(engine::EKeyNotation::Musical);
    // These values come from the first WriteBack.
    EXPECT_EQ(settings::BufferMs(), 480);
    EXPECT_EQ(settings::DiskCache(), 7 * 1048576);
    EXPECT_EQ(settings::ControllerFrequency(2, -1), -1);
    EXPECT_EQ(settings::ControllerFrequency(3, -1), 16000);
    EXPECT_EQ(settings::ControllerFrequency(1, -1), 170);
    // The monitor left at "No device" stores an empty device key.
    EXPECT_EQ(engine::ReadMonitorKey(), engine::TDeviceKey{});
    // The recorder was made again on its (unchanged) device and is still registered.
    EXPECT_NE(system.root->GetRecorder(), nullptr);
}

TEST(ConfigForm, EnterInAFieldConfirmsTheDialog)
{
    TSystem system;
    // A zero-time single shot fires once ConfigureDialog's modal loop runs; the lambda finds the
    // dialog by object name among the top-level widgets.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* form = qobject_cast<QDialog*>(w); form && form->objectName() == "ConfigForm") {
                auto* buffer = form->findChild<QSpinBox*>("BufferMs");
                buffer->setFocus();
                buffer->setValue(640);
                QTest::keyClick(buffer, Qt::Key_Return);
                // Rejecting a dialog still open keeps the test from waiting for ever and makes
                // ConfigureDialog return false.
                if (form->isVisible()) form->reject(); // Enter did not confirm
            }
    });
    // True means the dialog was confirmed, and the 640 typed before Enter is stored.
    EXPECT_TRUE(app::ConfigureDialog(system.root.get()));
    EXPECT_EQ(settings::BufferMs(), 640);
}

TEST(ConfigForm, ChangingTheLanguageAsksForARestartAndLeavesTheDecks)
{
    // One skin: no Skins page, and the language is still there to choose.
    const auto install = test::MakeTempFolder("install-skins");
    // A single skin folder, so the form shows no Skins page.
    std::filesystem::create_directories(install / "Skins" / "One");
    ::setenv("TORNEL_INSTALL_DIR", install.c_str(), 1);
    settings::SetLanguage("English");
    settings::SetCurrentSkin("One");
    {
        TSystem system;
        TAppKeyManager keys;
        // Answers the restart notice the language change brings up.
        TDialogAnswers answers(0);
        // The dialog itself is answered through a timer: OK after the language changed.
        QTimer::singleShot(0, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* form = qobject_cast<QDialog*>(w); form && form->objectName() == "ConfigForm") {
                    EXPECT_EQ(form->findChild<QTabWidget*>("Pages")->tabText(0).toStdString(), "General");
                    // The list shows the language's own name, "Français"; the setting stores
                    // "French".
                    form->findChild<QComboBox*>("Language")->setCurrentText("Français");
                    form->accept();
                }
        });
        EXPECT_TRUE(app::ConfigureDialog(system.root.get()));
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], "Some parameters will not take effect until you restart the application.");
        EXPECT_EQ(settings::Language(), "French");
        // Changing the language leaves the skin setting as it was.
        EXPECT_EQ(settings::CurrentSkin(), "One");
    }
    // Language reset for later tests.
    settings::SetLanguage("English");
    ::unsetenv("TORNEL_INSTALL_DIR");
}

} // namespace
