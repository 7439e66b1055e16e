/*
 * Walks folder trees for files that match masks, and finds the folders where music is likely to
 * live. EnumFolder and EnumFolders share m_depth and m_continue: only the outermost call resets
 * m_continue, so a stop answered by a callback also ends nested walks and later roots. m_skipped
 * counts unreadable folders across all walks of the object. Walk lists a folder once with lstat,
 * reports matching regular files mask by mask, and then recurses into subfolders that are neither
 * hidden nor excluded. MusicFolders combines the XDG music folder with media mount points read
 * from the mounts file, and removes the program's own folders.
 */
#include "library/FileEnum.h"

#include <fnmatch.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "library/UnicodeFold.h"

namespace tornel::library {

namespace fs = std::filesystem;

namespace {

// File systems that hold no files of a user: the kernel's views of itself and its devices.
bool IsPseudoFileSystem(const std::string& folder)
{
    // A folder that statfs cannot inspect is treated as ordinary, and the listing attempt decides
    // what happens.
    struct statfs info{};
    if (statfs(folder.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case SECURITYFS_MAGIC:
    case TRACEFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
    case 0x19800202: // mqueue
    case HUGETLBFS_MAGIC:
    case 0x42494e4d: // binfmt_misc
    case AUTOFS_SUPER_MAGIC:
    case 0x74736e6d: // nsfs
        return true;
    default:
        return false;
    }
}

std::string WithoutTrailingDelimiter(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool SameFolder(const std::string& a, const std::string& b)
{
    // Folded comparison, so excluded folders match regardless of letter case.
    return CompareFolded(WithoutTrailingDelimiter(a), WithoutTrailingDelimiter(b)) == 0;
}

} // namespace

bool TFileEnum::MatchesMask(const std::string& name, const std::string& mask)
{
    // Shortcut for the catch-all masks; through fnmatch, "*.*" would require a dot in the name.
    if (mask == "*" || mask == "*.*") return true;
    // Letters of every script: both sides folded, then matched as they stand.
    return fnmatch(FoldText(mask).c_str(), FoldText(name).c_str(), FNM_NOESCAPE) == 0;
}

std::vector<std::string> TFileEnum::SplitList(const std::string& list)
{
    std::vector<std::string> parts;
    std::stringstream stream(list);
    for (std::string part; std::getline(stream, part, ';');) {
        // Blanks are spaces and tabs only: " *.mp3 ; ;*.wav" gives "*.mp3" and "*.wav", and the
        // blank part is dropped.
        const auto a = part.find_first_not_of(" \t");
        if (a == std::string::npos) continue;
        const auto b = part.find_last_not_of(" \t");
        parts.push_back(part.substr(a, b - a + 1));
    }
    return parts;
}

void TFileEnum::EnumFolders(const std::vector<std::string>& roots, const std::vector<std::string>& masks,
                            const TFolderCallback& onFolder, const TFileCallback& onFile, bool recursive,
                            const std::vector<std::string>& excluded)
{
    // Only the outermost call resets the stop flag, so a nested call keeps a stop that is already
    // pending.
    if (m_depth == 0) m_continue = true;
    ++m_depth;
    for (const auto& root : roots) {
        if (!m_continue) break;
        EnumFolder(root, masks, onFolder, onFile, recursive, excluded);
    }
    --m_depth;
}

void TFileEnum::EnumFolder(const std::string& folder, const std::vector<std::string>& masks,
                           const TFolderCallback& onFolder, const TFileCallback& onFile, bool recursive,
                           const std::vector<std::string>& excluded)
{
    if (m_depth == 0) m_continue = true;
    ++m_depth;
    // The depth is restored before a callback's exception leaves, so the next walk still starts at
    // depth zero and resets m_continue.
    try {
        Walk(WithoutTrailingDelimiter(folder), masks, onFolder, onFile, recursive, excluded);
    } catch (...) {
        --m_depth;
        throw;
    }
    --m_depth;
}

void TFileEnum::Walk(const std::string& folder, const std::vector<std::string>& masks,
                     const TFolderCallback& onFolder, const TFileCallback& onFile, bool recursive,
                     const std::vector<std::string>& excluded)
{
    // Without an onFolder callback, the previous continue answer stands.
    if (onFolder) m_continue = onFolder(folder);
    if (!m_continue) return;
    // The folder callback still runs for a pseudo file system, but nothing in it is listed.
    if (IsPseudoFileSystem(folder)) return;

    // One listing, read whole before anything is entered.
    struct TEntry
    {
        std::string name;
        bool directory;
        struct stat info;
    };
    std::vector<TEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, fs::directory_options::none, ec);
    // An unreadable folder is counted once and skipped without stopping the walk.
    if (ec) {
        ++m_skipped;
        return;
    }
    // An error while iterating keeps the entries read so far, and the folder is counted as skipped
    // below.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string path = it->path().string();
        struct stat info{};
        // lstat, not stat, so a link is seen as itself; an entry that vanishes between the listing
        // and lstat is dropped.
        if (lstat(path.c_str(), &info) != 0) continue;
        if (S_ISLNK(info.st_mode)) continue; // no link is followed
        // Sockets, devices and pipes are left out.
        if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) continue;
        entries.push_back({it->path().filename().string(), S_ISDIR(info.st_mode), info});
    }
    if (ec) ++m_skipped;
    // Names sort byte by byte, which gives files and subfolders a fixed order.
    std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.name < b.name; });

    // Avoids "//name" when the walk is at the root folder.
    const std::string prefix = folder == "/" ? folder : folder + "/";
    // Masks form the outer loop, so files come grouped by mask: with "*.mp3" then "*.wav", every
    // MP3 of the folder comes before any WAV, and a file that matches both masks is reported
    // twice.
    for (const auto& mask : masks) {
        for (const auto& entry : entries) {
            if (!m_continue) return;
            if (entry.directory || !MatchesMask(entry.name, mask)) continue;
            TFoundFile file;
            file.name = entry.name;
            file.size = static_cast<std::uint64_t>(entry.info.st_size);
            file.writeTime = static_cast<std::int64_t>(entry.info.st_mtime);
            file.hidden = entry.name.starts_with('.');
            if (onFile) m_continue = onFile(folder, file);
        }
    }
    if (!recursive || !m_continue) return;
    // Hidden folders are never entered, even with recursive; excluded folders are matched on their
    // full path.
    std::vector<std::string> kept;
    for (const auto& entry : entries) {
        if (!entry.directory || entry.name.starts_with('.')) continue;
        const std::string path = prefix + entry.name;
        if (std::any_of(excluded.begin(), excluded.end(), [&](const std::string& e) { return SameFolder(e, path); }))
            continue;
        kept.push_back(path);
    }
    for (const auto& path : kept) {
        if (!m_continue) return;
        Walk(path, masks, onFolder, onFile, recursive, excluded);
    }
}

namespace {

// A mount point as /proc/self/mounts writes it: spaces and other characters as octal escapes.
std::string DecodeMountPoint(const std::string& point)
{
    std::string decoded;
    for (std::size_t i = 0; i < point.size(); ++i) {
        // An escape needs a backslash, a digit, and three characters after the backslash: "\040"
        // becomes a space, and the three digits are skipped.
        if (point[i] == '\\' && i + 3 < point.size() && std::isdigit(static_cast<unsigned char>(point[i + 1]))) {
            decoded += static_cast<char>(std::stoi(point.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            decoded += point[i];
        }
    }
    return decoded;
}

// The music folder named in the user's folder list ($XDG_CONFIG_HOME/user-dirs.dirs:
// XDG_MUSIC_DIR="$HOME/Music"), empty when it names none.
std::string NamedMusicFolder(const std::string& home, const std::string& configHome)
{
    std::ifstream dirs(configHome + "/user-dirs.dirs");
    for (std::string line; std::getline(dirs, line);) {
        // Only the first XDG_MUSIC_DIR line counts; 14 is the length of that prefix.
        if (!line.starts_with("XDG_MUSIC_DIR=")) continue;
        std::string value = line.substr(14);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // Only a leading $HOME is expanded: "$HOME/Music" with home "/home/a" gives
        // "/home/a/Music". Other variables leave a value without a leading "/", and that value is
        // rejected below.
        if (value.starts_with("$HOME")) value = home + value.substr(5);
        // The list names the home folder itself when the user has no music folder.
        if (value.empty() || !value.starts_with("/") || WithoutTrailingDelimiter(value) == WithoutTrailingDelimiter(home))
            return {};
        return value;
    }
    return {};
}

} // namespace

std::vector<std::string> TFileEnum::MusicFolders(const TMusicPlaces& places)
{
    std::vector<std::string> folders;
    std::error_code error;
    auto add = [&](const std::string& folder) {
        const std::string clean = WithoutTrailingDelimiter(folder);
        // Missing paths and paths that are not folders are dropped; the error_code overload keeps
        // is_directory from throwing.
        if (clean.empty() || !std::filesystem::is_directory(clean, error)) return;
        // Duplicates are compared byte for byte after trailing slashes are trimmed.
        if (std::find(folders.begin(), folders.end(), clean) == folders.end()) folders.push_back(clean);
    };
    if (!places.home.empty()) {
        const std::string named = NamedMusicFolder(places.home, places.configHome);
        // Without a named folder, ~/Music is tried, and add drops it if it does not exist.
        add(named.empty() ? places.home + "/Music" : named);
    }
    // Mounted media: the disks and sticks mounted where the desktop mounts them.
    std::ifstream mounts(places.mounts);
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream words(line);
        std::string device, point, type;
        words >> device >> point >> type;
        // Only mounts whose source is a /dev/ device are considered.
        if (!device.starts_with("/dev/")) continue;
        const std::string decoded = DecodeMountPoint(point);
        // The media roots end with "/", so "/media/usb" qualifies but "/media" itself does not.
        for (const std::string& media : places.mediaRoots)
            if (decoded.starts_with(media)) add(decoded);
    }
    // Never the program's own folders, nor anything inside them.
    std::erase_if(folders, [&](const std::string& folder) {
        return std::any_of(places.own.begin(), places.own.end(), [&](const std::string& own) {
            const std::string o = WithoutTrailingDelimiter(own);
            // Matching on o + "/" keeps "/data/musicbox" when the program's folder is
            // "/data/music".
            return !o.empty() && (folder == o || folder.starts_with(o + "/"));
        });
    });
    return folders;
}

} // namespace tornel::library
