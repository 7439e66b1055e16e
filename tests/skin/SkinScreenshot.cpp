// Loads the test skin on a real X display (run it under xvfb-run), feeds its displays a little
// data and writes a screenshot of the view as PNG to the path given, so a person can look at it.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "skin/EKGView.h"
#include "skin/SkinLoader.h"
#include "tests/skin/TestSkin.h"

using namespace tornel::skin;

// The system libraries under Qt's X11 platform (fonts, D-Bus, X connection) keep allocations
// for the life of the process; under the leak sanitizer (debug builds) they are not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\nleak:libdbus-1\nleak:libxcb\nleak:libX11\nleak:libglib\n";
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s output.png\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) return 1;
    tornel::test::WriteTestSkin(folder.path());
    TLoadedSkin skin;
    const std::string message = LoadSkinFolder(folder.path(), skin, 768);
    if (!message.empty()) {
        std::fprintf(stderr, "the test skin did not load: %s\n", message.c_str());
        return 1;
    }
    QWidget* view = skin.theme->GetView(0)->Control();
    if (auto* ekg = qobject_cast<TEKGView*>(skin.theme->FindById("Ekg")->Control())) {
        for (int i = 0; i < ekg->DisplayWidth(); ++i) {
            const int upper = int(12000 + 10000 * std::sin(i / 6.0));
            const int lower = int(12000 + 10000 * std::cos(i / 9.0));
            ekg->LeftData().push_back(i % 24 == 0 ? -upper : upper);
            ekg->RightData().push_back((lower << 16) | (upper / 2));
        }
    }
    view->show();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents, 20);

    QImage shot;
    if (QScreen* screen = view->screen()) shot = screen->grabWindow(view->winId()).toImage();
    if (shot.isNull() || shot.size() != view->size()) shot = view->grab().toImage();
    QDir().mkpath(QFileInfo(output).absolutePath());
    if (!shot.save(output, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("Screenshot of the test skin (%dx%d, platform %s): %s\n", shot.width(), shot.height(),
                qPrintable(QGuiApplication::platformName()),
                qPrintable(QFileInfo(output).absoluteFilePath()));
    return 0;
}
