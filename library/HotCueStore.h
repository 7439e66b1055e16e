#pragma once
// The decks' hot cue store in the song database: a song's cues are kept in the HotCues table under
// its file's name, so they come back whenever the song is loaded again, in this session or a later
// one, whether or not the song is in the library. Without a database (it could not be opened) the
// cues are kept for the session. GUI thread only (the library's connection).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tornel::library {

class TMediaLibrary;

struct TStoredCue
{
    std::int32_t slot = 0;   // 1..8
    std::int64_t frame = 0;  // of the song's PCM
    std::uint32_t colour = 0; // 0xRRGGBB
    std::string label;
};

struct THotCueStore
{
    // The song's cues, by slot; none for a song never given one (or when the store cannot answer).
    std::function<std::vector<TStoredCue>(const std::string& fileName)> lookup;
    // Replaces the song's cues with these; raises EDatabaseError when the file cannot be written
    // (a full disk, a file opened for reading only): the cues stay for the session.
    std::function<void(const std::string& fileName, const std::vector<TStoredCue>& cues)> keep;
};

// The store over the library's database; the library must outlive the decks that use it.
THotCueStore LibraryHotCueStore(TMediaLibrary& library);

} // namespace tornel::library
