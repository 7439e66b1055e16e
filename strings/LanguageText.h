#pragma once
// What the rest of the program uses to show texts in the current language, and what the skin
// loader calls for the Strings, String, Language and Mapping tags.

#include <initializer_list>
#include <string>
#include <string_view>

#include "strings/StringIds.h"
#include "strings/TextFormat.h"

namespace tornel::skin {

// The current text of an identifier.
std::string LanguageText(TStringId id);
// The current text formatted with args; when a translated text does not fit args, the built-in
// English text is used instead.
std::string FormatLanguageText(TStringId id, std::initializer_list<TFormatArg> args);

// A literal text of the skin in the current language (itself when no mapping exists).
std::string MapSkinText(const std::string& text);

// A String tag: language empty for one directly under Strings (the neutral set), else the
// language of its Language tag.
void AddSkinString(const std::string& language, const std::string& id, const std::string& text);
// A Mapping tag of a Language; false (and the pair dropped) when the key is already mapped.
bool AddSkinMapping(const std::string& language, const std::string& key, const std::string& value);
// Applies the current language to the string table (when a skin's root finished loading).
void ApplyCurrentLanguage();
// Makes name the current language: texts go back to their defaults and name's texts (or the
// neutral ones) are applied.
void SwitchLanguage(const std::string& name);

} // namespace tornel::skin
