/*
 * Works out why a song path cannot be played, in terms a user can act on. CheckSongPath asks the
 * file system through stat and access, and SniffContent matches the first bytes against known file
 * signatures. DiagnoseSongFile runs the path check first and opens the file only once it passes,
 * then sniffs what it reads. DamagePosition pulls a byte offset out of a decoder's failure text.
 * The functions keep no state; the sniff window sizes both SniffContent's input and
 * DiagnoseSongFile's read buffer.
 */
#include "streams/SongFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace tornel::streams {

namespace {

constexpr std::size_t kSniffBytes = 4096;

// The size check comes first, so a window too short for the signature answers false instead of
// reading past its end: ("WEBP", 8) needs at least 12 bytes.
bool StartsWith(std::span<const std::uint8_t> b, std::string_view magic, std::size_t at = 0)
{
    return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

bool IsUrl(const std::string& path) { return path.find("://") != std::string::npos; }

// Printable text in ASCII or UTF-8 (or UTF-16 with its byte-order mark), no control bytes but
// white space. A cut-off UTF-8 sequence at the very end still counts.
bool LooksLikeText(std::span<const std::uint8_t> b)
{
    // UTF-16 text is full of zero bytes that the byte test below would reject, so a UTF-16
    // byte-order mark is accepted on sight.
    if (StartsWith(b, "\xFF\xFE") || StartsWith(b, "\xFE\xFF")) return true;
    std::size_t i = StartsWith(b, "\xEF\xBB\xBF") ? 3 : 0;
    while (i < b.size()) {
        const std::uint8_t c = b[i];
        if (c < 0x80) {
            // Any control byte except tab, newline, carriage return and form feed marks the data
            // as binary, and so does DEL.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f') return false;
            if (c == 0x7F) return false;
            ++i;
            continue;
        }
        // The lead byte's high bits give the number of continuation bytes (110xxxxx one, 1110xxxx
        // two, 11110xxx three). A stray continuation byte gives 0 and fails, and 0xC0 and 0xC1
        // fail because they only start overlong forms. Example: 0xC3 0xA9 gives more = 1, the next
        // byte starts with 10, and i advances by 2.
        std::size_t more = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        if (more == 0 || c == 0xC0 || c == 0xC1) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if (i + k >= b.size()) return true; // cut off by the sniff window
            if ((b[i + k] & 0xC0) != 0x80) return false;
        }
        i += more + 1;
    }
    return true;
}

} // namespace

// stat follows symbolic links, so a loop of links shows up as ELOOP, and a link to a folder counts
// as Folder.
TSongProblem CheckSongPath(const std::string& path)
{
    if (path.empty()) return TSongProblem::NotFound;
    if (IsUrl(path)) return TSongProblem::None;
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == EACCES) return TSongProblem::NoPermission;
        if (errno == ELOOP) return TSongProblem::LinkLoop;
        return TSongProblem::NotFound;
    }
    if (S_ISDIR(st.st_mode)) return TSongProblem::Folder;
    if (!S_ISREG(st.st_mode)) return TSongProblem::NotAFile;
    // Readability is checked only after the type checks, so a folder is reported as Folder and not
    // as unreadable.
    if (::access(path.c_str(), R_OK) != 0) return TSongProblem::NoPermission;
    if (st.st_size == 0) return TSongProblem::Empty;
    return TSongProblem::None;
}

TSongProblem SniffContent(std::span<const std::uint8_t> b)
{
    if (b.empty()) return TSongProblem::Empty;
    // Longer input is cut to the same window that DiagnoseSongFile reads, so the text test judges
    // the same bytes either way.
    if (b.size() > kSniffBytes) b = b.first(kSniffBytes);
    // Pictures first: some share a container with audio (RIFF, MP4).
    if (StartsWith(b, "\x89PNG") || StartsWith(b, "\xFF\xD8\xFF") || StartsWith(b, "GIF8") ||
        StartsWith(b, std::string_view("II*\0", 4)) || StartsWith(b, std::string_view("MM\0*", 4)) ||
        (StartsWith(b, "RIFF") && StartsWith(b, "WEBP", 8)) ||
        (StartsWith(b, "ftyp", 4) && (StartsWith(b, "avif", 8) || StartsWith(b, "heic", 8))) ||
        (StartsWith(b, "BM") && b.size() >= 10 && b[6] == 0 && b[7] == 0 && b[8] == 0 && b[9] == 0))
        return TSongProblem::Image;
    // WEBP in RIFF and AVIF or HEIC in ftyp were already taken as images above, so these broader
    // container matches only see what is left.
    if (StartsWith(b, "RIFF") || StartsWith(b, "RF64") || StartsWith(b, "ID3") || StartsWith(b, "OggS") ||
        StartsWith(b, "fLaC") || StartsWith(b, "ftyp", 4) || StartsWith(b, "FORM") || StartsWith(b, "MThd") ||
        StartsWith(b, "\x1A\x45\xDF\xA3") || StartsWith(b, "wvpk") || StartsWith(b, "MAC ") ||
        StartsWith(b, ".snd") || StartsWith(b, "#!AMR") || StartsWith(b, "caff") || StartsWith(b, "MPCK") ||
        StartsWith(b, "TTA1") || StartsWith(b, "APETAGEX") ||
        StartsWith(b, "\x30\x26\xB2\x75\x8E\x66\xCF\x11") || // ASF (WMA)
        (b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0)) // MPEG audio or ADTS frame
        return TSongProblem::None;
    // The last signature sits at offset 257, so only a window of at least 262 bytes can match it.
    if (StartsWith(b, "PK\3\4") || StartsWith(b, "PK\5\6") || StartsWith(b, "\x1F\x8B") || StartsWith(b, "BZh") ||
        StartsWith(b, "\xFD" "7zXZ") || StartsWith(b, "7z\xBC\xAF\x27\x1C") || StartsWith(b, "Rar!") ||
        StartsWith(b, "\x28\xB5\x2F\xFD") || StartsWith(b, "ustar", 257))
        return TSongProblem::Archive;
    // This comes before the text test because a PDF can begin with printable text.
    if (StartsWith(b, "%PDF")) return TSongProblem::NotMedia;
    if (LooksLikeText(b)) return TSongProblem::Text;
    return TSongProblem::NotMedia;
}

TSongProblem DiagnoseSongFile(const std::string& path, const std::string& decoderText)
{
    const TSongProblem problem = CheckSongPath(path);
    if (problem != TSongProblem::None) return problem;
    // A scheme name passes CheckSongPath, but this function expects a local file.
    if (IsUrl(path)) return TSongProblem::Address;
    // Never blocks: the path was a regular file a moment ago, and O_NONBLOCK keeps a pipe put in
    // its place since from stopping us.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == EACCES ? TSongProblem::NoPermission : TSongProblem::NotFound;
    std::uint8_t head[kSniffBytes];
    ssize_t n = -1;
    struct stat st{};
    // fstat re-checks the descriptor itself, so a non-regular file swapped in after CheckSongPath
    // leaves n at -1 and answers NotAFile.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::pread(fd, head, sizeof head, 0);
    ::close(fd);
    if (n < 0) return TSongProblem::NotAFile;
    const std::span<const std::uint8_t> bytes(head, static_cast<std::size_t>(n));
    const TSongProblem kind = SniffContent(bytes);
    // A header wiped to zeros (a disk or copy fault) is a damaged song, not some other file.
    if (kind == TSongProblem::NotMedia && bytes.size() >= 16 &&
        std::all_of(bytes.begin(), bytes.begin() + 16, [](std::uint8_t b) { return b == 0; }))
        return TSongProblem::Damaged;
    // A file cut to zero bytes since the path check sniffs as Empty and returns here; only a
    // recognised container goes on to the decoder text.
    if (kind != TSongProblem::None) return kind;
    if (decoderText.find("No decoder") != std::string::npos) return TSongProblem::NoDecoder;
    return TSongProblem::Damaged;
}

// Parses the decimal digits right after the first "at byte ". For "bad frame at byte 1234 of 5000"
// it answers 1234. Text with no digits there, or a number too large for int64, makes from_chars
// fail, and the answer is -1.
std::int64_t DamagePosition(const std::string& text)
{
    constexpr std::string_view marker = "at byte ";
    const auto at = text.find(marker);
    if (at == std::string::npos) return -1;
    const char* begin = text.data() + at + marker.size();
    std::int64_t value = -1;
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    return error == std::errc() && end != begin ? value : -1;
}

} // namespace tornel::streams
