#pragma once
// Dynamic arrays of texts, variants and interfaces, and small helpers over them.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

namespace tornel::foundation {

using TStringArray = std::vector<std::string>;
using TVariant = std::variant<std::monostate, bool, std::int64_t, double, std::string>;
using TVarArray = std::vector<TVariant>;
using TIntfArray = std::vector<com::TComPtr<com::IUnknown>>;

// Letter case folded the same way everywhere Tornel compares "without regard to case": ASCII
// letters fold, other bytes (UTF-8 sequences included) compare as they are.
char FoldCase(char c);
bool SameText(std::string_view a, std::string_view b);
// <0, 0, >0 like strcmp, without regard to case.
int CompareText(std::string_view a, std::string_view b);

// First index whose text equals s without regard to case; -1 when none.
std::ptrdiff_t IndexOfText(std::span<const std::string> texts, std::string_view s);
std::ptrdiff_t IndexOfText(std::initializer_list<std::string_view> texts, std::string_view s);
// First index of c, without regard to case; -1 when none.
std::ptrdiff_t IndexOfChar(std::string_view chars, char c);

TStringArray MakeStringArray(std::initializer_list<std::string_view> texts);
TIntfArray MakeIntfArray(std::initializer_list<com::IUnknown*> items);

void AppendString(TStringArray& array, std::string value);
void AppendVariant(TVarArray& array, TVariant value);
void AppendIntf(TIntfArray& array, com::TComPtr<com::IUnknown> value);
// Removes the element at index (out of range: nothing happens).
void DeleteString(TStringArray& array, std::ptrdiff_t index);
void DeleteVariant(TVarArray& array, std::ptrdiff_t index);

// Binary search in an ascending, case-sensitively sorted array; index or -1.
std::ptrdiff_t FindSorted(std::string_view s, std::span<const std::string> texts);

} // namespace tornel::foundation
