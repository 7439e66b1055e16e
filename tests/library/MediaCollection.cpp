/*
 * Builds a test music library on disk and records what a scan and an add should report for it. Six
 * base files, a tagged and a plain one per format, are encoded once by ffmpeg into a "bases"
 * folder. They are then copied count times into a Genre/Artist/Album tree: tagged copies get their
 * own tags through TagLib, and plain copies get names that exercise file-name parsing. Each copy
 * goes into scannable and songs, the traps are added after the loop, and scannable is sorted last.
 * DatabaseShell runs the sqlite3 shell through popen and returns everything it prints.
 */
#include "tests/library/MediaCollection.h"

#include "library/MediaDatabaseDef.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tornel::library::test {

namespace fs = std::filesystem;

namespace {

// One format of the collection: the extension and the ffmpeg audio arguments that encode it. The
// order of kKinds decides which format track i gets, through i % 6.
struct TKind
{
    const char* extension;
    const char* codec;
};

constexpr TKind kKinds[] = {{"mp3", "-c:a libmp3lame -b:a 32k"}, {"flac", "-c:a flac"},
                            {"ogg", "-c:a libvorbis -q:a 0"},    {"m4a", "-c:a aac -b:a 32k"},
                            {"wav", "-c:a pcm_s16le"},           {"wma", "-c:a wmav2 -b:a 32k"}};

void Run(const std::string& command)
{
    // The command's output is discarded and any nonzero exit status throws, so a missing ffmpeg
    // stops the build instead of leaving base files absent.
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Two seconds of a tone, small and quick to make.
fs::path MakeBase(const fs::path& folder, const TKind& kind, bool tagged)
{
    // The tagged and plain variants of one format share the folder, so they are told apart by the
    // "tagged." or "plain." prefix.
    const fs::path file = folder / (std::string(tagged ? "tagged." : "plain.") + kind.extension);
    std::string command = "ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:duration=2 -ar 22050 -ac 1 " +
                          std::string(kind.codec);
    // The tagged base carries placeholder "Base" tags that every copy overwrites. The plain one
    // drops all metadata and uses bitexact flags so ffmpeg adds no encoder tag of its own.
    if (tagged) command += " -metadata title=Base -metadata artist=Base -metadata album=Base -metadata genre=Base";
    else command += " -map_metadata -1 -fflags +bitexact -flags:a +bitexact";
    // The path is single-quoted so folders with spaces survive the shell.
    Run(command + " '" + file.string() + "'");
    return file;
}

} // namespace

TMediaCollection MakeMediaCollection(const fs::path& folder, std::int32_t count)
{
    TMediaCollection c;
    c.root = folder / "Music";
    // The copies with upper-case extensions made below are still listed in scannable, so a scan is
    // expected to match these masks regardless of letter case.
    c.masks = {"*.mp3", "*.wma", "*.wav", "*.flac", "*.ogg", "*.m4a"};
    const fs::path bases = folder / "bases";
    fs::create_directories(bases);
    fs::create_directories(c.root);

    std::vector<fs::path> tagged, plain;
    // Each format is encoded once and copied afterwards, so the loop costs file copies rather than
    // count runs of ffmpeg.
    for (const auto& kind : kKinds) {
        tagged.push_back(MakeBase(bases, kind, true));
        plain.push_back(MakeBase(bases, kind, false));
    }
    auto add = [&](const fs::path& file) { c.scannable.push_back(file.string()); };

    for (std::int32_t i = 0; i < count; ++i) {
        // The format cycles with i: for example, i = 7 gives k = 1, which is flac.
        const std::size_t k = static_cast<std::size_t>(i) % std::size(kKinds);
        // Nested folders, three levels deep, a few dozen files each.
        const fs::path dir = c.root / ("Genre " + std::to_string(i % 5)) / ("Artist " + std::to_string(i % 17)) /
                             ("Album " + std::to_string(i % 3));
        // For example, i = 23 lands in Genre 3/Artist 6/Album 2.
        fs::create_directories(dir);
        // Even tracks are tagged and odd tracks are plain.
        const bool withTags = i % 2 == 0;
        std::string extension = kKinds[k].extension;
        // Every eleventh track gets an upper-case extension: i = 11 gives k = 5, so the file is
        // named "track11.WMA"... but 11 is odd, so the name comes from the switch below with
        // ".WMA" on it.
        if (i % 11 == 0) std::transform(extension.begin(), extension.end(), extension.begin(), ::toupper);
        if (withTags) {
            const fs::path file = dir / ("track" + std::to_string(i) + "." + extension);
            fs::copy_file(tagged[k], file);
            // The tag values cycle through 41, 23 and 7 values, independently of the folder names,
            // so only the tags can supply the expected artist, album and genre.
            TExpectedSong song{"Título " + std::to_string(i), "Artist Ø" + std::to_string(i % 41),
                               "Album " + std::to_string(i % 23), "Genre " + std::to_string(i % 7)};
            TagLib::FileRef ref(file.c_str());
            if (ref.isNull() || !ref.tag()) throw std::runtime_error("cannot tag " + file.string());
            ref.tag()->setTitle(TagLib::String(song.title, TagLib::String::UTF8));
            ref.tag()->setArtist(TagLib::String(song.artist, TagLib::String::UTF8));
            ref.tag()->setAlbum(TagLib::String(song.album, TagLib::String::UTF8));
            ref.tag()->setGenre(TagLib::String(song.genre, TagLib::String::UTF8));
            if (!ref.save()) throw std::runtime_error("cannot save the tags of " + file.string());
            c.songs[file.string()] = song;
            add(file);
        } else {
            // The file-name rules: one hyphen, one underscore, or neither (the folder names the artist).
            TExpectedSong song;
            std::string stem;
            // i is odd here, yet i % 3 still reaches all three cases: i = 1 gives case 1, i = 5
            // gives case 2, and i = 3 gives case 0.
            switch (i % 3) {
            case 1:
                stem = "Singer " + std::to_string(i) + " - Song " + std::to_string(i);
                // The name is split at the hyphen without trimming: "Singer 1 - Song 1" is
                // expected to give the artist "Singer 1 " and the title " Song 1".
                song = {" Song " + std::to_string(i), "Singer " + std::to_string(i) + " ", "", ""};
                break;
            case 2:
                // The underscore decides the split and the hyphen stays in the title:
                // "Band5_Piece-5" gives the artist "Band5" and the title "Piece-5".
                stem = "Band" + std::to_string(i) + "_Piece-" + std::to_string(i);
                song = {"Piece-" + std::to_string(i), "Band" + std::to_string(i), "", ""};
                break;
            default:
                stem = "A-B-" + std::to_string(i);
                // Two hyphens give no split: "A-B-3" is the whole title, and the artist is the
                // innermost folder's name, here "Album 0".
                song = {stem, dir.filename().string(), "", ""};
                break;
            }
            const fs::path file = dir / (stem + "." + extension);
            fs::copy_file(plain[k], file);
            c.songs[file.string()] = song;
            add(file);
        }
    }

    // Found but never added: a damaged file.
    {
        // The bytes form no media file but the name matches *.mp3, so the file is in scannable yet
        // gets no songs entry.
        std::ofstream broken(c.root / "broken.mp3", std::ios::binary);
        for (int i = 0; i < 4096; ++i) broken.put(static_cast<char>((i * 7919) & 0xFF));
        add(c.root / "broken.mp3");
    }
    // A hidden file matching a mask is found; a hidden folder is not entered.
    fs::copy_file(plain[0], c.root / ".hidden song.mp3");
    add(c.root / ".hidden song.mp3");
    // A hidden file's title keeps its leading dot, and its artist is the folder it sits in.
    c.songs[(c.root / ".hidden song.mp3").string()] = {".hidden song", "Music", "", ""};
    fs::create_directories(c.root / ".cache");
    // This file appears in neither scannable nor songs, because the hidden folder must not be
    // entered.
    fs::copy_file(plain[0], c.root / ".cache" / "inside.mp3");
    // Not media.
    std::ofstream(c.root / "cover.jpg") << "jpeg";
    std::ofstream(c.root / "notes.txt") << "text";
    // The name "song.mp3.txt" contains ".mp3" without ending in it, so a mask must match the end
    // of the name.
    std::ofstream(c.root / "song.mp3.txt") << "text";
    // Links are not followed: a loop back to the root and a link to a song.
    fs::create_directory_symlink(c.root, c.root / "Genre 0" / "loop");
    fs::create_symlink(tagged[0], c.root / "linked.mp3");
    // An excluded folder, named in other letter case.
    fs::create_directories(c.root / "Podcasts" / "Old");
    fs::copy_file(plain[0], c.root / "Podcasts" / "Old" / "talk.mp3");
    // The excluded path differs from "Music/Podcasts" in letter case only, so talk.mp3 stays out
    // only if exclusion ignores case.
    c.excluded = c.root.parent_path() / "music" / "PODCASTS";
    // A folder nobody may read (a superuser reads it all the same).
    fs::create_directories(c.root / "Locked");
    fs::copy_file(plain[0], c.root / "Locked" / "secret.mp3");
    fs::permissions(c.root / "Locked", fs::perms::none);
    // A superuser reads the folder despite its permissions, so only then is secret.mp3 expected to
    // be found and added.
    c.lockedFolder = geteuid() != 0;
    if (!c.lockedFolder) {
        add(c.root / "Locked" / "secret.mp3");
        c.songs[(c.root / "Locked" / "secret.mp3").string()] = {"secret", "Locked", "", ""};
    }
    // Sorted so tests can compare it directly with a sorted scan result.
    std::sort(c.scannable.begin(), c.scannable.end());
    return c;
}

std::string SongDatabaseShell(const std::string& sql) { return DatabaseShell(DefaultDatabasePath(), sql); }

std::string DatabaseShell(const std::string& file, const std::string& sql)
{
    // With 2>&1, sqlite3's error messages become part of the returned text.
    const std::string command = "sqlite3 '" + file + "' \"" + sql + "\" 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pipe) pclose(pipe);
    return out;
}

} // namespace tornel::library::test
