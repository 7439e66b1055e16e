// Fuzzes the skin loader: any Skin.xml text, next to the test skin's images, must load or be
// refused without crashing, hanging or growing without bound. Controls are created (offscreen)
// with every attribute the text sets, then destroyed with the element tree.

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "skin/SkinLoader.h"
#include "tests/skin/TestSkin.h"

// Qt and the font libraries keep their caches for the whole process.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6\nleak:libfontconfig\nleak:libglib\nleak:libfreetype\n";
}

namespace {

constexpr int kMaxDrawn = 512; // pixels; larger windows are loaded but not drawn

struct TFuzzSkin
{
    QTemporaryDir folder;
    QApplication* app = nullptr;
};

TFuzzSkin& Fixture()
{
    static TFuzzSkin* fixture = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_skin";
        static char* argv[] = {name, nullptr};
        // The loader reports every dropped element; thousands of runs need not print them.
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        auto* f = new TFuzzSkin;
        f->app = new QApplication(argc, argv);
        if (!f->folder.isValid()) std::abort();
        tornel::test::WriteTestImages(f->folder.path());
        return f;
    }();
    return *fixture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzSkin& fixture = Fixture();
    try {
        tornel::skin::TLoadedSkin skin = tornel::skin::LoadSkinText(
            QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), fixture.folder.path());
        if (!skin.theme) std::abort();
        // Draw what loaded (windows of a sane size), so the controls paint with the fuzzed values.
        for (int i = 0; i < skin.theme->ViewCount(); ++i) {
            QWidget* view = skin.theme->GetView(i)->Control();
            if (view && view->width() <= kMaxDrawn && view->height() <= kMaxDrawn) (void)view->grab();
        }
    } catch (const std::exception&) {
        // Refused: the message goes to the user as "Couldn't load the xml skin."
    }
    return 0;
}
