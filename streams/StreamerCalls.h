#pragma once
// The executable's calls into the streamer family: opening a song for a deck, reading a song's
// tags and duration, creating the WAV file writer and the reverse reader, and the rewrite of CD
// track names. Every failure on a creation path raises com::EComError carrying the result and
// its text; only the tag reader swallows failures.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/formats/WaveFormats.h"
#include "platform/com/ComCreate.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::streams {

// Raised when no streamer opens a song; Reason() is what the readers said about the file (kept
// for the log), empty when they said nothing.
class ESongOpenError : public com::EComError
{
public:
    ESongOpenError(com::HRESULT result, std::string reason)
        : com::EComError(result, reason.empty() ? com::ResultText(result) : reason), m_reason(std::move(reason))
    {
    }
    const std::string& Reason() const { return m_reason; }

private:
    std::string m_reason;
};

// Opens a song for playback through the input mapper (raises ESongOpenError when it cannot). A song that is not plain 16-bit stereo PCM
// is asked for again as 16-bit stereo PCM of its own rate, so a deck only ever reads 16-bit stereo
// (when the format cannot be read at all, the streamer is used as it is).
com::TComPtr<IInStreamer> OpenSongForPlayback(const std::string& fileName);

struct TSongTags
{
    bool opened = false; // false when no streamer could open the file
    std::string title, author, genre, album, description;
    std::int64_t seconds = 0; // whole seconds
};
// Reads the text tags and the duration; never raises, answers what it could read.
TSongTags ReadSongTags(const std::string& fileName);

// Creates a WAV file written in fileFormat for data arriving in sourceFormat (null = the same),
// through the output mapper. The file is closed when the last reference is released.
com::TComPtr<IOutStreamer> CreateWavWriter(const std::string& fileName, const WAVEFORMATEX* fileFormat,
                                           const WAVEFORMATEX* sourceFormat);

// Creates the reverse reader over a song's streamer.
com::TComPtr<IReverseStreamer> CreateReverseReader(IInStreamer* source);

// CD track names. A name ending in ".cda" (any case), such as "D:\Track03.cda" from a playlist
// made on a machine with drive letters, is rewritten into the form a CD streamer reads:
//   player form "wmpcd://<cd index>/<track>", drive form "//<cd index>/<track - 1>.cdt",
// where the CD index counts the CD drives among the letters A: up to the name's own letter.
// Linux has no drive letters: names without one, and names whose letter is no CD drive, stay
// as they are (and then open, or fail to, like any other name).
enum class TCdNameForm
{
    Player,
    Drive
};
enum class TDriveType
{
    Unknown,
    NoRootDir,
    Removable,
    Fixed,
    Remote,
    CdRom,
    RamDisk
};
// Answers the type of a drive root such as "D:".
using TDriveTypeQuery = std::function<TDriveType(const std::string& root)>;
// The system's answer: no drive letter exists here, so every letter is NoRootDir.
TDriveType SystemDriveType(const std::string& root);

std::string RewriteCdTrackName(const std::string& fileName, TCdNameForm form,
                               const TDriveTypeQuery& driveType = SystemDriveType);

} // namespace tornel::streams
