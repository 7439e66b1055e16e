#include "strings/LanguageMappings.h"

namespace tornel::skin {

TLanguageMappings& TLanguageMappings::Instance()
{
    static TLanguageMappings instance;
    return instance;
}

foundation::TMapStringToString& TLanguageMappings::Table(const std::string& language)
{
    auto& table = m_tables[language];
    if (!table) table = std::make_unique<foundation::TMapStringToString>();
    return *table;
}

bool TLanguageMappings::Add(const std::string& language, const std::string& key, const std::string& value)
{
    auto& table = Table(language);
    // The same pair again (a skin loaded a second time, in another size or language) changes
    // nothing and is no conflict; another translation of a text already mapped is.
    if (table.Contains(key)) return table.Lookup(key) == value;
    table.Add(key, value);
    return true;
}

std::string TLanguageMappings::Map(const std::string& language, const std::string& text) const
{
    const auto it = m_tables.find(language);
    if (it == m_tables.end()) return text;
    std::string value = it->second->Lookup(text);
    return value.empty() ? text : value;
}

} // namespace tornel::skin
