/*
 * Turns the bytes of an M3U playlist into entries, and entries back into list text.
 * ParseM3UEntries strips a byte-order mark and reads the bytes as UTF-8, or converts them from
 * Windows-1252 when they are not valid UTF-8. It then splits them into lines and walks the lines
 * while holding one pending "#EXTINF" description, which the next name line takes over. Each name
 * goes through address detection, file-URL decoding and folder joining before it becomes an entry;
 * ParseM3U keeps only the file names. WriteM3U runs the other way and flattens line breaks so that
 * each value stays on its own line.
 */
#include "library/M3UFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace tornel::library {

namespace {

// Checks only the shape of each sequence. The lead byte gives the length: below 0x80 one byte,
// 110xxxxx two, 1110xxxx three, 11110xxx four, and anything else fails. Each following byte must
// be 10xxxxxx. For example, C3 A9 passes, but a lone E9 fails because 0xE9 >> 4 is 0xE and two
// more bytes are missing.
bool ValidUtf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Writes at most three bytes, so c must be below 0x10000; every value FromWindows1252 passes meets
// this. For example, 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string FromWindows1252(std::string_view text)
{
    // 0x80..0x9F differ from Latin-1; the rest maps to the same code point.
    static constexpr char16_t kHigh[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                           0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string out;
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Bytes 0x80..0x9F take their code point from the table by offset (0x85 reads kHigh[5]).
        // Every other byte is its own code point, so an ASCII byte stays one byte and bytes
        // 0xA0..0xFF become two.
        AppendUtf8(out, c >= 0x80 && c < 0xA0 ? kHigh[c - 0x80] : c);
    }
    return out;
}

bool IsAddress(std::string_view entry)
{
    const auto scheme = entry.find("://");
    return scheme != std::string_view::npos && scheme > 0 &&
           std::all_of(entry.begin(), entry.begin() + static_cast<std::ptrdiff_t>(scheme),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; });
}

// A line of a plain list: a network address, or a file name with an extension of a few letters
// or digits.
bool LooksLikeSongName(std::string_view entry)
{
    if (IsAddress(entry)) return true;
    // Any byte below 0x20 inside the line, tab included, rejects it.
    if (std::any_of(entry.begin(), entry.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) return false;
    const auto dot = entry.rfind('.');
    const auto slash = entry.find_last_of("/\\");
    // The last dot must come after the last separator, so "a.b/song" has no extension and fails.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return false;
    const std::string_view extension = entry.substr(dot + 1);
    // The extension must be one to five letters or digits: "song.flac" passes, while "song." and
    // "song.mp3 (live)" fail.
    return !extension.empty() && extension.size() <= 5 &&
           std::all_of(extension.begin(), extension.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// The local path of a file URL ("file:///music/a%20b.mp3", "file://localhost/..."); empty for a
// file on another host.
std::string FileUrlPath(std::string_view url)
{
    url.remove_prefix(7);
    if (url.starts_with("localhost/")) url.remove_prefix(9);
    // Anything else names a host, and the empty result makes the caller drop the entry.
    if (!url.starts_with('/')) return {};
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
        // A '%' followed by two hex digits becomes one byte ("%20" gives a blank); a '%' without
        // them is copied as it is.
        if (url[i] == '%' && i + 2 < url.size() && hex(url[i + 1]) && hex(url[i + 2])) {
            const char pair[3] = {url[i + 1], url[i + 2], 0};
            const char decoded = static_cast<char>(std::strtol(pair, nullptr, 16));
            // A decoded NUL byte cannot be part of a path, so the whole URL is refused.
            if (decoded == 0) return {};
            path += decoded;
            i += 2;
        } else {
            path += url[i];
        }
    }
    return path;
}

// Replaces each CR and LF with a blank so that a written artist or title cannot start a new list
// line.
std::string OneLine(const std::string& text)
{
    std::string out = text;
    for (auto& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

} // namespace

std::optional<std::vector<std::string>> ParseM3U(std::string_view bytes, const std::string& listFolder)
{
    // Keeps the file names only, in the same order; the descriptions are dropped.
    auto entries = ParseM3UEntries(bytes, listFolder);
    if (!entries) return std::nullopt;
    std::vector<std::string> files;
    files.reserve(entries->size());
    for (auto& entry : *entries) files.push_back(std::move(entry.fileName));
    return files;
}

namespace {

// "#EXTINF:<length>,<artist> - <title>" into entry; false when the line says nothing usable.
bool ReadExtInf(const std::string& line, TM3UEntry& entry)
{
    // The caller has checked the "#EXTINF:" prefix, which is why the length starts at offset 8.
    // For example, "#EXTINF:215,A - B" gives 215 seconds, artist "A" and title "B".
    // "#EXTINF:x,Song" has no number and leaves entry untouched, and a length of "-1" becomes 0.
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos) return false;
    const std::string length = line.substr(8, comma - 8);
    char* end = nullptr;
    const long long seconds = std::strtoll(length.c_str(), &end, 10);
    if (end == length.c_str()) return false;
    entry.lengthSeconds = std::max<long long>(0, seconds);
    const std::string text = line.substr(comma + 1);
    // Only the first " - " splits the text, so in "A - B - C" the title is "B - C". Without it,
    // the artist is empty and the whole text is the title.
    const std::size_t dash = text.find(" - ");
    entry.artist = dash == std::string::npos ? std::string() : text.substr(0, dash);
    entry.title = dash == std::string::npos ? text : text.substr(dash + 3);
    entry.described = true;
    return true;
}

} // namespace

std::optional<std::vector<TM3UEntry>> ParseM3UEntries(std::string_view bytes, const std::string& listFolder)
{
    // The mark is dropped here because it would otherwise stick to the first line and make the
    // "#EXTM3U" test fail.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const std::string text = ValidUtf8(bytes) ? std::string(bytes) : FromWindows1252(bytes);
    std::vector<std::string> lines;
    std::string line;
    // pending records text after the last line break, so a final line without one is still kept.
    // "a\r\nb" gives "a" and "b", and "a\n\nb" gives "a", "" and "b".
    bool pending = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            pending = false;
            // A CR followed by an LF counts as one break, so CR/LF lists do not gain empty lines.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
            pending = true;
        }
    }
    if (pending) lines.push_back(line);
    // Empty input is no list. A single line break is one empty line and yields an empty list.
    if (lines.empty()) return std::nullopt;
    // "#EXTM3U" opens an extended list; a plain list is its lines alone.
    const bool extended = lines.front().starts_with("#EXTM3U");
    // A header with no line after it is not taken as a list.
    if (extended && lines.size() < 2) return std::nullopt;

    std::vector<TM3UEntry> entries;
    TM3UEntry described; // what the last "#EXTINF" line said of the next entry
    const std::filesystem::path folder(listFolder);
    for (std::size_t i = extended ? 1 : 0; i < lines.size(); ++i) {
        std::string entry = lines[i];
        // Blanks around a name are not part of it (a name never ends in one in practice).
        while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.pop_back();
        std::size_t start = entry.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        entry = entry.substr(start);
        // Each "#EXTINF" replaces the pending description, and one that fails to parse leaves it
        // cleared. In a plain list these lines fall to the '#' test below and are ignored.
        if (extended && entry.starts_with("#EXTINF:")) {
            described = {};
            ReadExtInf(entry, described);
            continue;
        }
        // Other comment lines, and lines holding a NUL, are skipped without using up the pending
        // description.
        if (entry.starts_with('#') || entry.find('\0') != std::string::npos) continue;
        TM3UEntry next = described;
        // A description belongs only to the name right after it; a name without one gets a default
        // entry.
        described = {};
        // A plain list holds names of songs and nothing else: a line of other text is no list.
        if (!extended && !LooksLikeSongName(entry)) return std::nullopt;
        if (entry.starts_with("file://")) {
            entry = FileUrlPath(entry);
            // A URL naming another host is dropped together with its description.
            if (entry.empty()) continue;
        } else if (IsAddress(entry)) {
            next.fileName = entry; // a network address, as it is
            entries.push_back(std::move(next));
            continue;
        }
        // Backslashes become '/' before joining, so "sub\a.mp3" and "sub/a.mp3" give the same
        // path.
        for (auto& c : entry)
            if (c == '\\') c = '/';
        std::filesystem::path path(entry);
        // Only relative names are joined. With listFolder "/music", "../pop/a.mp3" becomes
        // "/music/../pop/a.mp3" and is then normalized to "/pop/a.mp3".
        if (path.is_relative() && !listFolder.empty()) path = folder / path;
        next.fileName = path.lexically_normal().string();
        entries.push_back(std::move(next));
    }
    return entries;
}

std::string WriteM3U(const std::vector<TM3UEntry>& entries)
{
    std::string out = "#EXTM3U\r\n";
    for (const auto& e : entries) {
        // Such entries are left out entirely, so the list may hold fewer names than there are
        // entries.
        if (e.fileName.empty() || e.fileName.find_first_of("\r\n") != std::string::npos) continue;
        // Entries marked guessed get only their name line. Every other entry gets an "#EXTINF"
        // line carrying its length as stored.
        if (!e.guessed)
            out += "#EXTINF:" + std::to_string(e.lengthSeconds) + "," + OneLine(e.artist) + " - " +
                   OneLine(e.title) + "\r\n";
        out += e.fileName + "\r\n";
    }
    return out;
}

} // namespace tornel::library
