// Fuzzes the skin loader and the skin viewer: any Skin.xml text, next to the test skin's images,
// must load or be refused without crashing, hanging or growing without bound. The skin is
// installed through a skin viewer holding objects that bind every kind of binding under many
// names ("Probe.Value", "Deck.Play"...), so elements, views, hooks and racks are linked, refreshed
// and driven; then the skin is released with its windows.

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/Bindings.h"
#include "skin/BoundElement.h"
#include "skin/SkinViewer.h"
#include "skin/XMLSkin.h"
#include "tests/skin/ProbeObject.h"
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
    tornel::skin::TSkinViewer* viewer = nullptr;
    tornel::com::TComPtr<tornel::test::TProbeObject> probe;
};

using namespace tornel::foundation;

// Binds a name with closures of one kind; an element lacking the interface refuses it.
void BindEverything(tornel::test::TProbeObject& probe)
{
    static double value = 0.5;
    static std::string text = "text";
    auto& b = probe.binders;
    b["Command"] = [](IUnknown* e) { BindCommand(e, [] {}); };
    b["Switch"] = [](IUnknown* e) { BindSwitch(e, [] { return value > 0.25; }); };
    b["Index"] = [](IUnknown* e) {
        BindIndex(
            e, [] { return std::int32_t(value * 7); }, [](std::int32_t& v) { v %= 3; });
    };
    b["IndexParam"] = [](IUnknown* e) {
        BindIndexParam(e, [](const std::string& p) { return std::int32_t(p.size()); });
    };
    b["Toggle"] = [](IUnknown* e) {
        BindToggle(
            e, [] { return value > 0.5; }, [](bool) {});
    };
    b["ParamCommand"] = [](IUnknown* e) { BindParamCommand(e, [](const std::string&) {}); };
    b["Alt"] = [](IUnknown* e) { BindAltCommand(e, [](const std::string&, std::int32_t) {}); };
    b["Press"] = [](IUnknown* e) {
        BindPress(
            e, [] {}, [] {});
    };
    b["Value"] = [](IUnknown* e) {
        BindValue(
            e, [] { return value * 1e6; }, [](double& v) { value = v; });
    };
    b["Range"] = [](IUnknown* e) {
        BindRange(
            e, -1e9, 1e9, [] { return value; }, [](double&) {});
    };
    b["Text"] = [](IUnknown* e) {
        BindText(
            e, [](std::string& t) { t = text; }, [](const std::string& t) { text = t.substr(0, 64); });
    };
    b["ParamText"] = [](IUnknown* e) {
        BindParamText(e, [](const std::string& p, std::string& t) { t = p; });
    };
    b["DataSource"] = [](IUnknown* e) {
        BindDataSource(e, [](tornel::com::TComPtr<IUnknown>& s) { s = nullptr; });
    };
    b["List"] = [](IUnknown* e) {
        BindList(
            e, [] { return std::int32_t(value * 40) % 50; },
            [](std::int32_t row, std::string& c) { c = std::to_string(row); },
            [](std::int32_t row) { return row == 2; }, [](std::int32_t, bool) {});
        BindListImage(e, [](std::int32_t row) { return row - 1; });
        BindListKey(e, [](std::uint16_t& key, std::uint32_t) { key = 0; });
    };
    b["Paint"] = [](IUnknown* e) {
        BindPaint(e, [](const TRect& r, ICanvas& c) {
            c.FillRect(r, kColorRed);
            c.Line(r.left, r.top, r.right, r.bottom, kColorBlue);
        });
    };
    b["Guard"] = [](IUnknown* e) { BindWheelGuard(e, [](double& v) { v = 0; }); };
    b["Waveform"] = [](IUnknown* e) {
        BindWaveform(
            e,
            [](TEKGArray& l, TEKGArray& r) {
                l.assign(l.size() + 1, -70000);
                r.assign(16, 1 << 30);
            },
            [](std::int32_t) {});
    };
    b["Visible"] = [](IUnknown* e) { BindVisible(e, [] { return value < 0.9; }); };
}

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
        f->viewer = new tornel::skin::TSkinViewer;
        f->probe = NewObject<tornel::test::TProbeObject>();
        BindEverything(*f->probe);
        f->probe->children["Sub"] =
            tornel::com::TComPtr<ISkinObject>(static_cast<ISkinObject*>(f->probe.Get()));
        for (const char* name : {"Probe", "Deck", "Player1", "Media"})
            f->viewer->RegisterObject(name, f->probe.Get());
        return f;
    }();
    return *fixture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TFuzzSkin& fixture = Fixture();
    tornel::skin::TSkinViewer& viewer = *fixture.viewer;
    try {
        viewer.SetSkin(std::make_unique<tornel::skin::TXMLTextSkin>(
            QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), fixture.folder.path()));
        if (!viewer.Root()) std::abort();
        // Every bound name changes once: every element refreshes with the fuzzed controls.
        for (const auto& [name, binder] : fixture.probe->binders)
            fixture.probe->Changed(name);
        // A registry change relinks the whole tree.
        viewer.UnregisterObject("Media");
        viewer.RegisterObject("Media", fixture.probe.Get());
        // Draw what loaded (windows of a sane size), so the controls paint with the fuzzed values.
        for (int i = 0; i < viewer.Root()->ViewCount(); ++i) {
            QWidget* view = viewer.Root()->GetView(i)->Control();
            if (view && view->width() <= kMaxDrawn && view->height() <= kMaxDrawn) (void)view->grab();
        }
        QApplication::processEvents();
    } catch (const std::exception&) {
        // Refused: the message goes to the user as "Couldn't load the xml skin."
    }
    viewer.SetSkin(nullptr);
    return 0;
}
