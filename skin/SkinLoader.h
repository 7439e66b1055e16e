#pragma once
// Finding and loading the skin of a skin folder: "800x600/Skin.xml" or "1024x768/Skin.xml",
// chosen by the height of the screen. GUI thread only.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "skin/ThemeElement.h"

namespace tornel::skin {

// The Skin.xml of folder to load on a screen screenHeight pixels high; empty when the folder has
// neither file.
QString ChooseSkinFile(const QString& folder, int screenHeight);

// A loaded skin: its element tree and the messages of the elements that were dropped.
struct TLoadedSkin
{
    std::unique_ptr<TLoadContext> context;
    std::unique_ptr<TThemeElement> theme;
};

// Loads the element tree of a skin's root element; raises ESkinError when the root fails.
TLoadedSkin LoadSkinRoot(const ISkinAttributes* root);
// Loads one Skin.xml into an element tree; raises ESkinError when the file or its root fails.
TLoadedSkin LoadSkinFile(const QString& path);
// The same for the text of a Skin.xml whose files lie in folder.
TLoadedSkin LoadSkinText(const QByteArray& text, const QString& folder);

// Loads the skin in folder into skin; answers an empty text on success, else the message to show
// ("The folder specified doesn't contain a valid skin", "Couldn't load the xml skin.").
// screenHeight < 0 takes the height of the primary screen.
std::string LoadSkinFolder(const QString& folder, TLoadedSkin& skin, int screenHeight = -1);

} // namespace tornel::skin
