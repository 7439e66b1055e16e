#pragma once
// Text helpers. Positions are 1-based; 0 means "not found".

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/ArrayUtils.h"

namespace tornel::foundation {

std::string StringOfChar(char c, std::ptrdiff_t count);

// Position of sub in s at or after start; 0 when absent (or sub is empty).
std::size_t FindFrom(std::string_view s, std::string_view sub, std::size_t start = 1);
// As FindFrom; without case sensitivity both are compared folded and, when found, sub is
// replaced by the text of s found at that position.
std::size_t FindFromCase(std::string_view s, std::string& sub, bool caseSensitive, std::size_t start = 1);
// The smallest position >= start of any of subs; found is that sub (on equal positions the
// earlier sub wins). 0 (found empty) when none occurs.
std::size_t FindFirstOf(std::string_view s, std::span<const std::string> subs, std::size_t start,
                        std::string& found);

bool ReplaceFirst(std::string& s, std::string_view oldText, std::string_view newText);
// Replaces until no occurrence is left. When newText itself contains oldText, repeating would
// never end: every occurrence is then replaced once, left to right.
bool ReplaceAll(std::string& s, std::string_view oldText, std::string_view newText);

// Whether pos lies inside a quoted part of s (single and double quotes both count).
bool InsideQuotes(std::string_view s, std::size_t pos);

enum TReplaceFlags : unsigned
{
    kReplaceAll = 1,  // every occurrence, not only the first
    kSkipInQuotes = 2 // leave occurrences inside quotes
};
// Replaces occurrences of oldText, scanning on after each replaced or skipped occurrence; true
// when anything was replaced. Without kReplaceAll only the first occurrence is considered.
bool ReplaceText(std::string& s, std::string_view oldText, std::string_view newText, unsigned flags);

// Every character of s found in chars (without regard to case) becomes the replacement of the
// same index (a missing replacement removes the character).
void ReplaceChars(std::string& s, std::string_view chars, std::span<const std::string> replacements);

// Text before and after the first separator; the separator's position, or 0 with before = s.
std::size_t SplitAt(std::string_view s, std::string& before, std::string& after, std::string_view separator);
// Text before the first open character, between it and its matching close character (nested
// pairs skipped), and after it; the open character's position, or 0 (before = s) when there is
// no open character or no matching close.
std::size_t SplitBracket(std::string_view s, std::string& before, std::string& inside, std::string& after,
                         char open = '[', char close = ']');
// Repeated SplitAt; a trailing separator adds no empty element, an empty text gives none.
TStringArray Split(std::string_view s, std::string_view separator);
std::string JoinNonEmpty(std::span<const std::string> texts, std::string_view separator);

// Text width in pixels, measured by the caller's canvas.
using TTextWidth = std::function<int(std::string_view text)>;
// s when it fits into width; otherwise its longest prefix (whole characters) that fits into
// width - width(suffix), followed by suffix.
std::string FitText(std::string_view s, int width, const TTextWidth& measure,
                    std::string_view suffix = "...");

} // namespace tornel::foundation
