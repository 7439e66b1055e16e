#pragma once
// The decks' tempo analyses kept from one run to the next: a song loaded again, even after a
// restart, gets its tempo and beats at once instead of being decoded again. One line per song in
// a file of the user's cache folder: "<size> <modified> <analysis>\t<file name>", the analysis
// in its storage form (EncodeTempoAnalysis). A song whose size or time of change differs is
// analysed again; a damaged line is skipped. GUI thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "engine/TempoAnalysis.h"

namespace tornel::app {

class TTempoStore
{
public:
    // file: the store (none: Tempo.txt in the user's cache folder).
    explicit TTempoStore(std::filesystem::path file = {});

    std::optional<engine::TTempoAnalysis> Lookup(const std::string& fileName);
    void Keep(const std::string& fileName, const engine::TTempoAnalysis& analysis);

private:
    struct TEntry
    {
        std::uintmax_t size = 0;
        std::int64_t modified = 0;
        std::string analysis;
    };
    static bool Identity(const std::string& fileName, std::uintmax_t& size, std::int64_t& modified);

    std::filesystem::path m_file;
    std::map<std::string, TEntry> m_entries;
};

} // namespace tornel::app
