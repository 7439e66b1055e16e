// The song database at the size of a large DJ library: 100,000 generated songs. Every query the
// navigator runs (each length class, the value lists of the text fields), the count and a
// search, each read to the last row as the song grid does.
//
//   build-*/bin/bench_library
// The database is generated once per run in a temporary folder and removed afterwards.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "library/DatabaseConnection.h"
#include "library/MediaDatabaseDef.h"
#include "library/MusicClassifierSet.h"

namespace {

using namespace tornel;
using namespace tornel::library;

// Row count of the generated library that every benchmark reads.
constexpr std::size_t kSongs = 100000;

// Holds the generated database and its folder for the whole process; built once through
// Database().
struct TBenchDatabase
{
    TBenchDatabase()
    {
        // The random suffix keeps concurrent runs from sharing a folder.
        folder = std::filesystem::temp_directory_path() /
                 ("tornel-bench-library-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(folder);
        db = foundation::NewObject<TDatabaseConnection>(
            foundation::NewObject<TMediaDatabaseDef>((folder / "db.sqlite").string()));
        // Seed 1 makes the content identical on each run, so row counts compare between runs.
        std::mt19937 random(1);
        // The words include accented and Cyrillic text and an apostrophe, so searches and value
        // lists meet multi-byte characters.
        static const char* const kWords[] = {"Love", "Night", "Dance", "Rock 'n' Roll", "Sun", "Moon", "École",
                                             "Дорога", "Fire", "Heart", "Dream", "Rain", "City", "Blue", "Gold"};
        static const char* const kGenres[] = {"Rock", "Pop", "Jazz", "Techno", "House", "Funk", "Soul", "Électro",
                                              "Hip-Hop", "Disco", "Reggae", "Latin"};
        auto word = [&] { return std::string(kWords[random() % std::size(kWords)]); };
        // All 100,000 inserts go inside one BeginUpdate/EndUpdate pair.
        db->BeginUpdate();
        for (std::size_t i = 0; i < kSongs; ++i) {
            // Artists come from 5000 names, so the artist value list has at most 5000 entries;
            // albums likewise from 8000.
            const std::string artist = "Artist " + std::to_string(random() % 5000);
            // Fields and values pair up by position: each title ends in its index and so is
            // unique, length is 0 to 1399, info is empty.
            db->StoreValues({fldTitle, fldArtist, fldGenre, fldLength, fldAlbum, fldInfo, fldFileName},
                            {word() + " " + word() + " " + std::to_string(i), artist,
                             std::string(kGenres[random() % std::size(kGenres)]),
                             static_cast<std::int64_t>(random() % 1400),
                             "Album " + std::to_string(random() % 8000), std::string(),
                             "/music/" + artist + "/" + std::to_string(i) + ".mp3"},
                            {}, true, false);
        }
        db->EndUpdate();
    }
    // The connection is released before its folder is removed, and the error code keeps remove_all
    // from throwing in a destructor.
    ~TBenchDatabase()
    {
        db = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    std::filesystem::path folder;
    com::TComPtr<TDatabaseConnection> db;
};

// Function-local static: the first benchmark to call this builds the database, outside its timed
// loop, and it is destroyed at exit.
TBenchDatabase& Database()
{
    static TBenchDatabase database;
    return database;
}

// Reads every row of a select as the grid does; reports the rows.
void ReadAll(benchmark::State& state, const TSqlText& condition, const std::string& search)
{
    auto& db = *Database().db;
    std::int64_t rows = 0;
    // Each iteration opens a fresh select and walks every row, so the time covers opening as well
    // as reading.
    for (auto _ : state) {
        TDataset dataset;
        db.OpenSelect(dataset, condition, {}, search, true, fldTitle, {});
        rows = 0;
        for (; !dataset.Eof(); dataset.Next()) {
            // Reading column 1 of each row, kept by DoNotOptimize, makes every row really fetched.
            benchmark::DoNotOptimize(dataset.Value(1));
            ++rows;
        }
    }
    // rows holds the count of the last iteration; every iteration reads the same select.
    state.counters["rows"] = static_cast<double>(rows);
}

void LengthClass(benchmark::State& state)
{
    TStringArray labels;
    TMusicClassifierSet::Instance()->Classifier(kLengthClassifier)->ListLabels(labels);
    // DenseRange(0, 8) at registration needs at least nine labels; at() throws for an index past
    // the end.
    const std::string& label = labels.at(static_cast<std::size_t>(state.range(0)));
    state.SetLabel(label);
    ReadAll(state, Database().db->GetSQLGenerator().ValueCondition(fldLength, label), {});
}

void AllSongs(benchmark::State& state)
{
    ReadAll(state, {}, {});
}

void GenreAndLength(benchmark::State& state)
{
    const auto& gen = Database().db->GetSQLGenerator();
    // Combines the generator's single-value conditions into (genre Rock OR Pop) AND (one length
    // class).
    const TSqlText condition = "(" + gen.ValueCondition(fldGenre, "Rock") + " OR " + gen.ValueCondition(fldGenre, "Pop") +
                               ") AND (" + gen.ValueCondition(fldLength, "Between 1 and 5 minutes") + ")";
    ReadAll(state, condition, {});
}

void Search(benchmark::State& state)
{
    ReadAll(state, {}, "night");
}

void SearchRare(benchmark::State& state)
{
    ReadAll(state, {}, "école 4711");
}

void Count(benchmark::State& state)
{
    auto& db = *Database().db;
    // DoNotOptimize keeps each count from being discarded.
    for (auto _ : state) benchmark::DoNotOptimize(db.CountRecords({}));
}

void CountLengthClass(benchmark::State& state)
{
    auto& db = *Database().db;
    const TSqlText condition = db.GetSQLGenerator().ValueCondition(fldLength, "Between 1 and 5 minutes");
    for (auto _ : state) benchmark::DoNotOptimize(db.CountRecords(condition));
}

void DistinctValues(benchmark::State& state)
{
    static const char* const kFields[] = {fldGenre, fldArtist, fldAlbum};
    // range(0) picks the field: 0 genre, 1 artist, 2 album, matching DenseRange(0, 2) at
    // registration.
    const std::string field = kFields[state.range(0)];
    state.SetLabel(field);
    auto& db = *Database().db;
    std::size_t values = 0;
    for (auto _ : state) {
        TStringArray list;
        // An empty condition asks for the distinct values over all songs.
        db.GetDistinctValues(field, {}, list, {});
        values = list.size();
    }
    state.counters["values"] = static_cast<double>(values);
}

void ArtistValuesOfAGenre(benchmark::State& state)
{
    auto& db = *Database().db;
    const TSqlText condition = "(" + db.GetSQLGenerator().ValueCondition(fldGenre, "Jazz") + ")";
    for (auto _ : state) {
        TStringArray list;
        db.GetDistinctValues(fldArtist, condition, list, {});
        benchmark::DoNotOptimize(list.size());
    }
}

// One benchmark per length class label, indices 0 to 8.
BENCHMARK(LengthClass)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(AllSongs)->Unit(benchmark::kMillisecond);
BENCHMARK(GenreAndLength)->Unit(benchmark::kMillisecond);
BENCHMARK(Count)->Unit(benchmark::kMillisecond);
BENCHMARK(CountLengthClass)->Unit(benchmark::kMillisecond);
BENCHMARK(DistinctValues)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ArtistValuesOfAGenre)->Unit(benchmark::kMillisecond);
BENCHMARK(Search)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchRare)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
