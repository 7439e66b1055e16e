#pragma once
// The decks' tempo store in the song database: a song's analysed tempo and beats are kept in its
// row (BPM and BeatGrid), so a song analysed once is never analysed again, in this session or a
// later one. The pair plugs into each deck's SetTempoStore. A song that is not in the library is
// remembered for the session only. GUI thread only (the library's connection).

#include <functional>
#include <optional>
#include <string>

#include "engine/TempoAnalysis.h"

namespace tornel::library {

class TMediaLibrary;

struct TTempoStore
{
    // The stored analysis of the song; nothing when the song was never analysed or its stored
    // beats cannot be read (it is analysed again).
    std::function<std::optional<engine::TTempoAnalysis>(const std::string& fileName)> lookup;
    // Keeps a finished analysis with the song.
    std::function<void(const std::string& fileName, const engine::TTempoAnalysis& analysis)> keep;
};

// The store over the library's database; the library must outlive the decks that use it.
TTempoStore LibraryTempoStore(TMediaLibrary& library);

} // namespace tornel::library
