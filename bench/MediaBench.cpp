// The media library at scale, one run, figures printed:
//   1. scan + add of a generated collection (default 10,000 files of six formats): files per
//      second, against ffprobe reading the tags of a sample of the same files in the same run,
//      and the two in-process readers (TagLib, FFmpeg) on the same sample with their agreement;
//   2. an unchanged rescan of the same collection (scan + add that adds nothing);
//   3. search as you type on 100,000 songs: each keystroke's first page of the grid, through the
//      trigram index, through the searched fields' joined text alone, and testing each field on
//      its own (the form before the joined text), with the worst of the 1-2 character keystrokes
//      (which the trigram index cannot answer) apart.
//
//   build-*/bin/bench_media [FILES] [SONGS]
// Everything is made in a temporary folder and removed afterwards.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>

#include "library/LibraryTasks.h"
#include "library/MediaDatabaseDef.h"
#include "library/MediaFileReader.h"
#include "library/MediaLibrary.h"
#include "tests/library/MediaCollection.h"

namespace {

using namespace tornel;
using namespace tornel::library;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// CPU time of this thread: what a keystroke costs, whatever else the machine runs.
double ThreadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

template <class T>
T RunTask(const std::function<T(TLibraryTask&)>& body)
{
    T result{};
    TLibraryTask task([&](TLibraryTask& t) { result = body(t); });
    task.Wait();
    if (!task.Error().empty()) std::fprintf(stderr, "task failed: %s\n", task.Error().c_str());
    return result;
}

void ScanAndAdd(const fs::path& folder, std::int32_t files)
{
    std::printf("generating %d files...\n", files);
    std::fflush(stdout);
    const auto collection = test::MakeMediaCollection(folder, files);
    const std::string db = (folder / "db.sqlite").string();
    { TMediaLibrary create(db); }
    // Cold-ish: the files were just written, so the page cache holds them, as after a copy.
    auto start = Clock::now();
    const auto scan = RunTask<TScanResult>([&](TLibraryTask& t) {
        return ScanFolders(t, {collection.root.string()}, collection.masks, {collection.excluded.string()});
    });
    const double scanSeconds = Seconds(start);
    const auto added = RunTask<TAddResult>([&](TLibraryTask& t) { return AddSongFiles(t, db, scan.files); });
    const double total = Seconds(start);
    std::printf("scan + add: %zu files found in %.3f s, %d added in %.3f s total: %.0f files/s (goal >= 500)\n",
                scan.files.size(), scanSeconds, added.added, total, static_cast<double>(scan.files.size()) / total);

    start = Clock::now();
    const auto rescan = RunTask<TScanResult>([&](TLibraryTask& t) {
        return ScanFolders(t, {collection.root.string()}, collection.masks, {collection.excluded.string()});
    });
    const auto again = RunTask<TAddResult>([&](TLibraryTask& t) { return AddSongFiles(t, db, rescan.files); });
    std::printf("unchanged rescan: %zu files, %d added, %.3f s (goal < 1 s)\n", rescan.files.size(), again.added,
                Seconds(start));

    // The readers on a sample: TagLib, FFmpeg in process, and the ffprobe tool.
    std::vector<std::string> sample;
    for (std::size_t i = 0; i < scan.files.size() && sample.size() < 300; i += std::max<std::size_t>(1, scan.files.size() / 300))
        sample.push_back(scan.files[i]);
    std::int32_t agree = 0, both = 0;
    std::map<std::string, std::int32_t> differing;
    double tagSeconds = 0, decoderSeconds = 0;
    for (const auto& file : sample) {
        TFileParamsRec a, b;
        auto t0 = Clock::now();
        const bool okA = ReadFileParamsWith(TParamsReader::Tags, file, a);
        tagSeconds += Seconds(t0);
        t0 = Clock::now();
        const bool okB = ReadFileParamsWith(TParamsReader::Decoder, file, b);
        decoderSeconds += Seconds(t0);
        if (okA && okB) {
            ++both;
            const bool same =
                a.Title == b.Title && a.Artist == b.Artist && a.Album == b.Album && std::abs(a.Length - b.Length) <= 1;
            agree += same;
            if (!same) {
                const std::string extension = fs::path(file).extension().string();
                auto& count = differing[extension];
                if (count++ == 0)
                    std::printf("  differ (%s): TagLib \"%s\" \"%s\" %d s, FFmpeg \"%s\" \"%s\" %d s\n", extension.c_str(),
                                a.Title.c_str(), a.Artist.c_str(), a.Length, b.Title.c_str(), b.Artist.c_str(), b.Length);
            }
        }
    }
    const auto n = static_cast<double>(sample.size());
    std::printf("readers on %zu files: TagLib %.0f files/s, FFmpeg %.0f files/s, agreeing on %d of %d read by both\n",
                sample.size(), n / tagSeconds, n / decoderSeconds, agree, both);
    // The tool starts a process per file: a smaller sample.
    sample.resize(std::min<std::size_t>(sample.size(), 60));
    start = Clock::now();
    for (const auto& file : sample) {
        const std::string command = "ffprobe -v quiet -show_entries format_tags=title,artist,album:format=duration '" +
                                    file + "' >/dev/null";
        if (std::system(command.c_str()) != 0) {}
    }
    std::printf("ffprobe: %.1f files/s on %zu of the same files\n", static_cast<double>(sample.size()) / Seconds(start),
                sample.size());
    std::error_code ec;
    fs::permissions(collection.root / "Locked", fs::perms::owner_all, ec);
}

std::size_t CodePoints(const std::string& text)
{
    std::size_t count = 0;
    for (unsigned char c : text) count += (c & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

void TypeAhead(const fs::path& folder, std::int32_t songs)
{
    std::printf("storing %d songs...\n", songs);
    std::fflush(stdout);
    TMediaLibrary library((folder / "songs.sqlite").string());
    auto& db = library.GetConnection();
    std::mt19937 random(1);
    static const char* const kWords[] = {"Love", "Night", "Dance", "Rock 'n' Roll", "Sun", "Moon", "École",
                                         "Дорога", "Fire", "Heart", "Dream", "Rain", "City", "Blue", "Gold"};
    auto word = [&] { return std::string(kWords[random() % std::size(kWords)]); };
    db.BeginUpdate();
    for (std::int32_t i = 0; i < songs; ++i) {
        const std::string artist = "Artist " + std::to_string(random() % 5000);
        db.StoreValues({fldTitle, fldArtist, fldGenre, fldLength, fldAlbum, fldFileName},
                       {word() + " " + word() + " " + std::to_string(i), artist, std::string("Rock"),
                        static_cast<std::int64_t>(random() % 1400), "Album " + std::to_string(random() % 8000),
                        "/music/" + artist + "/" + std::to_string(i) + ".mp3"},
                       {}, true, false);
    }
    db.EndUpdate();
    auto& source = library.GetSource();
    source.SetOrder(fldTitle, 1);
    source.SetSearchText(std::string(1, TSQLGenerator::kSearchSeparator));
    const auto& generator = db.GetSQLGenerator();
    const std::string index = generator.SearchIndex();
    const std::string joined = generator.SearchColumn();
    const TStringArray indexed = generator.DefaultSearchFields({});
    // The forms of the search: the trigram index (three characters or more) over the joined
    // text, the joined text alone, and each field tested on its own (the form before the joined
    // text).
    struct TForm
    {
        const char* name;
        bool index;
        bool joined;
    };
    static constexpr TForm kForms[] = {
        {"trigram index", true, true}, {"joined text  ", false, true}, {"each field   ", false, false}};
    for (const char* typed : {"dream city 4711", "artist 4711", "école", "zzzz", "qx"}) {
        for (const TForm& form : kForms) {
            auto& writable = const_cast<TSQLGenerator&>(generator);
            writable.SetSearchIndex(form.index ? index : std::string(), form.index ? indexed : TStringArray{});
            writable.SetSearchColumn(form.joined ? joined : std::string(), form.joined ? indexed : TStringArray{});
            // Testing each field on its own reads them from the order index, as the file of the
            // previous version had it.
            if (!form.joined)
                db.GetDatabase().Execute("CREATE INDEX bench_fields ON Songs (TitleFolded, ArtistFolded, "
                                         "GenderFolded, AlbumFolded, InfoFolded)");
            double shortWorst = 0, shortCpuWorst = 0;
            double worst = 0, sum = 0, cpuSum = 0, cpuWorst = 0;
            std::int32_t keys = 0, rows = 0;
            const std::string text = typed;
            for (std::size_t length = 1; length <= text.size(); ++length) {
                if ((text[length - 1] & 0xC0) == 0x80) continue; // within a character
                if (length < text.size() && (text[length] & 0xC0) == 0x80) continue;
                const auto t0 = Clock::now();
                const double c0 = ThreadCpuMs();
                source.SetSearchText(text.substr(0, length)); // opens and reads the first page
                const double ms = Seconds(t0) * 1000;
                const double cpu = ThreadCpuMs() - c0;
                cpuSum += cpu;
                cpuWorst = std::max(cpuWorst, cpu);
                if (CodePoints(text.substr(0, length)) <= 2) {
                    shortWorst = std::max(shortWorst, ms);
                    shortCpuWorst = std::max(shortCpuWorst, cpu);
                }
                worst = std::max(worst, ms);
                sum += ms;
                ++keys;
                rows = source.FetchedRows();
            }
            // A search that finds nothing leaves no statement reading (the index can change).
            source.SetSearchText(std::string(1, TSQLGenerator::kSearchSeparator));
            if (!form.joined) db.GetDatabase().Execute("DROP INDEX bench_fields");
            std::printf("typing \"%s\" %s: a keystroke %.2f ms on average, %.2f ms at worst (CPU %.2f / %.2f ms; goal "
                        "< 16); 1-2 characters at worst %.2f ms (CPU %.2f ms); %d rows shown\n",
                        typed, form.name, sum / keys, worst, cpuSum / keys, cpuWorst, shortWorst, shortCpuWorst, rows);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::int32_t files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const std::int32_t songs = argc > 2 ? std::atoi(argv[2]) : 100000;
    const fs::path folder = fs::temp_directory_path() / ("tornel-bench-media-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder);
    try {
        if (files > 0) ScanAndAdd(folder / "scan", files);
        if (songs > 0) TypeAhead(folder, songs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_media: %s\n", e.what());
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
