#pragma once
// Files of cache blocks moved out of memory. Each block file is named by a decimal number and
// ".gcf" in the cache folder. The number is the owning process id × 10^9 plus a counter, and the
// file is created exclusively, so two processes (two Tornel instances, parallel tests) never
// share or overwrite a file; files whose process is gone are removed at the next start.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tornel::plugins {

class TBlockFiles
{
public:
    // folder ends with '/'; an empty folder means the user's cache folder.
    explicit TBlockFiles(std::string folder = {});

    const std::string& Folder() const { return m_folder; }

    // Writes bytes to a new block file; answers its path, or empty when the file could not be
    // created or written whole (nothing is left behind then).
    std::string Write(const std::uint8_t* data, std::size_t bytes) const;
    // Reads a block file back whole; false when it is missing, of another size or short.
    static bool Read(const std::string& path, std::uint8_t* data, std::size_t bytes);
    static void Remove(const std::string& path);

    // Removes the block files of processes that no longer run (and stray files carrying this
    // process's own id from before it started). Done once per process and folder.
    static void RemoveStale(const std::string& folder);

private:
    std::string m_folder;
};

} // namespace tornel::plugins
