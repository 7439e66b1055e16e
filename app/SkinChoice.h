#pragma once
// Which skin Tornel opens at start: the one named by Skins\Current when it is among the skin
// folders, else the first; when that one fails, the others from the last to the first until one
// loads. The folder that loaded is written back to Skins\Current. The list is sorted by name, so
// the fallback is the same on every machine whatever order the file system lists folders in.

#include <functional>
#include <string>
#include <vector>

namespace tornel::app {

struct TSkinChoice
{
    bool loaded = false;
    std::string skin;    // the folder name that loaded
    std::string message; // why nothing loaded: "There are no available skins." or the last failure
};

// load(folderName) answers an empty text when the skin loaded, else its message. skins: the
// folder names (any order). Writes Skins\Current when a skin loaded.
TSkinChoice ChooseStartSkin(std::vector<std::string> skins, const std::string& current,
                            const std::function<std::string(const std::string& skin)>& load);

} // namespace tornel::app
