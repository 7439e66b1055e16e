/*
 * Maps each song or playlist problem to its own string identifier and formats that text with the
 * file name as the argument. Problems without a text of their own share the generic file-open
 * text, so every value yields some message.
 */
#include "strings/SongProblemText.h"

#include "strings/LanguageText.h"

namespace tornel::skin {

std::string SongProblemText(streams::TSongProblem problem, const std::string& name, std::int64_t position)
{
    using streams::TSongProblem;
    switch (problem) {
    // Each text gets the name as its first argument, so a translation must read it with "%s" or
    // FormatLanguageText falls back to English.
    case TSongProblem::NotFound: return FormatLanguageText(stridSongNotFound, {name});
    case TSongProblem::Folder: return FormatLanguageText(stridSongIsFolder, {name});
    case TSongProblem::NotAFile: return FormatLanguageText(stridSongNotAFile, {name});
    case TSongProblem::NoPermission: return FormatLanguageText(stridSongNoPermission, {name});
    case TSongProblem::Empty: return FormatLanguageText(stridSongEmpty, {name});
    case TSongProblem::Text: return FormatLanguageText(stridSongIsText, {name});
    case TSongProblem::Image: return FormatLanguageText(stridSongIsImage, {name});
    case TSongProblem::Archive: return FormatLanguageText(stridSongIsArchive, {name});
    case TSongProblem::NotMedia: return FormatLanguageText(stridSongNotMedia, {name});
    case TSongProblem::NoDecoder: return FormatLanguageText(stridSongNoDecoder, {name});
    case TSongProblem::Damaged:
        // The position is passed as decimal text, so the DamagedAt format must also take it with
        // "%s"; position 4096 becomes the argument "4096". The default -1, or any negative value,
        // picks the text without a position.
        if (position >= 0) return FormatLanguageText(stridSongDamagedAt, {name, std::to_string(position)});
        return FormatLanguageText(stridSongDamaged, {name});
    case TSongProblem::LinkLoop: return FormatLanguageText(stridSongLinkLoop, {name});
    case TSongProblem::Address: return FormatLanguageText(stridSongIsAddress, {name});
    // None, and any value outside these cases, leaves the switch and gets the generic text below.
    case TSongProblem::None: break;
    }
    return FormatLanguageText(stridFileOpenError, {name});
}

std::string PlaylistProblemText(TPlaylistProblem problem, const std::string& name)
{
    switch (problem) {
    case TPlaylistProblem::NotFound: return FormatLanguageText(stridPlaylistNotFound, {name});
    case TPlaylistProblem::Folder: return FormatLanguageText(stridPlaylistIsFolder, {name});
    case TPlaylistProblem::NotAFile: return FormatLanguageText(stridPlaylistNotAFile, {name});
    case TPlaylistProblem::NoPermission: return FormatLanguageText(stridPlaylistNoPermission, {name});
    case TPlaylistProblem::Empty: return FormatLanguageText(stridPlaylistEmpty, {name});
    case TPlaylistProblem::TooLarge: return FormatLanguageText(stridPlaylistTooLarge, {name});
    case TPlaylistProblem::NotText: return FormatLanguageText(stridPlaylistNotText, {name});
    case TPlaylistProblem::NotM3U: return FormatLanguageText(stridPlaylistNotM3U, {name});
    case TPlaylistProblem::ReadError:
    // A read error has no text of its own, so it falls through with None to the generic file-open
    // text.
    case TPlaylistProblem::None: break;
    }
    return FormatLanguageText(stridFileOpenError, {name});
}

} // namespace tornel::skin
