/*
 * Picks a skin folder's Skin.xml for the screen height and turns a skin's root element into a
 * TLoadedSkin holding a load context and a theme element tree. The file, text and folder loaders
 * all end in LoadSkinRoot, which creates a fresh context bound to the element manager before the
 * theme is built on it and loaded from the root. LoadSkinFolder turns any exception into a
 * language text for the user and leaves the caller's skin as it was when loading fails.
 */
#include "skin/SkinLoader.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include "skin/ElementManager.h"
#include "strings/LanguageText.h"
#include "skin/SkinError.h"
#include "skin/SkinPath.h"
#include "skin/XMLSkin.h"

namespace tornel::skin {

namespace {

// Screens up to 600 pixels high try the 800x600 skin first, so a 768-high screen prefers 1024x768.
constexpr int kSmallScreenHeight = 600;

QString SkinFileIn(const QString& folder, const char* resolution)
{
    return ResolveSkinPath(folder, QString::fromLatin1(resolution) + QStringLiteral("/Skin.xml"));
}

int PrimaryScreenHeight()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the height is taken as 768, which prefers the large skin.
    return screen ? screen->geometry().height() : 768;
}

} // namespace

QString ChooseSkinFile(const QString& folder, int screenHeight)
{
    const QString small = SkinFileIn(folder, "800x600");
    const QString large = SkinFileIn(folder, "1024x768");
    // Each size falls back to the other when its file is missing; when both are missing the result
    // is empty.
    if (screenHeight > kSmallScreenHeight) return large.isEmpty() ? small : large;
    return small.isEmpty() ? large : small;
}

TLoadedSkin LoadSkinRoot(const ISkinAttributes* root)
{
    if (!root) throw ESkinError("The skin file has no root element");
    TLoadedSkin skin;
    skin.context = std::make_unique<TLoadContext>();
    skin.context->manager = &ElementManager();
    skin.theme = std::make_unique<TThemeElement>(*skin.context);
    skin.theme->Load(*root);
    return skin;
}

TLoadedSkin LoadSkinFile(const QString& path)
{
    TXMLSkin file(path);
    file.Open();
    return LoadSkinRoot(file.GetRoot().get());
}

TLoadedSkin LoadSkinText(const QByteArray& text, const QString& folder)
{
    const auto tree = ParseSkinXml(text);
    const TXMLAttributes root(tree.get(), folder);
    return LoadSkinRoot(&root);
}

std::string LoadSkinFolder(const QString& folder, TLoadedSkin& skin, int screenHeight)
{
    const QString path = ChooseSkinFile(folder, screenHeight < 0 ? PrimaryScreenHeight() : screenHeight);
    if (path.isEmpty()) return LanguageText(stridBadSkinFolder);
    try {
        TLoadedSkin loaded = LoadSkinFile(path);
        // The old tree goes only once the new one stands, and before the context it loaded with.
        skin.theme.reset();
        skin = std::move(loaded);
        return {};
    } catch (const std::exception& error) {
        qWarning("Skin %s: %s", qPrintable(path), error.what());
        return FormatLanguageText(stridBadSkinFileBecause, {path.toStdString(), std::string(error.what())});
    }
}

} // namespace tornel::skin
