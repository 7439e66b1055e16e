/*
 * Case-insensitive text comparison and lookups built on one ASCII fold, plus helpers that build,
 * append to and delete from the text, variant and interface arrays. Every case-insensitive helper
 * goes through FoldCase; FindSorted alone compares bytes exactly.
 */
#include "foundation/ArrayUtils.h"

#include <algorithm>

namespace tornel::foundation {

char FoldCase(char c)
{
    // Folds to upper case. So in CompareText '_' (0x5F) sorts after 'a', which compares as 'A'
    // (0x41).
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

int CompareText(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Comparing as unsigned char puts bytes from 0x80 up, such as UTF-8 sequences, after all
        // ASCII.
        const auto ca = static_cast<unsigned char>(FoldCase(a[i]));
        const auto cb = static_cast<unsigned char>(FoldCase(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter sorts first: "ab" comes before "abc".
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool SameText(std::string_view a, std::string_view b)
{
    // The size test rules out texts of different length before any byte is folded.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

std::ptrdiff_t IndexOfText(std::span<const std::string> texts, std::string_view s)
{
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (SameText(texts[i], s)) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

std::ptrdiff_t IndexOfText(std::initializer_list<std::string_view> texts, std::string_view s)
{
    std::ptrdiff_t i = 0;
    for (const auto text : texts) {
        if (SameText(text, s)) return i;
        ++i;
    }
    return -1;
}

std::ptrdiff_t IndexOfChar(std::string_view chars, char c)
{
    for (std::size_t i = 0; i < chars.size(); ++i)
        if (FoldCase(chars[i]) == FoldCase(c)) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

TStringArray MakeStringArray(std::initializer_list<std::string_view> texts)
{
    TStringArray result;
    result.reserve(texts.size());
    for (const auto text : texts)
        result.emplace_back(text);
    return result;
}

TIntfArray MakeIntfArray(std::initializer_list<com::IUnknown*> items)
{
    TIntfArray result;
    result.reserve(items.size());
    for (auto* item : items)
        result.emplace_back(item);
    return result;
}

void AppendString(TStringArray& array, std::string value)
{
    array.push_back(std::move(value));
}
void AppendVariant(TVarArray& array, TVariant value)
{
    array.push_back(std::move(value));
}
void AppendIntf(TIntfArray& array, com::TComPtr<com::IUnknown> value)
{
    array.push_back(std::move(value));
}

void DeleteString(TStringArray& array, std::ptrdiff_t index)
{
    // Negative and too-large indexes are ignored, so a -1 from IndexOfText can be passed straight
    // in.
    if (index < 0 || static_cast<std::size_t>(index) >= array.size()) return;
    array.erase(array.begin() + index);
}

void DeleteVariant(TVarArray& array, std::ptrdiff_t index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= array.size()) return;
    array.erase(array.begin() + index);
}

std::ptrdiff_t FindSorted(std::string_view s, std::span<const std::string> texts)
{
    std::ptrdiff_t lo = 0;
    // An empty span gives hi = -1, so the loop never runs. With duplicates, whichever equal entry
    // the search meets first is returned.
    std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(texts.size()) - 1;
    while (lo <= hi) {
        const std::ptrdiff_t mid = lo + (hi - lo) / 2;
        // This compare is case-sensitive, unlike the helpers above. The array must be sorted by
        // byte order for the search to find every text.
        const int c = std::string_view(texts[mid]).compare(s);
        if (c == 0) return mid;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

} // namespace tornel::foundation
