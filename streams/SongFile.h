#pragma once
// Why a song file cannot be played, in terms a user can act on: what the file system says before
// anything is opened (missing, a folder, a pipe or device, unreadable, empty), and what the first
// bytes look like when no decoder took the file (text, an image, an archive, a media container
// that is damaged).

#include <cstdint>
#include <span>
#include <string>

namespace tornel::streams {

enum class TSongProblem
{
    None,
    NotFound,     // nothing by that name
    Folder,       // a folder
    NotAFile,     // a pipe, socket or device: never opened, reading it could wait for ever
    NoPermission, // the user may not read it
    Empty,        // zero bytes
    Text,         // a text file
    Image,        // a picture
    Archive,      // a compressed archive
    NotMedia,     // some other kind of file
    NoDecoder,    // a format nothing on this machine decodes
    Damaged,      // a media file whose contents are broken
    LinkLoop,     // symbolic links that lead round in a circle
    Address       // a network address where a file was expected (a playlist's entry)
};

// What the file system says about a local path. Names with a scheme ("http://...") are not
// checked and answer None.
TSongProblem CheckSongPath(const std::string& path);

// What the first bytes of a file look like: Empty, Text, Image, Archive, NotMedia, or None for a
// media container that a decoder should know (RIFF, MPEG audio, Ogg, FLAC, MP4, ASF, ...).
TSongProblem SniffContent(std::span<const std::uint8_t> head);

// The problem of a local file that no decoder would open: CheckSongPath first, then what its
// first bytes look like; a media container becomes Damaged, unless the decoder said it has no
// decoder for it (NoDecoder).
TSongProblem DiagnoseSongFile(const std::string& path, const std::string& decoderText);

// The byte offset a reader's failure text names ("... at byte 1234"); -1 when it names none.
std::int64_t DamagePosition(const std::string& decoderText);

} // namespace tornel::streams
