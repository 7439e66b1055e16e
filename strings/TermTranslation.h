#pragma once
// The built-in translations of the media library's terms (column titles, length classes), in
// English, French and Spanish; the current language's index picks the column.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tornel::skin {

// The table's rows: English, French, Spanish.
std::span<const std::array<std::string_view, 3>> BuiltInTerms();

// The term in the current language; text unchanged when it is not a built-in term.
std::string TranslateTerm(std::string_view text);
std::string TranslateTerm(std::string_view text, std::int32_t languageIndex);

} // namespace tornel::skin
