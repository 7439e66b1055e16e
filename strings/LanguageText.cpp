/*
 * Free functions over the program-wide singletons. Texts by identifier come from TSkinStrings,
 * while skin strings and mappings go into the language collection and the mapping tables.
 */
#include "strings/LanguageText.h"

#include "strings/LanguageMappings.h"
#include "strings/LanguageStringsCollection.h"
#include "strings/SkinStrings.h"

namespace tornel::skin {

std::string LanguageText(TStringId id)
{
    return TSkinStrings::Instance().Text(static_cast<std::size_t>(id));
}

std::string FormatLanguageText(TStringId id, std::initializer_list<TFormatArg> args)
{
    TSkinStrings& strings = TSkinStrings::Instance();
    // When the current language's text cannot be formatted with args, the default text is tried,
    // and it is returned unformatted if that fails too.
    if (auto text = FormatText(strings.Text(static_cast<std::size_t>(id)), args)) return *text;
    const std::string english = strings.DefaultText(static_cast<std::size_t>(id));
    if (auto text = FormatText(english, args)) return *text;
    return english; // the caller passed arguments the text never takes
}

std::string MapSkinText(const std::string& text)
{
    // Maps with the language TSkinStrings holds at the time of the call, so SwitchLanguage changes
    // later results.
    return TLanguageMappings::Instance().Map(TSkinStrings::Instance().Language(), text);
}

void AddSkinString(const std::string& language, const std::string& id, const std::string& text)
{
    TLanguageStringsCollection::Instance().Language(language)->SetText(id, text);
}

bool AddSkinMapping(const std::string& language, const std::string& key, const std::string& value)
{
    return TLanguageMappings::Instance().Add(language, key, value);
}

void ApplyCurrentLanguage()
{
    TSkinStrings::Instance().ApplyLanguage(&TLanguageStringsCollection::Instance());
}

void SwitchLanguage(const std::string& name)
{
    TSkinStrings& strings = TSkinStrings::Instance();
    // The name is set before the texts are reset and the collection applied, so ApplyLanguage runs
    // with the new name.
    strings.SetLanguage(name);
    strings.ResetTexts();
    ApplyCurrentLanguage();
}

} // namespace tornel::skin
