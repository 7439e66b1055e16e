/*
 * Works out the program's folders from the environment with fixed fallbacks; every folder returned
 * ends with a slash so a file name can be appended directly.
 */
#include "platform/registry/Folders.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

namespace tornel::platform {

namespace {

std::string WithSlash(std::string path)
{
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

std::string FromEnvironment(const char* variable, const char* fallbackBelowHome)
{
    // An XDG value counts only when absolute; otherwise HOME is used, or /tmp without it. With
    // HOME=/h and no XDG_CONFIG_HOME, the config folder is /h/.config/Tornel/.
    if (const char* value = std::getenv(variable); value && *value == '/') return WithSlash(value);
    const char* home = std::getenv("HOME");
    std::string base = home && *home ? home : "/tmp";
    return WithSlash(WithSlash(base) + fallbackBelowHome);
}

} // namespace

std::string InstallFolder()
{
    if (const char* value = std::getenv("TORNEL_INSTALL_DIR"); value && *value) return WithSlash(value);
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return WithSlash(std::filesystem::current_path(ec).string());
    // Two levels above the executable: /opt/t/bin/app gives /opt/t/.
    return WithSlash(exe.parent_path().parent_path().string());
}

std::string UserConfigFolder() { return FromEnvironment("XDG_CONFIG_HOME", ".config") + "Tornel/"; }
std::string UserDataFolder() { return FromEnvironment("XDG_DATA_HOME", ".local/share") + "Tornel/"; }

std::string UserCacheFolder()
{
    const std::string folder = FromEnvironment("XDG_CACHE_HOME", ".cache") + "Tornel/";
    // The cache folder is created here; if that fails, the temporary folder is used instead.
    return EnsureFolder(folder) ? folder : TempFolder();
}

std::string TempFolder()
{
    if (const char* value = std::getenv("TMPDIR"); value && *value) return WithSlash(value);
    return "/tmp/";
}

std::string NormalizeSeparators(std::string path)
{
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool EnsureFolder(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Success is judged by is_directory, so a folder that already existed counts as success.
    return std::filesystem::is_directory(folder, ec);
}

} // namespace tornel::platform
