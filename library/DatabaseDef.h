#pragma once
// What a database definition hands out: tables, fields and lookups by stable identifiers, and
// the classifier and translator sets its fields refer to by index.

#include <cstdint>
#include <string>

#include "foundation/InterfacedObject.h"
#include "library/Classifiers.h"
#include "library/Translators.h"

namespace tornel::library {

enum class TDBFieldType : std::uint8_t { dtText = 0, dtInteger = 1, dtAutoInteger = 2, dtBoolean = 3, dtGuid = 4 };

inline constexpr std::uint8_t kNoIndex = 255; // no classifier, no translator

struct TTableDef
{
    std::string ID;
    std::string Name;
    std::string Extra;
    bool Flag = false;
};

struct TFieldDef
{
    std::string Column;
    std::string TableID;
    std::string ID;
    bool IsKey = false;
    TDBFieldType FieldType = TDBFieldType::dtText;
    std::uint8_t Classifier = kNoIndex;
    std::uint8_t Translator = kNoIndex;
    bool Editable = false;
    std::string DisplayName;
    std::int32_t Width = 0;
    // Text compared letter for letter (file names); other text fields ignore letter case.
    bool CaseSensitive = false;
};

struct TLookupInfo
{
    std::string FieldID;
    std::string TargetFieldID;
    bool Join = false;
    std::string DisplayFieldID;
};

struct IDatabaseDef : com::IUnknown
{
    TORNEL_INTERFACE_ID("{5C0E4A57-1B7E-4C69-9A21-7F3B0D6E2A10}");
    // The database file's path.
    virtual std::string GetConnectionString() = 0;
    virtual std::int32_t GetTableCount() = 0;
    virtual TTableDef GetTable(std::int32_t index) = 0;
    virtual std::int32_t GetFieldCount() = 0;
    virtual TFieldDef GetField(std::int32_t index) = 0;
    virtual std::int32_t GetLookupCount() = 0;
    virtual TLookupInfo GetLookup(std::int32_t index) = 0;
    virtual com::TComPtr<IClassifierSet> GetClassifiers() = 0;
    virtual com::TComPtr<ITranslatorSet> GetTranslators() = 0;

protected:
    ~IDatabaseDef() = default;
};

} // namespace tornel::library
