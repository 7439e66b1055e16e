/*
 * Defines the song database's layout: a fixed catalogue of field kinds, plus a list of song
 * columns that each name one kind by its ID. GetField joins a column with its kind to build the
 * field definition the database layer asks for. The type, key and editable flags, display name,
 * classifier and translator come from the catalogue, while the column name and visibility come
 * from the column list. Only one table is offered, and no lookups.
 */
#include "library/MediaDatabaseDef.h"

#include "library/DatabaseError.h"
#include "library/MusicClassifierSet.h"
#include "library/MusicTranslatorSet.h"

namespace tornel::library {

namespace {

using enum TDBFieldType;

// Each row holds the ID, display name, type, key flag, editable flag, width, classifier and
// translator. The two GUID fields are the only keys, and only Year, Length and Key have anything
// but kNoIndex in the last two places.
constexpr TMusicFieldKind kCatalogue[] = {
    {"fldID", "ID", dtGuid, true, false, 0, kNoIndex, kNoIndex},
    {"fldTitle", "Title", dtText, false, true, 200, kNoIndex, kNoIndex},
    {"fldGenre", "Genre", dtText, false, true, 50, kNoIndex, kNoIndex},
    {"fldArtist", "Artist", dtText, false, true, 100, kNoIndex, kNoIndex},
    {"fldInterpreter", "Interpreter", dtText, false, true, 100, kNoIndex, kNoIndex},
    {"fldComposer", "Composer", dtText, false, true, 100, kNoIndex, kNoIndex},
    {"fldFileName", "File name", dtText, false, false, 100, kNoIndex, kNoIndex},
    {"fldYear", "Year", dtInteger, false, true, 40, 0, 0},
    {"fldLength", "Length", dtInteger, false, false, 40, 1, 1},
    {"fldBPM", "BPM", dtInteger, false, false, 40, kNoIndex, kNoIndex},
    {"fldBPMOffset", "BPM offset", dtInteger, false, false, 40, kNoIndex, kNoIndex},
    {"fldJoker", "Is joker?", dtBoolean, false, true, 40, kNoIndex, kNoIndex},
    {"fldText", "Text", dtText, false, true, 40, kNoIndex, kNoIndex},
    {"fldComment", "Comment", dtText, false, true, 100, kNoIndex, kNoIndex},
    {"fldSongAlbum", "Album", dtText, false, true, 0, kNoIndex, kNoIndex},
    {"fldAlbumID", "Album ID", dtGuid, true, false, 0, kNoIndex, kNoIndex},
    {"fldAlbum", "Album title", dtText, false, true, 150, kNoIndex, kNoIndex},
    {"fldCountry", "Country", dtText, false, true, 50, kNoIndex, kNoIndex},
    {"fldLanguage", "Language", dtText, false, true, 70, kNoIndex, kNoIndex},
    {"fldAuthor", "Author", dtText, false, true, 100, kNoIndex, kNoIndex},
    {"fldEditor", "Editor", dtText, false, true, 100, kNoIndex, kNoIndex},
    {"fldProducer", "Producer", dtText, false, true, 100, kNoIndex, kNoIndex},
    {"fldDistributor", "Distributor", dtText, false, true, 100, kNoIndex, kNoIndex},
    {"fldLabel", "Label", dtText, false, true, 50, kNoIndex, kNoIndex},
    {"fldCDDB", "CDDB reference", dtText, false, false, 0, kNoIndex, kNoIndex},
    {"fldInfo", "Info", dtText, false, true, 0, kNoIndex, kNoIndex},
    {"fldSongLookup", "Song", dtText, false, true, 0, kNoIndex, kNoIndex},
    {"fldBeatGrid", "Beat grid", dtText, false, false, 0, kNoIndex, kNoIndex},
    {"fldKey", "Key", dtInteger, false, false, 40, kNoIndex, 2},
    {"fldKeyStrength", "Key strength", dtInteger, false, false, 40, kNoIndex, kNoIndex},
};

struct TSongColumn
{
    // The column's name in the songs table.
    const char* Column;
    // The catalogue ID that supplies the column's type, flags and display name. It must match an
    // ID in kCatalogue, or GetField throws.
    const char* FieldID;
    bool Shown = true; // false: kept in the file, never a column of the grid or the navigator
};

// The decks' tempo analysis is kept with the song: its tempo (beats per minute, a whole number,
// shown in the grid) and its beats (the engine's storage form).
constexpr TSongColumn kSongColumns[] = {
    {"ID", "fldID"},          {"Title", "fldTitle"},
    {"Artist", "fldArtist"},  {"Gender", "fldGenre"},
    {"Length", "fldLength"},  {"Album", "fldAlbum"},
    {"Info", "fldInfo"},      {"FileName", "fldFileName"},
    {"BPM", "fldBPM"},        {"BeatGrid", "fldBeatGrid", false},
    // The key analysed with the tempo (schema version 4): the key as its place round the wheel
    // (library/KeyColumn.h) and its strength in percent.
    {"Key", "fldKey"},        {"KeyStrength", "fldKeyStrength", false},
};

} // namespace

std::span<const TMusicFieldKind> MusicFieldCatalogue()
{
    return kCatalogue;
}

// An empty path is replaced by DefaultDatabasePath() here, so m_path is settled once at
// construction.
TMediaDatabaseDef::TMediaDatabaseDef(std::string databasePath)
    : m_path(databasePath.empty() ? DefaultDatabasePath() : std::move(databasePath))
{}

TTableDef TMediaDatabaseDef::GetTable(std::int32_t index)
{
    // Only table 0 exists, which matches GetTableCount returning 1.
    if (index != 0) throw EDatabaseError("Index out of range");
    // The table's ID and its name are both kSongsTable.
    return TTableDef{kSongsTable, kSongsTable, "", true};
}

std::int32_t TMediaDatabaseDef::GetFieldCount()
{
    // Twelve: every entry of kSongColumns, hidden ones included.
    return static_cast<std::int32_t>(std::size(kSongColumns));
}

TFieldDef TMediaDatabaseDef::GetField(std::int32_t index)
{
    if (index < 0 || index >= GetFieldCount()) throw EDatabaseError("Index out of range");
    const TSongColumn& column = kSongColumns[index];
    // Linear search of the 30 catalogue kinds for the column's FieldID. Every FieldID in
    // kSongColumns is present, so the throw after the loop is reached only if the two tables stop
    // matching.
    for (const auto& kind : kCatalogue) {
        if (std::string_view(kind.ID) != column.FieldID) continue;
        TFieldDef def;
        def.Column = column.Column;
        def.TableID = kSongsTable;
        def.ID = kind.ID;
        def.IsKey = kind.IsKey;
        def.FieldType = kind.FieldType;
        def.Classifier = kind.Classifier;
        def.Translator = kind.Translator;
        def.Editable = kind.Editable;
        def.DisplayName = kind.DisplayName;
        // Hidden columns get width 0, so BeatGrid and KeyStrength keep their data but take no
        // room.
        def.Width = column.Shown ? kind.Width : 0;
        // Names and stored analyses are compared as they are (and need no folded copy).
        def.CaseSensitive =
            std::string_view(kind.ID) == fldFileName || std::string_view(kind.ID) == fldBeatGrid;
        return def;
    }
    throw EDatabaseError("Field \"" + std::string(column.FieldID) + "\" doesn't exist");
}

TLookupInfo TMediaDatabaseDef::GetLookup(std::int32_t)
{
    // No lookups exist (GetLookupCount is 0), so every index is out of range.
    throw EDatabaseError("Index out of range");
}

com::TComPtr<IClassifierSet> TMediaDatabaseDef::GetClassifiers()
{
    return TMusicClassifierSet::Instance();
}

com::TComPtr<ITranslatorSet> TMediaDatabaseDef::GetTranslators()
{
    return TMusicTranslatorSet::Instance();
}

} // namespace tornel::library
