/*
 * Keeps the session in a folder. ReadDecksSession and WriteDecksSession move the Decks file to and
 * from a TDecksSession, and RestoreSession and SaveSession join it with each deck's player and
 * playlist. Restore reopens each deck's song before its playlist comes back. Save collects the
 * decks' songs and rows, writes each list's M3U, then writes Decks last. Failures go to the
 * optional log and never stop the other deck.
 */
#include "app/Session.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry/Folders.h"
#include "strings/SongProblemText.h"

namespace tornel::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDecksFile = "Decks";

// Deck index 0 gives PlayList1.m3u and index 1 gives PlayList2.m3u.
std::string ListFile(const std::string& folder, std::size_t deck)
{
    return (fs::path(folder) / ("PlayList" + std::to_string(deck + 1) + ".m3u")).string();
}

// True only when the whole text is a base-10 number: "12x" and an empty text both fail, so a
// damaged value is ignored rather than half read.
bool ParseWhole(std::string_view text, std::int64_t& value)
{
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

} // namespace

std::string SessionFolder()
{
    return platform::UserDataFolder() + "Session/";
}

std::optional<TDecksSession> ReadDecksSession(const std::string& folder)
{
    std::ifstream in(fs::path(folder) / kDecksFile, std::ios::binary);
    if (!in) return std::nullopt;
    TDecksSession decks;
    // Lines without '=', unknown keys and values out of range are skipped and leave the defaults
    // in place. A repeated key takes its last line's value. The carriage return is stripped so a
    // file with CRLF line ends reads the same.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // "deck1.file", "deck2.position", "list1.current": the deck's number is the key's 5th letter.
        if (key.size() < 6 || (key[4] != '1' && key[4] != '2') || key[5] != '.') continue;
        // "list2.current=5" gives key[4] '2', so deck index 1, kind "list" and field "current":
        // deck 2's row becomes 5.
        TDeckSession& deck = decks[static_cast<std::size_t>(key[4] - '1')];
        const std::string kind = key.substr(0, 4), field = key.substr(6);
        std::int64_t number = 0;
        if (kind == "deck" && field == "file") {
            deck.file = value;
        } else if (kind == "deck" && field == "position" && ParseWhole(value, number) && number >= 0) {
            deck.positionMs = number;
        } else if (kind == "list" && field == "current" && ParseWhole(value, number) && number >= -1 &&
                   number <= INT32_MAX) {
            deck.current = static_cast<std::int32_t>(number);
        }
    }
    // An existing but empty file still returns a session of two default decks.
    return decks;
}

bool WriteDecksSession(const std::string& folder, const TDecksSession& decks)
{
    if (!platform::EnsureFolder(folder)) return false;
    std::ostringstream text;
    for (std::size_t n = 0; n < decks.size(); ++n) {
        const TDeckSession& deck = decks[n];
        const std::string number = std::to_string(n + 1);
        // A name with a line break cannot be a line: that deck's song is not kept.
        if (!deck.file.empty() && deck.file.find_first_of("\r\n") == std::string::npos) {
            text << "deck" << number << ".file=" << deck.file << "\n";
            text << "deck" << number << ".position=" << deck.positionMs << "\n";
        }
        // The row is written even when the deck held no song, so a list's position is kept on its
        // own.
        text << "list" << number << ".current=" << deck.current << "\n";
    }
    // The text goes to Decks.tmp first and is renamed over Decks only once fully written, so a
    // failed write leaves the old Decks as it was.
    const fs::path target = fs::path(folder) / kDecksFile;
    const fs::path temporary = fs::path(folder) / (std::string(kDecksFile) + ".tmp");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text.str();
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    // rename replaces an existing Decks file.
    fs::rename(temporary, target, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

bool RestoreSession(const std::string& folder, std::span<const TSessionDeck, 2> decks, bool restoreDecks,
                    const TSessionLog& log)
{
    const std::optional<TDecksSession> saved = ReadDecksSession(folder);
    // Without a Decks file the playlist files are not read either, even when they exist.
    if (!saved) return false;
    for (std::size_t n = 0; n < decks.size(); ++n) {
        const TSessionDeck& d = decks[n];
        const TDeckSession& deck = (*saved)[n];
        // The decks first: a list that comes back then finds its deck holding its song.
        if (restoreDecks && d.player && !deck.file.empty()) {
            deck::TPlayerUIObject& logic = d.player->Deck();
            streams::TSongProblem problem = streams::TSongProblem::None;
            if (logic.OpenFile(deck.file, deck::TOpenReport::Quiet, &problem)) {
                engine::TStreamerPlayer& player = logic.Player();
                // The saved milliseconds become a byte position through the player's own
                // conversion, the reverse of SaveSession's BytesToMs.
                player.SetPosition(player.MsToBytes(false, static_cast<double>(deck.positionMs)));
            } else if (log) {
                log("the last session's song of deck " + std::to_string(n + 1) + " does not open: " + deck.file);
            }
        }
        if (!d.list) continue;
        const std::string file = ListFile(folder, n);
        std::error_code ec;
        // An absent list file is not an error: nothing is logged and that list is not touched.
        if (!fs::exists(file, ec)) continue;
        // deck.current is the saved row, or -1 when Decks had no line for it.
        const skin::TPlaylistProblem problem = d.list->Restore(file, deck.current);
        // A list saved empty is a header alone, which reads as no list: it comes back empty.
        if (problem != skin::TPlaylistProblem::None && problem != skin::TPlaylistProblem::NotM3U && log)
            log("the last session's playlist " + std::to_string(n + 1) + " could not be read: " +
                skin::PlaylistProblemText(problem, file));
    }
    return true;
}

void SaveSession(const std::string& folder, std::span<const TSessionDeck, 2> decks, const TSessionLog& log)
{
    // Without the folder nothing is saved; WriteDecksSession checks the folder again when called
    // on its own.
    if (!platform::EnsureFolder(folder)) {
        if (log) log("the session could not be kept: the folder " + folder + " cannot be made");
        return;
    }
    TDecksSession saved;
    for (std::size_t n = 0; n < decks.size(); ++n) {
        const TSessionDeck& d = decks[n];
        TDeckSession& deck = saved[n];
        if (d.player) {
            deck::TPlayerUIObject& logic = d.player->Deck();
            engine::TStreamerPlayer& player = logic.Player();
            // A deck with no song, or with a song that has no file name, keeps the defaults, so no
            // file line is written for it.
            if (player.HasSong() && !logic.SongFile().empty()) {
                deck.file = logic.SongFile();
                // Clamped at 0 so a negative conversion never reaches the file, where
                // ReadDecksSession would reject it.
                deck.positionMs = std::max<std::int64_t>(0, player.BytesToMs(false, player.Position()));
            }
        }
        if (!d.list) continue;
        // The row is taken before the list is written, so a failed list write still keeps its row
        // in Decks.
        deck.current = d.list->CurrentIndex();
        try {
            d.list->List().SaveToFile(ListFile(folder, n));
        } catch (const std::exception& e) {
            if (log) log("the session's playlist " + std::to_string(n + 1) + " could not be kept: " + e.what());
        }
    }
    // Decks is written even when a playlist failed, so the other deck's part is still kept.
    if (!WriteDecksSession(folder, saved) && log) log("the session's decks could not be kept in " + folder);
}

} // namespace tornel::app
