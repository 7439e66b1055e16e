// Tornel's entry: the window program. Floating-point exceptions stay masked (the default on this
// platform: a division by zero gives an infinity), Qt's X11 platform is chosen for docking, and
// the application object runs the program.

#include "app/TornelApplication.h"
#include "skin/HookManager.h"

int main(int argc, char** argv)
{
    tornel::skin::SelectWindowPlatform();
    tornel::app::TTornelApplication application(argc, argv);
    return application.Exec();
}
