#pragma once
// Why a song or a playlist could not be opened, as the user reads it in the current language.

#include <cstdint>
#include <string>

#include "streams/SongFile.h"

namespace tornel::skin {

// "Could not open file NAME: <reason>"; position is the damaged byte, -1 when unknown.
std::string SongProblemText(streams::TSongProblem problem, const std::string& name, std::int64_t position = -1);

// Why a playlist file could not be read.
enum class TPlaylistProblem
{
    None,
    NotFound,     // nothing by that name
    Folder,       // a folder
    NotAFile,     // a pipe, socket or device: never read, it could wait for ever
    NoPermission, // the user may not read it
    Empty,        // zero bytes
    TooLarge,     // far larger than any list of songs
    NotText,      // a picture, an archive, a song or other binary data
    NotM3U,       // text without the "#EXTM3U" first line, or no entry line after it
    ReadError     // the system could not read it
};

std::string PlaylistProblemText(TPlaylistProblem problem, const std::string& name);

} // namespace tornel::skin
