// Screenshots of Velkor on a real X display (run under xvfb-run): every view of the skin, in
// both sizes and the three languages, with both decks loaded and paused ("rest"), then with
// both decks playing the welcome songs ("play"). The application's objects are built as the
// program builds them, on the null sound device. Writes, below the folder given:
//
//   <size>/<language>-<state>-screen.png     the main windows as they tile the screen
//   <size>/<language>-<state>-panels.png     every effect panel, the progress views, the editor
//   <size>/<language>-<state>-<View>.png     each view alone
//
// Fails when the skin does not load, a view draws nothing, a deck shows no title, or the playing
// decks' time displays did not move between the two states.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "engine/AppSoundDevices.h"
#include "library/views/QueryViews.h"
#include "platform/sound/Backend.h"
#include "platform/sound/SoundSystem.h"
#include "skin/DigitView.h"
#include "skin/HookManager.h"
#include "strings/LanguageText.h"
#include "tests/skin/AppObjects.h"
#include "tests/support/TestFolders.h"

using namespace tornel;

// The leak sanitizer reads this hook for suppression patterns, one per line. These patterns
// silence leaks it reports inside the font, D-Bus, X and GLib libraries.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus-1\nleak:libxcb\nleak:libX11\nleak:libglib\n";
}

namespace {

// The six windows that tile the screen. In the composite, later windows are drawn over earlier
// ones wherever they overlap.
const char* const kMainViews[] = {"Deck1View", "MixerView", "Deck2View", "LibraryView", "PlayList1View", "PlayList2View"};

// Pumps events for ms milliseconds and calls Tick every 50 ms, starting at once; Wait(objects, 60)
// ticks at 0 and 50. processEvents returns within 10 ms, so the timer is checked often.
void Wait(test::TAppObjects& objects, int ms)
{
    QElapsedTimer timer;
    timer.start();
    qint64 nextTick = 0;
    while (timer.elapsed() < ms) {
        if (timer.elapsed() >= nextTick) {
            objects.Tick();
            nextTick += 50;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// Returns nullptr when the view is absent or is not a TSkinElement.
QWidget* Window(skin::TSkinViewer& viewer, const std::string& name)
{
    skin::IViewElement* view = viewer.FindView(name);
    auto* element = view ? dynamic_cast<skin::TSkinElement*>(view) : nullptr;
    return element ? element->Control() : nullptr;
}

// True when the image shows more than one colour (a view that drew nothing is flat).
bool Drawn(const QImage& image)
{
    // Samples every third pixel in both directions against the top-left one, so detail narrower
    // than three pixels can fall between samples.
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first) return true;
    return false;
}

// Holds references, so the viewer and objects must outlive it. main reads failures at the end.
struct TShooter
{
    skin::TSkinViewer& viewer;
    test::TAppObjects& objects;
    QString folder;
    int failures = 0;

    void Fail(const QString& what)
    {
        // Records the failure and carries on, so one run reports every problem.
        std::fprintf(stderr, "FAILED: %s\n", qPrintable(what));
        ++failures;
    }

    void Save(const QImage& image, const QString& path)
    {
        // Creates the size subfolder the first time a picture goes into it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (!image.save(path, "PNG")) Fail("cannot write " + path);
    }

    void Shoot(const QString& size, const QString& language, const QString& state, const QSize& screen)
    {
        // For example, folder "out", size "800x600", French and play give
        // "out/800x600/French-play".
        const QString base = folder + "/" + size + "/" + language + "-" + state;
        // Each deck shows the title of its song.
        for (const char* id : {"Player1.ViewTitle", "Player2.ViewTitle"}) {
            auto* element = viewer.Root() ? viewer.Root()->FindById(id) : nullptr;
            auto* label = element ? qobject_cast<QLabel*>(element->Control()) : nullptr;
            if (!label || label->text().isEmpty()) Fail(QString("%1 shows no title (%2 %3)").arg(id, size, language));
        }
        QImage composite(screen, QImage::Format_RGB32);
        // Any part of the screen that no window covers shows this colour.
        composite.fill(QColor(0x40, 0x10, 0x40)); // what no window covers shows up
        {
            QPainter painter(&composite);
            for (const char* name : kMainViews) {
                QWidget* window = Window(viewer, name);
                if (!window || !window->isVisible()) {
                    Fail(QString("%1 is not shown (%2 %3)").arg(name, size, language));
                    continue;
                }
                // grab renders the widget itself; it is then placed at its own position in the
                // composite.
                const QImage image = window->grab().toImage();
                if (!Drawn(image)) Fail(QString("%1 drew nothing").arg(name));
                Save(image, base + "-" + name + ".png");
                painter.drawImage(window->geometry().topLeft(), image);
            }
        }
        Save(composite, base + "-screen.png");

        // The windows that open on demand, shown one after the other and tiled in one picture.
        std::vector<std::pair<std::string, QImage>> panels;
        // 3 owners times 8 effects make 24 panels such as "Gargle1View" or "ReverbMicView"; the 5
        // dialogs bring the total to 29.
        for (const char* owner : {"1", "2", "Mic"})
            for (const char* effect : {"Gargle", "Flanger", "GraphicEq", "Reverb", "Echo", "Distortion", "Compressor", "Chorus"})
                panels.emplace_back(std::string(effect) + owner + "View", QImage());
        for (const char* name : {"MediaScanView", "MediaAddView", "MediaCleanView", "MediaEditView", "MessageView"})
            panels.emplace_back(name, QImage());
        for (auto& [name, image] : panels) {
            QWidget* window = Window(viewer, name);
            if (!window) {
                Fail(QString::fromStdString("no view " + name));
                continue;
            }
            // A panel that was hidden before the shot is hidden again afterwards, so the next
            // state finds the windows as the skin left them.
            const bool wasVisible = window->isVisible();
            window->show();
            // Two ticks and a round of events let the panel lay out and paint before it is
            // grabbed.
            Wait(objects, 60);
            image = window->grab().toImage();
            if (!wasVisible) window->hide();
            if (!Drawn(image)) Fail(QString::fromStdString(name + " drew nothing"));
            Save(image, base + "-" + QString::fromStdString(name) + ".png");
        }
        // A panel that was not found keeps a null image, which adds nothing to the cell size and
        // draws nothing.
        const int columns = 4;
        int cellWidth = 0, cellHeight = 0;
        for (const auto& [name, image] : panels) {
            cellWidth = std::max(cellWidth, image.width());
            cellHeight = std::max(cellHeight, image.height());
        }
        // Rounds up: 29 panels in 4 columns need (29 + 3) / 4 = 8 rows.
        const int rows = int(panels.size() + columns - 1) / columns;
        // Each cell is the largest panel plus 8 pixels, so there is a 4-pixel margin on each side.
        // Panel 5 lands in column 1, row 1.
        QImage sheet((cellWidth + 8) * columns, (cellHeight + 8) * rows, QImage::Format_RGB32);
        sheet.fill(QColor(0x40, 0x10, 0x40));
        {
            QPainter painter(&sheet);
            for (std::size_t i = 0; i < panels.size(); ++i)
                painter.drawImage(int(i % columns) * (cellWidth + 8) + 4, int(i / columns) * (cellHeight + 8) + 4,
                                  panels[i].second);
        }
        Save(sheet, base + "-panels.png");
    }

    // Deck time as its digit view shows it; -1 when the element is missing or is not a digit view.
    double SecondsShown(const char* id)
    {
        auto* element = viewer.Root() ? viewer.Root()->FindById(id) : nullptr;
        auto* digits = element ? qobject_cast<skin::TDigitView*>(element->Control()) : nullptr;
        return digits ? digits->Number() : -1;
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 means bad usage, while 1 means failed checks.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    skin::SelectWindowPlatform();
    QApplication app(argc, argv);
    test::TTestFolders folders;
    library::RegisterLibraryViews();
    const QString output = QString::fromLocal8Bit(argv[1]);
    const QString skinFolder = QString::fromStdString((test::BuildTree() / "Skins" / "Velkor").string());
    int failures = 0;
    {
        platform::sound::TClockedOptions options;
        // The null backend lets the decks play without any sound hardware.
        auto system = std::make_shared<platform::sound::TSoundSystem>(platform::sound::MakeNullBackend(options));
        platform::sound::TSoundSystem::SetDefault(system);
        engine::SetAppSoundDevices(nullptr);

        skin::TSkinViewer viewer;
        test::TAppObjects objects;
        objects.Register(viewer);
        TShooter shooter{viewer, objects, output};

        // The welcome songs in the playlists (which load them into the idle decks) and in the
        // library's grid.
        const std::string audio = (test::BuildTree() / "Audio").string();
        // An empty answer means the skin loaded; anything else is the loader's message.
        if (viewer.SetSkinFolder(skinFolder, 768) != "") shooter.Fail("the skin did not load");
        objects.SetChosenFiles({audio + "/Welcome1.wma", audio + "/Welcome2.wma"});
        objects.Media().AddFiles();
        // Waits up to 200 × 50 ms = 10 s for the library to finish adding, then 200 ms more.
        for (int i = 0; i < 200 && objects.Media().Busy(); ++i) Wait(objects, 50);
        Wait(objects, 200);
        for (int n : {1, 2}) {
            objects.PlayList(n).AddFiles({audio + "/Welcome" + std::to_string(n) + ".wma"});
            (n == 1 ? objects.Player1() : objects.Player2()).Deck().AwaitTempo();
        }

        struct TSize
        {
            int height;
            QString name;
            QSize screen;
        };
        // The height selects the skin size, and the screen sets the composite's size.
        const TSize sizes[] = {{768, "1024x768", {1024, 768}}, {600, "800x600", {800, 600}}};
        double before = -1;
        // Rest comes first. Entering play records deck 1's seconds and starts both decks, which
        // then keep playing through all six shots of that state.
        for (const QString state : {"rest", "play"}) {
            if (state == "play") {
                before = shooter.SecondsShown("Player1.ViewSeconds");
                objects.Player1().Deck().PressPlay();
                objects.Player2().Deck().PressPlay();
            }
            for (const TSize& size : sizes)
                for (const char* language : {"English", "French", "Spanish"}) {
                    skin::SwitchLanguage(language);
                    // Reloading for each size and language rebuilds every element in the chosen
                    // language.
                    const std::string message = viewer.SetSkinFolder(skinFolder, size.height);
                    if (!message.empty()) {
                        shooter.Fail(QString("%1 %2: %3").arg(size.name, language, QString::fromStdString(message)));
                        continue;
                    }
                    // Playing decks get longer, so their displays advance between shots.
                    Wait(objects, state == "play" ? 700 : 300);
                    shooter.Shoot(size.name, language, state, size.screen);
                }
        }
        const double after = shooter.SecondsShown("Player1.ViewSeconds");
        // Six play shots wait at least 6 × 700 ms = 4.2 s, so a change under half a second means
        // deck 1 did not advance. A missing display reads -1 both times and also fails.
        if (std::abs(after - before) < 0.5) shooter.Fail("the time display of deck 1 did not move while playing");
        failures = shooter.failures;
        std::printf("Velkor screenshots in %s (deck 1's seconds display went from %.0f to %.0f while playing)\n",
                    qPrintable(output), before, after);
    }
    // Runs after the application objects are gone, so that nothing still uses the sound system it
    // releases.
    skin::SwitchLanguage("English");
    engine::SetAppSoundDevices(nullptr);
    platform::sound::TSoundSystem::SetDefault(nullptr);
    return failures == 0 ? 0 : 1;
}
