#pragma once
// The music library's database definition: one table "Songs" whose twelve fields come from the
// music field catalogue.

#include <array>
#include <span>

#include "library/DatabaseDef.h"

namespace tornel::library {

// Song field identifiers.
inline constexpr const char* fldID = "fldID";
inline constexpr const char* fldTitle = "fldTitle";
inline constexpr const char* fldArtist = "fldArtist";
inline constexpr const char* fldGenre = "fldGenre";
inline constexpr const char* fldLength = "fldLength"; // whole seconds
inline constexpr const char* fldAlbum = "fldAlbum";
inline constexpr const char* fldInfo = "fldInfo";
inline constexpr const char* fldFileName = "fldFileName";
inline constexpr const char* fldBPM = "fldBPM";           // the analysed tempo, beats per minute
inline constexpr const char* fldBeatGrid = "fldBeatGrid"; // the analysed beats (engine storage form)
inline constexpr const char* fldKey = "fldKey";                 // the analysed key (library/KeyColumn.h)
inline constexpr const char* fldKeyStrength = "fldKeyStrength"; // the key's strength, percent

inline constexpr const char* kSongsTable = "Songs";

// One kind of field music tables take their fields from.
struct TMusicFieldKind
{
    const char* ID;
    const char* DisplayName;
    TDBFieldType FieldType;
    bool IsKey;
    bool Editable;
    std::int32_t Width;
    std::uint8_t Classifier;
    std::uint8_t Translator;
};

// The 30 field kinds, in catalogue order.
std::span<const TMusicFieldKind> MusicFieldCatalogue();

class TMediaDatabaseDef : public foundation::TInterfaced<foundation::TInterfacedObject, IDatabaseDef>
{
public:
    // databasePath: the database file; empty for the user's song database.
    explicit TMediaDatabaseDef(std::string databasePath = {});

    std::string GetConnectionString() override { return m_path; }
    std::int32_t GetTableCount() override { return 1; }
    TTableDef GetTable(std::int32_t index) override;
    std::int32_t GetFieldCount() override;
    TFieldDef GetField(std::int32_t index) override;
    std::int32_t GetLookupCount() override { return 0; }
    TLookupInfo GetLookup(std::int32_t index) override;
    com::TComPtr<IClassifierSet> GetClassifiers() override;
    com::TComPtr<ITranslatorSet> GetTranslators() override;

private:
    std::string m_path;
};

// The user's song database file: "DB/db.sqlite" in the user's data folder.
std::string DefaultDatabasePath();

} // namespace tornel::library
