/*
 * Supplies a reference model for the library tests: a plain song record, fixed genre and artist
 * lists full of letter-case, accent, quote and wildcard characters, a seeded song generator, and
 * evaluators that decide a query tree or a search for one song directly in C++. A test generates
 * songs with MakeSongs, stores them, and compares the rows the database returns with the songs
 * Evaluate or SearchMatches accept. Both evaluators compare text through CompareFolded and
 * FoldText, so letter case is ignored on this side as well.
 */
#pragma once
// Test helpers: songs with known values, and the plain filter a query tree stands for, computed
// without SQL so that the rows the database returns can be checked against it.

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "library/Classifiers.h"
#include "library/MediaDatabaseDef.h"
#include "library/QueryOperation.h"
#include "library/UnicodeFold.h"

namespace tornel::library::test {

// One song's values; length is in seconds, the unit the length classes are tested in.
struct TSong
{
    std::string id;
    std::string title;
    std::string artist;
    std::string genre;
    std::int64_t length = 0;
    std::string album;
    std::string info;
    std::string fileName;

    // Finds the value by comparing the name with each known field; any name that matches none,
    // fldLength included, gives the length in decimal, e.g. 61 gives "61".
    std::string Text(const std::string& field) const
    {
        if (field == fldID) return id;
        if (field == fldTitle) return title;
        if (field == fldArtist) return artist;
        if (field == fldGenre) return genre;
        if (field == fldAlbum) return album;
        if (field == fldInfo) return info;
        if (field == fldFileName) return fileName;
        return std::to_string(length);
    }
};

inline const std::vector<std::string>& Genres()
{
    // "Rock" and "rock" are separate entries so that matching which ignores letter case has two
    // spellings of one genre to join.
    static const std::vector<std::string> genres = {"Rock", "Pop", "Jazz", "Techno", "House", "Funk", "rock", "Électro"};
    return genres;
}

inline const std::vector<std::string>& Artists()
{
    // Quotes, percent sign, underscore, backslash, brackets, semicolon, double dash and non-Latin
    // scripts, all of them characters that SQL, LIKE patterns or a search index treat specially.
    static const std::vector<std::string> artists = {
        "Ærøskøbing Band", "The Quotes 'n' Co", "50% Off", "Don't Stop", "École Normale", "ÉCOLE DE DANSE",
        "Δέλτα", "Кино", "Under_Score", "Back\\Slash", "[Brackets]", "Semi; Colon", "Dash -- Dash", "Plain"};
    return artists;
}

// count songs from a seeded generator; lengths cover every length class and beyond 1200 s.
inline std::vector<TSong> MakeSongs(std::size_t count, std::uint32_t seed)
{
    // The same seed always yields the same songs, so a failing run can be repeated.
    std::mt19937 random(seed);
    auto pick = [&](const std::vector<std::string>& list) { return list[random() % list.size()]; };
    static const std::vector<std::string> words = {"Love", "Night", "Rock 'n' Roll", "50% off", "Don't", "école",
                                                   "Sun", "Дорога", "Ωmega", "x_y", "100%", "O'Brien", "' OR 1=1 --"};
    // Values on and around the class edges.
    static const std::int64_t kLengths[] = {0, 1, 5, 9, 10, 15, 20, 29, 30, 59, 60, 61, 299, 300, 301, 599, 600, 1199, 1200, 5000};
    std::vector<TSong> songs;
    for (std::size_t i = 0; i < count; ++i) {
        TSong song;
        song.title = pick(words) + " " + pick(words) + " " + std::to_string(i);
        song.artist = pick(Artists());
        song.genre = pick(Genres());
        // About one song in three takes an edge length; the rest are spread over 0 to 1399.
        song.length = (random() % 3 == 0) ? kLengths[random() % std::size(kLengths)]
                                          : static_cast<std::int64_t>(random() % 1400);
        song.album = "Album " + std::to_string(random() % 40);
        song.info = (random() % 4 == 0) ? "live" : "";
        // The index i makes every file name unique, even for songs with the same artist.
        song.fileName = "/music/" + song.artist + "/" + std::to_string(i) + ".mp3";
        songs.push_back(std::move(song));
    }
    return songs;
}

// The truth of a query tree for one song; none when the tree states no condition.
inline std::optional<bool> Evaluate(const TOperand& operand, const TSong& song, IClassifierSet& classifiers)
{
    // A part that takes no part gives no answer, so the operation above skips it rather than
    // counting it false.
    if (!operand.TakingPart()) return std::nullopt;
    if (!operand.IsOperation()) {
        const auto& node = static_cast<const TQueryNode&>(operand);
        if (!node.IsComplete()) return std::nullopt;
        // The node's values act as alternatives: the first one that matches makes the node true.
        for (const auto& value : node.Values()) {
            if (node.GetField() == fldLength) {
                // A length value is a class label, so the classifier at index 1 decides whether
                // the length falls into it.
                if (classifiers.Classifier(1)->Contains(value, static_cast<double>(song.length))) return true;
            } else if (CompareFolded(song.Text(node.GetField()), value) == 0) {
                return true;
            }
        }
        return false;
    }
    const auto& operation = static_cast<const TOperation&>(operand);
    const bool disjunction = operation.OperatorSet().IsDisjunction();
    std::optional<bool> result;
    for (const auto& child : operation.Operands()) {
        const auto value = Evaluate(*child, song, classifiers);
        if (!value) continue;
        // Answers are combined as they arrive, and missing ones are skipped: an AND over true,
        // none and false gives false, and children that all give none leave the result none.
        result = result ? (disjunction ? (*result || *value) : (*result && *value)) : *value;
    }
    return result;
}

// Whether the song contains text (letter case ignored) in a field a user reads.
inline bool SearchMatches(const TSong& song, const std::string& text)
{
    // The file name and ID are left out of the searched fields.
    const std::string needle = FoldText(text);
    for (const auto* field : {&song.title, &song.artist, &song.genre, &song.album, &song.info})
        if (FoldText(*field).find(needle) != std::string::npos) return true;
    return false;
}

} // namespace tornel::library::test
