/*
 * Keeps the installed interface in one file-level pointer; without one, AskUser returns -1 and
 * TellUser shows nothing.
 */
#include "library/LibraryUI.h"

namespace tornel::library {

namespace {
ILibraryUI* g_ui = nullptr;
}

void SetLibraryUI(ILibraryUI* ui)
{
    g_ui = ui;
}

ILibraryUI* LibraryUI()
{
    return g_ui;
}

std::int32_t AskUser(const std::string& text, const std::vector<skin::TStringId>& buttons)
{
    return g_ui ? g_ui->Ask(text, buttons) : -1;
}

void TellUser(const std::string& text)
{
    AskUser(text, {skin::stridOK});
}

} // namespace tornel::library
