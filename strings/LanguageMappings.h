#pragma once
// Translations of the literal texts a skin writes in its own controls: one table per language
// name, created on first use. Skins loaded later add to the tables and never empty them.

#include <map>
#include <memory>
#include <string>

#include "foundation/MapStringToString.h"

namespace tornel::skin {

class TLanguageMappings
{
public:
    // The program's tables, created on first use.
    static TLanguageMappings& Instance();

    // The table of a language (created empty when new).
    foundation::TMapStringToString& Table(const std::string& language);
    // Adds a pair; false (the pair dropped) when the table maps the key to another text already
    // (the same pair again is accepted and changes nothing).
    bool Add(const std::string& language, const std::string& key, const std::string& value);
    // The translation of text in language; text itself when there is none (or it is empty).
    std::string Map(const std::string& language, const std::string& text) const;

private:
    std::map<std::string, std::unique_ptr<foundation::TMapStringToString>> m_tables;
};

} // namespace tornel::skin
