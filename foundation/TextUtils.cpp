/*
 * Text search, replace, split and fit helpers that take and return 1-based positions, with 0
 * meaning not found. FindFrom is the common search; the replace and split functions all build on
 * it. Case-insensitive search folds both texts character by character, so folded positions match
 * the originals.
 */
#include "foundation/TextUtils.h"

#include <algorithm>

namespace tornel::foundation {

namespace {

std::string Folded(std::string_view s)
{
    std::string result(s);
    for (char& c : result)
        c = FoldCase(c);
    return result;
}

std::size_t StartIndex(std::size_t start)
{
    // Turns a 1-based start into an index and treats 0 like 1.
    return start == 0 ? 0 : start - 1;
}

} // namespace

std::string StringOfChar(char c, std::ptrdiff_t count)
{
    return count > 0 ? std::string(count, c) : std::string();
}

std::size_t FindFrom(std::string_view s, std::string_view sub, std::size_t start)
{
    const std::size_t from = StartIndex(start);
    if (sub.empty() || from >= s.size()) return 0;
    const std::size_t at = s.find(sub, from);
    // Example: s "abcabc", sub "c", start 4 gives index 3; the match is at index 5, so 6 is
    // returned.
    return at == std::string_view::npos ? 0 : at + 1;
}

std::size_t FindFromCase(std::string_view s, std::string& sub, bool caseSensitive, std::size_t start)
{
    if (caseSensitive) return FindFrom(s, sub, start);
    const std::size_t pos = FindFrom(Folded(s), Folded(sub), start);
    // The matched length equals sub's length because folding keeps lengths.
    if (pos > 0) sub = std::string(s.substr(pos - 1, sub.size()));
    return pos;
}

std::size_t FindFirstOf(std::string_view s, std::span<const std::string> subs, std::size_t start,
                        std::string& found)
{
    std::size_t best = 0;
    found.clear();
    for (const auto& sub : subs) {
        const std::size_t pos = FindFrom(s, sub, start);
        // The strict < keeps the earlier sub when two start at the same position.
        if (pos > 0 && (best == 0 || pos < best)) {
            best = pos;
            found = sub;
        }
    }
    return best;
}

bool ReplaceFirst(std::string& s, std::string_view oldText, std::string_view newText)
{
    const std::size_t pos = FindFrom(s, oldText);
    if (pos == 0) return false;
    s.replace(pos - 1, oldText.size(), newText);
    return true;
}

bool ReplaceAll(std::string& s, std::string_view oldText, std::string_view newText)
{
    if (oldText.empty()) return false;
    // A newText containing oldText would make the rescan loop below endless, so a single
    // left-to-right pass is used instead.
    if (newText.find(oldText) != std::string_view::npos) return ReplaceText(s, oldText, newText, kReplaceAll);
    bool any = false;
    // Each round searches again from the start, so text made by a replacement can match again.
    // Example: "aab" with "ab" becoming "b" gives "ab", then "b".
    while (ReplaceFirst(s, oldText, newText))
        any = true;
    return any;
}

bool InsideQuotes(std::string_view s, std::size_t pos)
{
    std::size_t quotes = 0;
    // Counts every quote character before pos, with no difference between ' and ". Example: s `x
    // "a"`, pos 4 sees one quote, so it is inside.
    const std::size_t end = std::min(StartIndex(pos), s.size());
    for (std::size_t i = 0; i < end; ++i)
        if (s[i] == '"' || s[i] == '\'') ++quotes;
    return quotes % 2 == 1;
}

bool ReplaceText(std::string& s, std::string_view oldText, std::string_view newText, unsigned flags)
{
    if (oldText.empty()) return false;
    bool any = false;
    std::size_t start = 1;
    while (true) {
        const std::size_t pos = FindFrom(s, oldText, start);
        if (pos == 0) break;
        if ((flags & kSkipInQuotes) && InsideQuotes(s, pos)) {
            // Skips past the occurrence left in place, so it is not found again.
            start = pos + oldText.size();
        } else {
            s.replace(pos - 1, oldText.size(), newText);
            any = true;
            // Resumes after the inserted text, so oldText inside newText is never rescanned.
            start = pos + newText.size();
        }
        if (!(flags & kReplaceAll)) break;
    }
    return any;
}

void ReplaceChars(std::string& s, std::string_view chars, std::span<const std::string> replacements)
{
    std::string result;
    result.reserve(s.size());
    for (const char c : s) {
        const std::ptrdiff_t index = IndexOfChar(chars, c);
        if (index < 0)
            result += c;
        else if (static_cast<std::size_t>(index) < replacements.size())
            result += replacements[index];
    }
    s = std::move(result);
}

std::size_t SplitAt(std::string_view s, std::string& before, std::string& after, std::string_view separator)
{
    const std::size_t pos = FindFrom(s, separator);
    // An empty separator is never found, so the whole text goes to before.
    if (pos == 0) {
        before = std::string(s);
        after.clear();
        return 0;
    }
    before = std::string(s.substr(0, pos - 1));
    after = std::string(s.substr(pos - 1 + separator.size()));
    return pos;
}

std::size_t SplitBracket(std::string_view s, std::string& before, std::string& inside, std::string& after,
                         char open, char close)
{
    const auto fail = [&]() -> std::size_t {
        before = std::string(s);
        inside.clear();
        after.clear();
        return 0;
    };
    // Only the first open character is considered; a close character before it is ignored.
    const std::size_t openAt = s.find(open);
    if (openAt == std::string_view::npos) return fail();
    int depth = 0;
    for (std::size_t i = openAt + 1; i < s.size(); ++i) {
        if (s[i] == open) {
            ++depth;
        } else if (s[i] == close) {
            // Depth counts nested opens. Example: "f[a[b]c]d" gives before "f", inside "a[b]c",
            // after "d", and returns 2.
            if (depth == 0) {
                before = std::string(s.substr(0, openAt));
                inside = std::string(s.substr(openAt + 1, i - openAt - 1));
                after = std::string(s.substr(i + 1));
                return openAt + 1;
            }
            --depth;
        }
    }
    return fail();
}

TStringArray Split(std::string_view s, std::string_view separator)
{
    TStringArray result;
    std::string rest(s);
    std::string before;
    std::string after;
    // Stops once the remainder is empty. So "a,b," gives "a" and "b", while ",a" gives "" and "a".
    // An empty separator yields s as one element.
    while (!rest.empty()) {
        SplitAt(rest, before, after, separator);
        result.push_back(before);
        rest = after;
    }
    return result;
}

std::string JoinNonEmpty(std::span<const std::string> texts, std::string_view separator)
{
    std::string result;
    for (const auto& text : texts) {
        if (text.empty()) continue;
        if (!result.empty()) result += separator;
        result += text;
    }
    return result;
}

std::string FitText(std::string_view s, int width, const TTextWidth& measure, std::string_view suffix)
{
    // Without a measure the text is returned unshortened.
    if (!measure || measure(s) <= width) return std::string(s);
    const int room = width - measure(suffix);
    // Prefix lengths that end on a whole UTF-8 character.
    std::size_t best = 0;
    for (std::size_t len = 1; len <= s.size(); ++len) {
        // Bytes 10xxxxxx continue a UTF-8 character, so cutting before one would split it.
        if (len < s.size() && (static_cast<unsigned char>(s[len]) & 0xC0) == 0x80) continue;
        // Stops at the first prefix that is too wide, treating width as growing with length. When
        // nothing fits, only the suffix is returned.
        if (measure(s.substr(0, len)) > room) break;
        best = len;
    }
    return std::string(s.substr(0, best)) + std::string(suffix);
}

} // namespace tornel::foundation
