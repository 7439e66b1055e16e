#pragma once
// Finding media files in folders: masks matched without regard to letter case, no symbolic link
// followed (a link loop cannot trap the walk), hidden folders and pseudo file systems (proc,
// sysfs, device and control file systems) not entered, excluded folders compared without regard
// to letter case. Folders that cannot be read are skipped and counted. The walk checks its
// continue answer at every folder and every file, so another thread can stop it at once.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tornel::library {

// One file found by the walk.
struct TFoundFile
{
    std::string name;        // without folder
    std::uint64_t size = 0;  // bytes
    std::int64_t writeTime = 0; // seconds since the epoch (UTC)
    bool hidden = false;     // the name begins with a dot
};

class TFileEnum
{
public:
    // Answers whether to go on.
    using TFolderCallback = std::function<bool(const std::string& folder)>;
    using TFileCallback = std::function<bool(const std::string& folder, const TFoundFile& file)>;

    // Runs the walk over one folder (and, with recursive, its subfolders: entered after the
    // folder's files, in name order).
    void EnumFolder(const std::string& folder, const std::vector<std::string>& masks, const TFolderCallback& onFolder,
                    const TFileCallback& onFile, bool recursive, const std::vector<std::string>& excluded);
    // The same for every root in order.
    void EnumFolders(const std::vector<std::string>& roots, const std::vector<std::string>& masks,
                     const TFolderCallback& onFolder, const TFileCallback& onFile, bool recursive,
                     const std::vector<std::string>& excluded);

    // Folders that could not be read during the walks so far.
    std::int32_t SkippedFolders() const { return m_skipped; }
    bool Continue() const { return m_continue; }

    // Where a DJ's songs are: the user's music folder (the one their folder list names, else
    // ~/Music) and the media mounted under /media, /mnt and /run/media; existing folders only,
    // none of the program's own. Never the system's trees.
    struct TMusicPlaces
    {
        std::string home;             // the user's home folder
        std::string configHome;       // $XDG_CONFIG_HOME, or ~/.config
        std::string mounts = "/proc/self/mounts";
        std::vector<std::string> own; // the program's folders
        std::vector<std::string> mediaRoots{"/media/", "/mnt/", "/run/media/"};
    };
    static std::vector<std::string> MusicFolders(const TMusicPlaces& places);
    // Whether a file name matches a mask ("*.mp3", "song?.wav") without regard to letter case.
    static bool MatchesMask(const std::string& name, const std::string& mask);
    // The parts of a ";"-separated list, blanks trimmed, empty parts left out.
    static std::vector<std::string> SplitList(const std::string& list);

private:
    void Walk(const std::string& folder, const std::vector<std::string>& masks, const TFolderCallback& onFolder,
              const TFileCallback& onFile, bool recursive, const std::vector<std::string>& excluded);

    bool m_continue = true;
    std::int32_t m_depth = 0;
    std::int32_t m_skipped = 0;
};

} // namespace tornel::library
