#pragma once
// The help page: index.html in the Help folder of the installation, shown in the desktop's
// browser. The application hands OpenHelpPage to the two-deck object's "Help" command.
// GUI thread.

#include <QUrl>
#include <functional>

namespace tornel::skin {

// The page's address (a file URL; the file may be missing).
QUrl HelpPageUrl();

// Shows the page; false when the file is missing or nothing could show it.
bool OpenHelpPage();

// Shows any address through the opener below; false when nothing could show it.
bool OpenUrl(const QUrl& url);

// What shows a URL: the desktop's browser by default. Tests put their own in place; an empty
// function restores the default.
using TUrlOpener = std::function<bool(const QUrl& url)>;
void SetUrlOpener(TUrlOpener opener);

} // namespace tornel::skin
