#pragma once
// Reading and writing M3U playlist files. An extended list begins with "#EXTM3U" and more lines
// follow; a plain list is only names of songs, one a line (a line of other text makes it no
// list). "file://" entries are the files they name; other addresses ("http://...") are kept as
// they are; lines may end in CR/LF, LF or CR, a UTF-8 byte-order mark is
// skipped, and a list that is not valid UTF-8 is read as Windows-1252 (what single-byte players
// write). Entries are taken relative to the list's folder; "\" separators become "/". Written
// lists are UTF-8 with CR/LF line ends. No file access here: bytes in, bytes out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tornel::library {

// The file names of a list's entries, in order; none when the bytes are not an M3U list.
std::optional<std::vector<std::string>> ParseM3U(std::string_view bytes, const std::string& listFolder);

struct TM3UEntry
{
    std::int64_t lengthSeconds = 0;
    std::string artist;
    std::string title;
    std::string fileName;
    bool described = false; // read with an "#EXTINF" line (length, artist and title above)
    bool guessed = false;   // written without its "#EXTINF" line: the text above is only a guess
};

// The entries with what their "#EXTINF" lines say ("<length>,<artist> - <title>"; without " - "
// the text is the title); none when the bytes are not an M3U list.
std::optional<std::vector<TM3UEntry>> ParseM3UEntries(std::string_view bytes, const std::string& listFolder);

// "#EXTM3U", then per entry "#EXTINF:<length>,<artist> - <title>" (line breaks inside the text
// become blanks) and the file name. An entry whose file name holds a line break cannot be
// written as a line and is left out.
std::string WriteM3U(const std::vector<TM3UEntry>& entries);

} // namespace tornel::library
