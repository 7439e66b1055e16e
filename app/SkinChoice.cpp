/*
 * Picks the start skin by trying candidates in a fixed order through the caller's load function,
 * stopping at the first that answers an empty message. Sorting first makes the order repeatable:
 * skins {"c","a","b"} with current "b" are tried b, c, a, and with an unknown current a, c, b.
 */
#include "app/SkinChoice.h"

#include <algorithm>

#include "settings/Settings.h"
#include "strings/LanguageText.h"

namespace tornel::app {

TSkinChoice ChooseStartSkin(std::vector<std::string> skins, const std::string& current,
                            const std::function<std::string(const std::string& skin)>& load)
{
    TSkinChoice choice;
    if (skins.empty()) {
        choice.message = skin::LanguageText(skin::stridNoSkinFiles);
        return choice;
    }
    std::sort(skins.begin(), skins.end());
    const auto named = std::find(skins.begin(), skins.end(), current);
    const std::string first = named != skins.end() ? *named : skins.front();
    std::vector<std::string> order{first};
    for (auto it = skins.rbegin(); it != skins.rend(); ++it)
        if (*it != first) order.push_back(*it);
    for (const std::string& name : order) {
        const std::string message = load(name);
        if (message.empty()) {
            choice.loaded = true;
            choice.skin = name;
            choice.message.clear();
            settings::SetCurrentSkin(name);
            return choice;
        }
        // Each failure overwrites the message, so when all skins fail the last one's reason is
        // returned.
        choice.message = message;
    }
    return choice;
}

} // namespace tornel::app
