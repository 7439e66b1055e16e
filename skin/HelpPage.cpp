/*
 * Builds the help page's file URL from the settings' help folder and opens it, through the
 * installed opener when one is set and through QDesktopServices otherwise.
 */
#include "skin/HelpPage.h"

#include <QDesktopServices>
#include <QFileInfo>

#include "settings/Settings.h"

namespace tornel::skin {

namespace {
TUrlOpener g_opener;
} // namespace

QUrl HelpPageUrl()
{
    return QUrl::fromLocalFile(QFileInfo(QString::fromStdString(settings::HelpFolder() + "index.html")).absoluteFilePath());
}

bool OpenHelpPage()
{
    const QUrl url = HelpPageUrl();
    if (!QFileInfo::exists(url.toLocalFile())) return false;
    return OpenUrl(url);
}

bool OpenUrl(const QUrl& url)
{
    return g_opener ? g_opener(url) : QDesktopServices::openUrl(url);
}

void SetUrlOpener(TUrlOpener opener) { g_opener = std::move(opener); }

} // namespace tornel::skin
