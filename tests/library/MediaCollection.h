#pragma once
// A generated music collection for the scan and add tests and the scan benchmark: small media
// files of six formats, with and without tags, in nested folders, beside what a scan must not
// find or enter (other files, a symbolic-link loop, a link to a file, a hidden folder, an
// excluded folder, a folder nobody may read) and a damaged file that is found but never added.
// The base files come from ffmpeg; the copies get tags of their own through TagLib.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tornel::library::test {

struct TExpectedSong
{
    std::string title;
    std::string artist;
    std::string album; // empty for files without tags
    std::string genre;
};

struct TMediaCollection
{
    std::filesystem::path root;          // scan this
    std::filesystem::path excluded;      // pass as the excluded folder
    std::vector<std::string> masks;      // the file types of the collection
    std::vector<std::string> scannable;  // what a scan finds (sorted)
    std::map<std::string, TExpectedSong> songs; // what an add stores, by file name
    bool lockedFolder = false;           // a folder the scan cannot read exists (not as root)
};

// What the standard sqlite3 shell prints for sql on the song database, errors included.
std::string SongDatabaseShell(const std::string& sql);
// The same on the database file named.
std::string DatabaseShell(const std::string& file, const std::string& sql);

// Makes count media files (plus the traps) under folder; ffmpeg must be on the path.
TMediaCollection MakeMediaCollection(const std::filesystem::path& folder, std::int32_t count);

} // namespace tornel::library::test
