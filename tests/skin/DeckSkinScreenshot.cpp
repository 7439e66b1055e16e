// A skin bound to a real deck: deck 1 (TPlayerObject) plays a song on the WAV-file sound device
// in real time, the skin viewer links a small skin to it, the display tick runs every 50 ms, and
// two screenshots of the view are taken a second apart (run under xvfb-run). Succeeds when the
// deck's time display moved between them; writes both PNGs next to the path given.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "deck/PlayerObject.h"
#include "engine/AppSoundDevices.h"
#include "platform/sound/Backend.h"
#include "platform/sound/SoundSystem.h"
#include "skin/DigitView.h"
#include "skin/HookManager.h"
#include "skin/SkinViewer.h"
#include "skin/XMLSkin.h"
#include "tests/deck/DeckRig.h"
#include "tests/skin/TestSkin.h"
#include "tests/support/TestFolders.h"

using namespace tornel;

// LeakSanitizer suppressions for leaks reported inside the system libraries the GUI loads.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus-1\nleak:libxcb\nleak:libX11\nleak:libglib\n";
}

namespace {

// Keeps processing Qt events in slices of up to 10 ms rather than sleeping, so the tick timer and
// painting run during the wait.
void Wait(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Falls back to grabbing the widget when there is no screen, the screen grab is null, or its size
// differs from the view's.
QImage Shot(QWidget* view)
{
    QImage shot;
    if (QScreen* screen = view->screen()) shot = screen->grabWindow(view->winId()).toImage();
    if (shot.isNull() || shot.size() != view->size()) shot = view->grab().toImage();
    return shot;
}

// One view with a play button, minute, second and frame digits, a progress bar, and a label bound
// to the same seconds ID as the digits.
const char* kSkin = R"(<Theme>
  <View Name="Deck1" Left="40" Top="40" Width="240" Height="80" Color="$303030" Visible="1">
    <Button ID="Player1.Play" Left="8" Top="8" ImageName="Button" NumHorzGlyphs="4" NumVertGlyphs="4" StateLast="3"/>
    <DigitView ID="Player1.ViewMinutes" Left="40" Top="8" ImageName="Digits" Mask="##"/>
    <DigitView ID="Player1.ViewSeconds" Left="64" Top="8" ImageName="Digits" Mask="##"/>
    <DigitView ID="Player1.ViewFrames" Left="88" Top="8" ImageName="Digits" Mask="##"/>
    <PercentBar ID="Player1.ViewProgressBar" Left="8" Top="40" Width="200" Height="10" ImageName="Bar"/>
    <Label ID="Player1.ViewSeconds" Left="130" Top="8" Width="60" Height="16" Font.Color="$00FFFF"/>
  </View>
  <Images>
    <Image Name="Button" Image="Button.bmp"/>
    <Image Name="Digits" Image="Digits.bmp"/>
    <Image Name="Bar" Image="Bar.bmp"/>
  </Images>
</Theme>)";

} // namespace

int main(int argc, char** argv)
{
    // Exit code 2 on a missing output path.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output.png\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    // The window platform is chosen before QApplication is constructed.
    skin::SelectWindowPlatform();
    QApplication app(argc, argv);
    test::TTestFolders folders;
    // Stays 1 unless the time display is seen moving.
    int result = 1;
    {
        platform::sound::TClockedOptions options;
        // The sound device writes its output to a WAV file in a temporary folder at the test rate.
        options.path = (test::MakeTempFolder("sound") / "out.wav").string();
        options.rate = test::kRate;
        auto system =
            std::make_shared<platform::sound::TSoundSystem>(platform::sound::MakeWavBackend(options));
        platform::sound::TSoundSystem::SetDefault(system);
        engine::SetAppSoundDevices(nullptr);

        auto deck = foundation::NewObject<deck::TPlayerObject>(0, "Player1");
        if (!deck->Deck().OpenFile(test::WriteSong("song", test::Sine(440, 20, 0.3)))) {
            std::fprintf(stderr, "the song did not open\n");
            return 1;
        }
        deck->Deck().PressPlay();

        const QString skinFolder = QString::fromStdString(test::MakeTempFolder("skin").string());
        test::WriteTestImages(skinFolder);
        skin::TSkinViewer viewer;
        viewer.RegisterObject("Player1", deck.Get());
        viewer.SetSkin(std::make_unique<skin::TXMLTextSkin>(QByteArray(kSkin), skinFolder));
        // The first view's widget is screenshotted; the seconds digits are read by their ID.
        QWidget* view = viewer.Root()->GetView(0)->Control();
        auto* seconds =
            qobject_cast<skin::TDigitView*>(viewer.Root()->FindById("Player1.ViewSeconds")->Control());

        // The display tick.
        QTimer tick;
        // Each timeout ticks the deck by the same 50 ms as the timer's interval.
        QObject::connect(&tick, &QTimer::timeout, [&] { deck->Tick(50); });
        tick.start(50);

        // 1.2 s lets playback start and the display update before the first reading.
        Wait(1200);
        const double first = seconds->Number();
        const QImage shot1 = Shot(view);
        Wait(1000);
        const double second = seconds->Number();
        const QImage shot2 = Shot(view);
        tick.stop();

        QDir().mkpath(QFileInfo(output).absolutePath());
        // Drops the last four characters, taken as ".png": "out.png" gives out-1.png and
        // out-2.png.
        const QString base = output.left(output.size() - 4);
        shot1.save(base + "-1.png", "PNG");
        shot2.save(base + "-2.png", "PNG");
        // The display counts the time remaining by default: it moves either way.
        const bool moved = std::abs(second - first) >= 0.5 && shot1 != shot2;
        std::printf("Deck skin screenshots (platform %s): %s-1.png (%.0f s), %s-2.png (%.0f s): the time "
                    "display %s\n",
                    qPrintable(QGuiApplication::platformName()), qPrintable(base), first, qPrintable(base),
                    second, moved ? "moved" : "did NOT move");
        result = moved ? 0 : 1;

        // The skin goes before the deck is unregistered and ejected.
        viewer.SetSkin(nullptr);
        viewer.UnregisterObject("Player1");
        deck->Deck().Eject(true);
    }
    // The global sound settings are cleared after the deck and viewer are gone at the end of the
    // block.
    engine::SetAppSoundDevices(nullptr);
    platform::sound::TSoundSystem::SetDefault(nullptr);
    return result;
}
