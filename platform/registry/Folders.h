#pragma once
// Where Tornel's files live. The installation folder holds read-only content and the machine
// store; everything Tornel writes goes to the user's folders. All folder texts end with '/'.

#include <filesystem>
#include <string>

namespace tornel::platform {

// The parent of the folder holding the running program (build/ for build/bin/tornel).
// TORNEL_INSTALL_DIR overrides it.
std::string InstallFolder();

// $XDG_CONFIG_HOME/Tornel/ (default ~/.config/Tornel/): the user store, the machine overlay.
std::string UserConfigFolder();
// $XDG_DATA_HOME/Tornel/ (default ~/.local/share/Tornel/): the database, recordings.
std::string UserDataFolder();
// $XDG_CACHE_HOME/Tornel/ (default ~/.cache/Tornel/), else the temporary folder: cache files.
std::string UserCacheFolder();
// $TMPDIR or /tmp/.
std::string TempFolder();

// Converts a path written with '\' separators (skins, playlists, old settings) to '/'.
std::string NormalizeSeparators(std::string path);

// Creates the folder and its parents; false when it cannot.
bool EnsureFolder(const std::filesystem::path& folder);

} // namespace tornel::platform
