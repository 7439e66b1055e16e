// Fuzzes opening a damaged song database: a valid database file with bytes of its pages changed
// by the input (SQLite's own robustness and our catalogue's checks), opened by the library core,
// then counted, searched, listed and written to. Every failure must be a database error with a
// message; nothing crashes or hangs.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/DatabaseConnection.h"
#include "library/DatabaseError.h"
#include "library/MediaDatabaseDef.h"
#include "library/RecordInfo.h"

namespace {

using namespace tornel;
using namespace tornel::library;

const std::filesystem::path& Folder()
{
    static const std::filesystem::path folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("tornel-fuzzdb-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f;
    }();
    return folder;
}

void RemoveDatabase(const std::filesystem::path& path)
{
    std::error_code ec;
    for (const char* tail : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(path.string() + tail, ec);
}

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A database of a few hundred songs, in one file (no write-ahead log left beside it).
const std::vector<std::uint8_t>& ValidDatabase()
{
    static const std::vector<std::uint8_t> bytes = [] {
        const auto path = Folder() / "valid.sqlite";
        RemoveDatabase(path);
        {
            auto db = foundation::NewObject<TDatabaseConnection>(foundation::NewObject<TMediaDatabaseDef>(path.string()));
            db->BeginUpdate();
            for (int i = 0; i < 300; ++i) {
                const std::string n = std::to_string(i);
                db->StoreValues({fldTitle, fldArtist, fldGenre, fldLength, fldAlbum, fldFileName},
                                {"Title " + n, "Artist " + std::to_string(i % 17), "Genre " + std::to_string(i % 5),
                                 std::int64_t{60 + i}, "Album " + std::to_string(i % 23), "/music/" + n + ".mp3"},
                                {}, true, false);
            }
            db->EndUpdate();
            db->GetDatabase().Execute("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        auto all = ReadAll(path);
        RemoveDatabase(path);
        return all;
    }();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::uint8_t>& valid = ValidDatabase();
    if (valid.size() < 4096) std::abort();
    std::vector<std::uint8_t> bytes = valid;
    // Each 4 input bytes: a page (of 4096 bytes), an offset in it (2 bytes) and a bit pattern.
    const std::size_t pages = bytes.size() / 4096;
    for (std::size_t i = 0; i + 4 <= size && i < 4 * 64; i += 4) {
        const std::size_t page = data[i] % pages;
        const std::size_t offset = (std::size_t(data[i + 1]) << 8 | data[i + 2]) % 4096;
        bytes[page * 4096 + offset] ^= data[i + 3] ? data[i + 3] : 0xFF;
    }
    const auto path = Folder() / "damaged.sqlite";
    RemoveDatabase(path);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    try {
        auto db = foundation::NewObject<TDatabaseConnection>(foundation::NewObject<TMediaDatabaseDef>(path.string()));
        const bool damaged = !db->Damage().empty();
        try {
            db->CountRecords({});
            TDataset dataset;
            db->OpenSelect(dataset, {}, {}, "Tit", true, fldTitle, {});
            TStringArray genres;
            db->GetDistinctValues(fldGenre, {}, genres, {});
        } catch (const EDatabaseError&) {
        }
        try {
            db->StoreValues({fldTitle, fldFileName}, {std::string("New"), std::string("/music/new.mp3")}, {}, true, false);
            if (damaged) std::abort(); // a damaged file is never written to
        } catch (const EDatabaseError&) {
        }
    } catch (const EDatabaseError& e) {
        if (std::string(e.what()).empty()) std::abort();
    }
    RemoveDatabase(path);
    return 0;
}
