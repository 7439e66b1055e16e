// The library as the user meets it, on a real X display (run under xvfb-run): a small skin with
// the navigator, the song grid, the search box and both playlists bound to a real song database
// (an SQLite file), a real deck on the WAV-file sound device and the skin's progress views. A scan
// of a folder of WAV songs shows the scan and add views while it runs and closes them; the grid
// then shows the songs; the navigator narrows them to one artist and steps back; typing into the
// search box narrows them again; a song dragged from the grid onto playlist 1 joins the list and
// loads into the idle deck. Screenshots of every step are written next to the path given.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QHeaderView>
#include <QMimeData>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <set>

#include "app/DeckOfList.h"
#include "controllers/MediaObject.h"
#include "deck/PlayerObject.h"
#include "engine/AppSoundDevices.h"
#include "foundation/NotifyInterfaces.h"
#include "library/MediaDatabaseDef.h"
#include "library/MediaObject.h"
#include "library/RecordInfo.h"
#include "library/TempoStore.h"
#include "library/views/QueryViews.h"
#include "library/views/SkinLibraryUI.h"
#include "platform/sound/Backend.h"
#include "platform/sound/SoundSystem.h"
#include "skin/GlyphListView.h"
#include "skin/HookManager.h"
#include "skin/MessageBox.h"
#include "skin/PercentBar.h"
#include "skin/SkinViewer.h"
#include "skin/XMLSkin.h"
#include "tests/deck/DeckRig.h"
#include "tests/skin/TestSkin.h"
#include "tests/support/TestFolders.h"

using namespace tornel;

// LeakSanitizer reads this hook's text at start-up. It hides leaks that come from inside the font,
// D-Bus and X libraries that Qt loads on a real display, so only leaks in the program's own code
// are reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus-1\nleak:libxcb\nleak:libX11\nleak:libglib\n";
}

namespace {

// Counts failed Checks. A failed Check does not stop the run, so every step is tried and reported,
// and main's exit status reflects any failure.
int g_failures = 0;

void Check(bool ok, const char* what)
{
    std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok) ++g_failures;
}

// Keeps the event loop running for the whole wait, handling events in slices of at most 10 ms.
// Repaints, timers and queued signals therefore happen, which a plain sleep would block.
void Wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A grab from the screen shows what X actually displays. If there is no screen, or the grabbed
// image is not the widget's size (for example, a window not yet mapped), the widget is rendered by
// itself instead.
QImage Shot(QWidget* view)
{
    QImage shot;
    if (QScreen* screen = view->screen()) shot = screen->grabWindow(view->winId()).toImage();
    if (shot.isNull() || shot.size() != view->size()) shot = view->grab().toImage();
    return shot;
}

// The window of a view of the skin (its Name).
QWidget* ViewWidget(const char* name)
{
    // Only top-level widgets are searched, because each skin View is its own window; the result is
    // null when no view has that name.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String(name)) return widget;
    return nullptr;
}

// The Library view is the only one that starts visible; the scan, add and clean views stay hidden
// until the library's UI shows them. The Name attributes let main find the widgets with findChild,
// and each ID binds a widget to the object registered under that name's first part, such as Media
// or PlayList1. Bar.bmp is looked up in the skin folder.
const char* kSkin = R"(<Theme>
  <View Name="Library" Left="20" Top="20" Width="760" Height="420" Color="$303030" Visible="1">
    <Label ID="Media.QueryText" Left="8" Top="6" Width="300" Height="16" Font.Color="$00FFFF"/>
    <Edit ID="Media.Search" Name="SearchBox" Left="320" Top="4" Width="200" Height="20"/>
    <QueryNavigator ID="Media.MediaDatabase" Left="8" Top="30" Width="150" Height="380"/>
    <QueryGrid ID="Media.MediaDatabase" Left="166" Top="30" Width="586" Height="230" HeaderColor="$00C0FF"/>
    <ListView ID="PlayList1.Items" Name="List1" Left="166" Top="268" Width="290" Height="142"/>
    <ListView ID="PlayList2.Items" Name="List2" Left="462" Top="268" Width="290" Height="142"/>
  </View>
  <View Name="MediaScanView" Left="100" Top="480" Width="300" Height="60" Color="$404060">
    <Label ID="Media.ScanDialog.ScanText" Left="8" Top="8" Width="280" Height="16" Font.Color="$FFFFFF"/>
  </View>
  <View Name="MediaAddView" Left="420" Top="480" Width="300" Height="60" Color="$406040">
    <Label ID="Media.AddDialog.AddText" Left="8" Top="8" Width="280" Height="16" Font.Color="$FFFFFF"/>
    <PercentBar ID="Media.AddDialog.Progress" Left="8" Top="32" Width="200" Height="10" ImageName="Bar"/>
  </View>
  <View Name="MediaCleanView" Left="100" Top="560" Width="300" Height="60" Color="$604040">
    <Label ID="Media.CleanDialog.Text" Left="8" Top="8" Width="280" Height="16" Font.Color="$FFFFFF"/>
    <PercentBar ID="Media.CleanDialog.Progress" Left="8" Top="32" Width="200" Height="10" ImageName="Bar"/>
  </View>
  <Images>
    <Image Name="Bar" Image="Bar.bmp"/>
  </Images>
</Theme>)";

// 4 artists with 60 songs each make 240 songs, the number the scan's message to the user must
// contain.
constexpr int kArtists = 4;
constexpr int kSongsPerArtist = 60;

} // namespace

int main(int argc, char** argv)
{
    // The only argument is a path ending in a four-character extension. For example, "out/lib.png"
    // gives the base "out/lib", and the shots become "out/lib-scan.png", "out/lib-grid.png" and so
    // on.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output-base.png\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QString base = output.left(output.size() - 4);
    QDir().mkpath(QFileInfo(output).absolutePath());
    const auto save = [&](const QImage& image, const char* step) {
        const QString file = base + "-" + step + ".png";
        image.save(file, "PNG");
        std::printf("screenshot: %s\n", qPrintable(file));
    };

    // Line buffering makes each ok or FAILED line appear as soon as it is written, even when the
    // output is piped and the run later crashes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Runs before the QApplication is made, since Qt chooses its window platform when the
    // application object is built.
    skin::SelectWindowPlatform();
    QApplication app(argc, argv);
    // The user reads each message and presses its first button.
    std::string told;
    // Plays the user: the text of every label in each modal dialog is appended to told, then the
    // dialog is closed with its first button's result. The close is queued rather than done inside
    // the hook, so it runs after control returns to the event loop.
    skin::SetModalDialogHook([&](QWidget* dialog) {
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            told += label->text().toStdString() + "\n";
        QTimer::singleShot(0, dialog, [dialog] {
            if (auto* box = qobject_cast<QDialog*>(dialog)) box->done(0);
        });
    });
    tornel::test::TTestFolders folders;
    library::RegisterLibraryViews();
    {
        // Installs a WAV-file sound system clocked at the test rate before any deck is made, so
        // the deck plays into a file and no sound hardware is needed.
        platform::sound::TClockedOptions options;
        options.path = (tornel::test::MakeTempFolder("sound") / "out.wav").string();
        options.rate = tornel::test::kRate;
        platform::sound::TSoundSystem::SetDefault(
            std::make_shared<platform::sound::TSoundSystem>(platform::sound::MakeWavBackend(options)));
        engine::SetAppSoundDevices(nullptr);

        // The music: "Artist a-Song n.wav", a short tone each (the file-name rule gives title and
        // artist; it keeps the blanks around the dash, so there are none).
        const auto music = tornel::test::MakeTempFolder("music");
        // One short tone is written once and copied under every name. Song numbers are 100 ×
        // artist + n, so artist 2 gets songs 200 to 259; this is what the later searches for "song
        // 2" (60 songs) and "song 21" (210 to 219, 10 songs) depend on.
        const std::string song = tornel::test::WriteSong("tone", tornel::test::Sine(440, 0.2, 0.3));
        for (int a = 0; a < kArtists; ++a) {
            const auto folder = music / ("Artist " + std::to_string(a + 1));
            std::filesystem::create_directories(folder);
            for (int n = 0; n < kSongsPerArtist; ++n)
                std::filesystem::copy_file(song, folder / ("Artist " + std::to_string(a + 1) + "-Song " +
                                                           std::to_string(100 * (a + 1) + n) + ".wav"));
        }

        auto player = foundation::NewObject<deck::TPlayerObject>(0, "Player1");
        app::TDeckOfList deck1(*player);
        // Only playlist 1 is tied to a deck, so only a drop onto it can load a song into deck 1.
        auto list1 = foundation::NewObject<library::TPlayListObject>(&deck1);
        auto list2 = foundation::NewObject<library::TPlayListObject>(nullptr);
        skin::TSkinViewer viewer;
        const std::string database = (tornel::test::MakeTempFolder("db") / "songs.sqlite").string();
        // The media object resolves a playlist by name through the viewer's registered objects. It
        // gets null when no object has that name or when the object does not offer
        // IPlayListObject.
        auto media = foundation::NewObject<library::TMediaObject>(
            database, [&](const std::string& name) -> com::TComPtr<library::IPlayListObject> {
                com::TComPtr<foundation::ISkinObject> object;
                if (!viewer.FindObject(name, object)) return nullptr;
                return foundation::QueryAs<library::IPlayListObject>(object.Get());
            });
        library::TSkinLibraryUI ui(viewer);
        // ui lives on this block's stack, so it is unset again before the block ends.
        library::SetLibraryUI(&ui);
        // Registered before SetSkin so that the skin's IDs find their objects when it loads.
        viewer.RegisterObject("Player1", player.Get());
        viewer.RegisterObject("PlayList1", list1.Get());
        viewer.RegisterObject("PlayList2", list2.Get());
        viewer.RegisterObject("Media", media.Get());

        const QString skinFolder = QString::fromStdString(tornel::test::MakeTempFolder("skin").string());
        tornel::test::WriteTestImages(skinFolder);
        viewer.SetSkin(std::make_unique<skin::TXMLTextSkin>(QByteArray(kSkin), skinFolder));
        for (const auto& message : viewer.LoadMessages())
            std::printf("skin: %s\n", message.c_str());
        QWidget* view = ViewWidget("Library");
        auto* grid = view->findChild<library::TQueryGrid*>();
        auto* navigator = view->findChild<library::TQueryNavigatorView*>();
        auto* search = view->findChild<QLineEdit*>("SearchBox");
        auto* playList1 = view->findChild<skin::TGlyphListView*>("List1");
        Check(grid && navigator && search && playList1,
              "the skin placed the grid, navigator, search box and playlists");
        // Every later step uses these widgets, so the run stops here if any is missing.
        if (!grid || !navigator || !search || !playList1) return 1;
        Check(grid->Source() == &media->Library().GetSource() && grid->model()->rowCount() == 0,
              "the grid is bound to the library and shows the empty database");
        Wait(300);
        Check(grid->horizontalHeader()->isVisible() && grid->horizontalHeader()->height() >= grid->fontMetrics().height() &&
                  grid->model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString() == "Title",
              "the grid shows its column titles");

        // The scan, with its progress views, driven by the display tick.
        const auto visible = [&](const char* name) {
            auto* v = viewer.FindView(name);
            return v && v->IsVisible();
        };
        // The scan view has to be visible right after ScanAndAdd returns, before any tick.
        media->ScanAndAdd({music.string()});
        Check(visible("MediaScanView"), "the scan view opens while the scan runs");
        Wait(150); // painted; it stays open until the next display tick
        save(ViewWidget("MediaScanView")->grab().toImage(), "scan");
        auto* bar = ViewWidget("MediaAddView")->findChild<skin::TPercentBar*>();
        bool addSeen = false, addShot = false;
        std::set<int> progress;
        QElapsedTimer timer;
        timer.start();
        // Each loop pass sends the display tick that moves the views along, for up to 60 s. The
        // add view is shot once its bar passes 30%. Every distinct percent seen is recorded; at
        // least two distinct values shows the bar moved.
        while (media->Busy() && timer.elapsed() < 60000) {
            media->Update(foundation::kTickCode, nullptr, nullptr);
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (visible("MediaAddView")) {
                if (bar && bar->Percent() >= 30 && !addShot) {
                    addShot = true;
                    save(ViewWidget("MediaAddView")->grab().toImage(), "add");
                }
                addSeen = true;
                if (bar) progress.insert(int(bar->Percent()));
            }
            QTest::qWait(20);
        }
        // One more tick after the work ends, so the views see that the library is idle and close.
        media->Update(foundation::kTickCode, nullptr, nullptr);
        Check(addSeen, "the add view opened after the scan");
        std::printf("told: %s", told.c_str());
        Check(told.find("240") != std::string::npos, "the user is told how many songs came");
        std::printf("add progress values seen: %zu\n", progress.size());
        Check(progress.size() >= 2, "the add view's progress bar moved");
        Check(!visible("MediaScanView") && !visible("MediaAddView"), "both views closed when the work ended");
        Wait(200);
        const int all = kArtists * kSongsPerArtist;
        // The grid's model loads rows in batches, so all of them are fetched before they are
        // counted.
        while (grid->model()->canFetchMore({}))
            grid->model()->fetchMore({});
        Check(grid->model()->rowCount() == all, "the grid shows every song scanned");
        save(Shot(view), "grid");

        // The navigator: field mode lists the fields; Artist, then one artist's value.
        const auto activate = [&](const QString& text) {
            const auto items = navigator->findItems(text, Qt::MatchExactly);
            if (items.isEmpty()) return false;
            navigator->setFocus();
            navigator->setCurrentItem(items.front());
            QTest::keyClick(navigator, Qt::Key_Return);
            Wait(100);
            return true;
        };
        Check(navigator->count() >= 5 && !navigator->findItems("Artist", Qt::MatchExactly).isEmpty(),
              "the navigator lists the fields");
        Check(activate("Artist"), "the navigator offers Artist");
        Check(!navigator->findItems("Artist 3", Qt::MatchExactly).isEmpty() && navigator->count() == kArtists,
              "the navigator lists the artists");
        Check(activate("Artist 3"), "the navigator offers Artist 3");
        while (grid->model()->canFetchMore({}))
            grid->model()->fetchMore({});
        Check(grid->model()->rowCount() == kSongsPerArtist, "the grid narrows to one artist's songs");
        save(Shot(view), "navigated");
        // Two Backspaces undo the two activations, first the artist value and then the Artist
        // field, which brings back every song.
        navigator->setFocus();
        QTest::keyClick(navigator, Qt::Key_Backspace);
        Wait(50);
        QTest::keyClick(navigator, Qt::Key_Backspace);
        Wait(100);
        while (grid->model()->canFetchMore({}))
            grid->model()->fetchMore({});
        Check(grid->model()->rowCount() == all, "Backspace steps back to all songs");

        // Typing into the search box.
        search->setFocus();
        // Typed in lower case, yet it is expected to match the "Song 2xx" names.
        QTest::keyClicks(search, "song 2");
        Wait(200);
        while (grid->model()->canFetchMore({}))
            grid->model()->fetchMore({});
        Check(grid->model()->rowCount() == kSongsPerArtist,
              "typing \"song 2\" narrows the grid to songs 200-259");
        QTest::keyClick(search, Qt::Key_1);
        Wait(200);
        Check(grid->model()->rowCount() == 10, "typing \"song 21\" narrows it to songs 210-219");
        save(Shot(view), "search");

        // A drag from the grid to playlist 1.
        const QRect cell = grid->visualRect(grid->model()->index(2, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        Wait(50);
        const std::string dragged =
            library::VariantText(media->Library().GetSource().GetFieldValue("fldFileName"));
        // The caller owns the drag data; unique_ptr frees it after the synthetic events below.
        std::unique_ptr<QMimeData> data(grid->CreateDragData());
        Check(data && skin::TRecordMimeData::RecordOf(data.get()), "a drag from the grid carries the song");
        Check(!player->Deck().Player().HasSong(), "deck 1 is idle before the drop");
        // The deck keeps its tempo analysis with the song in the library.
        const library::TTempoStore tempo = library::LibraryTempoStore(media->Library());
        player->Deck().SetTempoStore(tempo.lookup, tempo.keep);
        QWidget* target = playList1->viewport();
        const QPoint at = target->rect().center();
        // A real drag is replaced by enter, move and drop events sent straight to the playlist's
        // viewport. sendEvent delivers each one synchronously, so move's accepted flag can be
        // checked right away.
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        Check(move.isAccepted(), "playlist 1 accepts the song");
        QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        Wait(300);
        Check(list1->List().Count() == 1 && list1->List().FileName(0) == dragged,
              "playlist 1 holds the dropped song");
        Check(playList1->count() == 1, "playlist 1 shows it");
        Check(player->Deck().Player().HasSong(), "the idle deck loaded it");
        save(Shot(view), "dropped");
        // Waits for the deck to finish its tempo analysis before the row is read; otherwise the
        // beat grid could still be empty.
        player->Deck().AwaitTempo();
        auto stored = foundation::NewObject<library::TRecordInfo>();
        media->Library().GetConnection().SelectRecord({}, {library::fldFileName}, {dragged}, stored.Get());
        const std::string beats = library::VariantText(stored->GetValue(library::fldBeatGrid));
        std::printf("stored beats of the loaded song: \"%s\"\n", beats.c_str());
        Check(beats.rfind("TB1 ", 0) == 0 && tempo.lookup(dragged).has_value(),
              "the deck's analysis of the loaded song is kept in its row and found again");

        // The controllers browse the same object: the stick's "next" moves the grid's row.
        auto browser = foundation::QueryAs<controllers::IMediaObject>(media->AsUnknown());
        Check(browser != nullptr, "the library offers the controllers' browsing interface");
        if (browser) {
            const int row = media->Library().GetSource().CurrentRow();
            browser->Next();
            Wait(50);
            Check(media->Library().GetSource().CurrentRow() == row + 1 &&
                      grid->currentIndex().row() == row + 1,
                  "the controllers' next song moves the grid's row");
        }

        // Teardown happens in reverse: the library UI is unset before ui is destroyed, and the
        // skin is dropped before the objects its widgets are bound to are unregistered.
        library::SetLibraryUI(nullptr);
        viewer.SetSkin(nullptr);
        viewer.UnregisterObject("Media");
        viewer.UnregisterObject("PlayList2");
        viewer.UnregisterObject("PlayList1");
        viewer.UnregisterObject("Player1");
        player->Deck().Eject(true);
    }
    // All decks and lists are gone by now, so the sound devices and the default sound system can
    // be released.
    engine::SetAppSoundDevices(nullptr);
    platform::sound::TSoundSystem::SetDefault(nullptr);
    // The exit status is 1 if any Check failed and 0 otherwise.
    std::printf("%s (platform %s)\n", g_failures ? "FAILED" : "passed",
                qPrintable(QGuiApplication::platformName()));
    return g_failures ? 1 : 0;
}
