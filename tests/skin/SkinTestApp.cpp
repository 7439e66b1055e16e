#include "tests/skin/SkinTestApp.h"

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
