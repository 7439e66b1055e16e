#include "tests/skin/SkinTestApp.h"

// The font configuration library keeps a cache that it never frees; under the leak sanitizer
// (debug builds) that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig\n";
}

namespace tornel::test {

QApplication& SkinTestApp()
{
    static int argc = 1;
    static char name[] = "test_skin";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

} // namespace tornel::test
