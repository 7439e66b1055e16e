// Fuzzes the path from a query tree to SQL: random trees (AND/OR, nesting, stepping back and
// forth) with random text values full of quotes, wildcards, escapes and letters of several
// scripts, plus a random search text. Every statement must prepare and run, and the rows must
// be exactly those the plain filter computes.

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "library/DatabaseConnection.h"
#include "library/DatabaseError.h"
#include "library/LibraryTerms.h"
#include "library/MusicClassifierSet.h"
#include "library/Query.h"
#include "library/QuerySqlFormat.h"
#include "tests/library/ReferenceFilter.h"

namespace {

using namespace tornel;
using namespace tornel::library;
using tornel::library::test::TSong;

// Fragments that Text() joins: case pairs across scripts (ß/ẞ, three sigma forms, Cyrillic), LIKE
// wildcards, the escape and both quotes, brackets, a semicolon and the SQL comment mark.
const std::vector<std::string> kPieces = {"a", "A", "é", "É", "%", "_", "\\", "'", "\"", "[", "]", ";", "--", " ",
                                          "ß", "ẞ", "Σ", "σ", "ς", "ö", "Ö", "1", "0", "Кино", "кИНО", "Æ", "æ", "?"};
// Whole values shared by TWorld's seeding and by Text(), so fuzzed values can equal stored values
// exactly or differ only in letter case.
const std::vector<std::string> kPool = {"Rock", "rock", "ROCK", "Pop", "École", "école", "50% off", "Don't",
                                        "a_b", "a\\b", "' OR 1=1 --", "Σίσυφος", "", "Ærø"};

// Reads the fuzz bytes in order. Past the end, Byte() returns 0, so even a short input gives a
// complete query, with each choice falling to its first option.
struct TInput
{
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
    std::uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    bool More() const { return pos < size; }
    std::string Text()
    {
        const std::uint8_t kind = Byte();
        // An even kind byte picks a whole pool value. An odd one joins 0 to 5 pieces: kind 3 with
        // a count byte of 8 gives 8 % 6 = 2 pieces.
        if (kind % 2 == 0) return kPool[Byte() % kPool.size()];
        std::string text;
        for (int n = Byte() % 6; n > 0; --n) text += kPieces[Byte() % kPieces.size()];
        return text;
    }
};

// The reference world: 300 songs stored in an in-memory database and kept in songs with their new
// keys, so SQL results can be compared with the plain filter.
struct TWorld
{
    TWorld()
    {
        db = foundation::NewObject<TDatabaseConnection>(foundation::NewObject<TMediaDatabaseDef>(":memory:"));
        // A fixed seed: every process seeds the same songs, so a failing input reproduces.
        std::mt19937 random(11);
        auto text = [&] {
            if (random() % 2) return kPool[random() % kPool.size()];
            std::string t;
            for (int n = static_cast<int>(random() % 5); n > 0; --n) t += kPieces[random() % kPieces.size()];
            return t;
        };
        // Pairs such as 59/60 and 299/300 put songs just below and exactly on length class edges.
        static const std::int64_t kLengths[] = {0, 1, 9, 10, 59, 60, 299, 300, 599, 600, 1199, 1200, 4000};
        db->BeginUpdate();
        for (int i = 0; i < 300; ++i) {
            TSong song;
            // Every seventh title ends with its index and the others with "0". For example, i = 14
            // gives text() + "14", so many titles repeat.
            song.title = text() + std::to_string(i % 7 == 0 ? i : 0);
            song.artist = text();
            song.genre = text();
            song.length = kLengths[random() % std::size(kLengths)];
            song.album = text();
            song.info = text();
            song.fileName = "/m/" + std::to_string(i);
            // StoreValues returns the key of the inserted row. The song keeps it, so the reference
            // filter's ids match the ids the selects return.
            song.id = std::get<std::string>(
                db->StoreValues({fldTitle, fldArtist, fldGenre, fldLength, fldAlbum, fldInfo, fldFileName},
                                {song.title, song.artist, song.genre, song.length, song.album, song.info,
                                 song.fileName},
                                {}, true, true));
            songs.push_back(std::move(song));
        }
        db->EndUpdate();
        // The length classifier's labels; length conditions take one of these, since a length
        // condition is written with a classifier label.
        db->GetDatabaseDef()->GetClassifiers()->Classifier(kLengthClassifier)->ListLabels(lengthLabels);
    }

    com::TComPtr<TDatabaseConnection> db;
    std::vector<TSong> songs;
    TStringArray lengthLabels;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built once per process and shared by every run. The runs only select and count, so the rows
    // stay as seeded.
    static TWorld world;
    TInput in{data, size};
    auto query = foundation::NewObject<TQuery>(&world.db->DisplayNames());
    static const char* const kCaptions[] = {"Title", "Artist", "Genre", "Length", "Album title", "Info"};
    // At most 40 edits, each chosen by one byte modulo 11. Choosing a field and adding a value
    // each own two of the eleven cases, so trees fill with conditions more often than they are
    // restructured.
    for (int steps = 0; in.More() && steps < 40; ++steps) {
        switch (in.Byte() % 11) {
        case 0:
        case 1: query->SelectField(kCaptions[in.Byte() % std::size(kCaptions)]); break;
        case 2:
        case 3: {
            auto* condition = query->GetCurrentCondition();
            // When the current condition is on the length field, the value is a classifier label
            // taken by index; any other field gets free text.
            if (condition && condition->GetField() == fldLength)
                query->AddValue(world.lengthLabels[in.Byte() % world.lengthLabels.size()], true);
            else
                query->AddValue(in.Text(), true);
            break;
        }
        case 4: query->NewCondition(); break;
        case 5: query->NewOperation(); break;
        case 6: query->NextOperation(); break;
        case 7: query->PrevOperation(); break;
        case 8: query->SetOperator(in.Byte() % 2); break;
        case 9: query->Back(); break;
        case 10: (in.Byte() % 2) ? query->PrevCondition() : query->NextCondition(); break;
        }
    }
    // One search in three on average. At the end of the input Byte() returns 0, so a search is
    // added; Text() then reads zeros too and returns kPool[0], "Rock".
    const std::string search = (in.Byte() % 3 == 0) ? in.Text() : std::string();

    TQuerySqlFormat format(world.db->GetSQLGenerator());
    TDataset dataset;
    try {
        // The same tree rendered for the database. Any database error aborts, because every tree
        // the edits can build must give a statement that prepares and runs.
        world.db->OpenSelect(dataset, query->Render(&format, false), {}, search, true, fldTitle, {});
    } catch (const EDatabaseError& error) {
        std::fprintf(stderr, "statement failed: %s\n", error.what());
        std::abort();
    }
    std::vector<std::string> actual;
    // Ids are sorted on both sides, because only the set of rows matters, not their order.
    for (; !dataset.Eof(); dataset.Next()) actual.push_back(VariantText(dataset.FieldValue(fldID)));
    std::sort(actual.begin(), actual.end());

    auto classifiers = world.db->GetDatabaseDef()->GetClassifiers();
    std::vector<std::string> expected;
    for (const auto& song : world.songs) {
        const auto keep = test::Evaluate(*query->GetRoot(), song, *classifiers);
        // An empty result from Evaluate keeps the song, as a true one does. The search text, when
        // given, must match as well.
        if ((!keep || *keep) && (search.empty() || test::SearchMatches(song, search))) expected.push_back(song.id);
    }
    std::sort(expected.begin(), expected.end());
    if (actual != expected) {
        std::fprintf(stderr, "rows differ for %s / search \"%s\": %zu rows, expected %zu\n", query->GetText().c_str(),
                     search.c_str(), actual.size(), expected.size());
        std::abort();
    }
    // CountRecords gets the tree's condition without the search text, so its count is checked
    // against the tree alone.
    const std::int64_t count = world.db->CountRecords(query->Render(&format, false));
    std::size_t all = 0;
    for (const auto& song : world.songs) {
        const auto keep = test::Evaluate(*query->GetRoot(), song, *classifiers);
        if (!keep || *keep) ++all;
    }
    if (count != static_cast<std::int64_t>(all)) std::abort();
    return 0;
}
