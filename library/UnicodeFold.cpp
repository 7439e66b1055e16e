/*
 * Folds the letter case of UTF-8 text so that texts can be compared and LIKE-matched without
 * regard to case. Each code point is decoded, mapped by fixed-offset ranges, alternating
 * upper/lower pair ranges and single mappings, then encoded again. Invalid bytes decode to a
 * reserved range and encode back to the same byte, so FoldText returns them as they came. A table
 * built on first use holds the mapping for code points below 0x2200. CompareFolded compares folded
 * code points without building copies; TLikePattern folds a pattern once into items that Match
 * walks over many texts.
 */
#include "library/UnicodeFold.h"

#include <vector>

namespace tornel::library {

namespace {

// Invalid bytes decode to this range (lone surrogates never come out of valid UTF-8).
constexpr char32_t kRawByteBase = 0xDC00;

// Decodes one code point at pos and advances pos; an invalid sequence yields its first byte.
char32_t Decode(std::string_view s, std::size_t& pos)
{
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
        minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
        minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
        minimum = 0x10000;
    } else {
        ++pos;
        return kRawByteBase + b0;
    }
    // The last byte of the sequence sits at pos + extra, so a sequence cut short by the end of the
    // text yields its lead byte as a raw value and moves on by one byte.
    if (pos + static_cast<std::size_t>(extra) >= s.size()) {
        ++pos;
        return kRawByteBase + b0;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + static_cast<std::size_t>(i)]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return kRawByteBase + b0;
        }
        // Six payload bits per continuation byte: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 =
        // 0xE9.
        c = (c << 6) | (b & 0x3F);
    }
    // Overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past 0x10FFFF and
    // surrogates are treated as invalid, which keeps the raw range free of real code points.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return kRawByteBase + b0;
    }
    pos += static_cast<std::size_t>(extra) + 1;
    return c;
}

void Encode(char32_t c, std::string& out)
{
    // A raw value stands for one invalid input byte and is written back as that byte, not as a
    // three-byte surrogate.
    if (c >= kRawByteBase && c < kRawByteBase + 0x100) {
        out += static_cast<char>(c - kRawByteBase);
    } else if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Ranges where upper and lower case alternate: the upper of each pair sits at an even code point
// (firstUpperEven) or an odd one.
struct TPairRange
{
    char32_t first;
    char32_t last;
    bool upperEven;
};

// 0x0100 is even and its range has upperEven set, so it folds to 0x0101; 0x0139 is odd in a range
// without upperEven and folds to 0x013A.
constexpr TPairRange kPairs[] = {
    {0x0100, 0x012F, true},  {0x0132, 0x0137, true},  {0x0139, 0x0148, false}, {0x014A, 0x0177, true},
    {0x0179, 0x017E, false}, {0x0182, 0x0185, true},  {0x01A0, 0x01A5, true},  {0x01CD, 0x01DC, false},
    {0x01DE, 0x01EF, true},  {0x01F8, 0x021F, true},  {0x0222, 0x0233, true},  {0x0246, 0x024F, true},
    {0x03D8, 0x03EF, true},  {0x0460, 0x0481, true},  {0x048A, 0x04BF, true},  {0x04C1, 0x04CE, false},
    {0x04D0, 0x052F, true},  {0x1E00, 0x1E95, true},  {0x1EA0, 0x1EFF, true},  {0x2C80, 0x2CE3, true},
    {0xA640, 0xA66D, true},  {0xA680, 0xA69B, true},  {0xA722, 0xA72F, true},  {0xA732, 0xA76F, true},
};

// Ranges that move by a fixed offset.
struct TShiftRange
{
    char32_t first;
    char32_t last;
    char32_t offset;
};

// The offset -8 wraps as an unsigned value, so adding it subtracts 8: 0x1F08 folds to 0x1F00.
constexpr TShiftRange kShifts[] = {
    {0x0041, 0x005A, 0x20},  {0x00C0, 0x00D6, 0x20},  {0x00D8, 0x00DE, 0x20},  {0x0388, 0x038A, 0x25},
    {0x0391, 0x03A1, 0x20},  {0x03A3, 0x03AB, 0x20},  {0x0400, 0x040F, 0x50},  {0x0410, 0x042F, 0x20},
    {0x0531, 0x0556, 0x30},  {0x1F08, 0x1F0F, static_cast<char32_t>(-8)}, {0x1F18, 0x1F1D, static_cast<char32_t>(-8)},
    {0x1F28, 0x1F2F, static_cast<char32_t>(-8)}, {0x1F38, 0x1F3F, static_cast<char32_t>(-8)},
    {0x1F48, 0x1F4D, static_cast<char32_t>(-8)}, {0x1F68, 0x1F6F, static_cast<char32_t>(-8)},
    {0x2160, 0x216F, 0x10},  {0x24B6, 0x24CF, 0x1A},  {0xFF21, 0xFF3A, 0x20},
};

struct TSingle
{
    char32_t from;
    char32_t to;
};

// Searched one entry at a time, after the shift and pair ranges have found no match.
constexpr TSingle kSingles[] = {
    {0x00B5, 0x03BC}, {0x0130, 0x0069}, {0x0178, 0x00FF}, {0x017F, 0x0073}, {0x0181, 0x0253},
    {0x0186, 0x0254}, {0x0187, 0x0188}, {0x0189, 0x0256}, {0x018A, 0x0257}, {0x018B, 0x018C},
    {0x018E, 0x01DD}, {0x018F, 0x0259}, {0x0190, 0x025B}, {0x0191, 0x0192}, {0x0193, 0x0260},
    {0x0194, 0x0263}, {0x0196, 0x0269}, {0x0197, 0x0268}, {0x0198, 0x0199}, {0x019C, 0x026F},
    {0x019D, 0x0272}, {0x019F, 0x0275}, {0x01A7, 0x01A8}, {0x01A9, 0x0283}, {0x01AC, 0x01AD},
    {0x01AE, 0x0288}, {0x01AF, 0x01B0}, {0x01B1, 0x028A}, {0x01B2, 0x028B}, {0x01B3, 0x01B4},
    {0x01B5, 0x01B6}, {0x01B7, 0x0292}, {0x01B8, 0x01B9}, {0x01BC, 0x01BD}, {0x01C4, 0x01C6},
    {0x01C5, 0x01C6}, {0x01C7, 0x01C9}, {0x01C8, 0x01C9}, {0x01CA, 0x01CC}, {0x01CB, 0x01CC},
    {0x01F1, 0x01F3}, {0x01F2, 0x01F3}, {0x01F4, 0x01F5}, {0x01F6, 0x0195}, {0x01F7, 0x01BF},
    {0x0220, 0x019E}, {0x023A, 0x2C65}, {0x023B, 0x023C}, {0x023D, 0x019A}, {0x023E, 0x2C66},
    {0x0241, 0x0242}, {0x0243, 0x0180}, {0x0244, 0x0289}, {0x0245, 0x028C}, {0x0345, 0x03B9},
    {0x0370, 0x0371}, {0x0372, 0x0373}, {0x0376, 0x0377}, {0x037F, 0x03F3}, {0x0386, 0x03AC},
    {0x038C, 0x03CC}, {0x038E, 0x03CD}, {0x038F, 0x03CE}, {0x03C2, 0x03C3}, {0x03CF, 0x03D7},
    {0x03D0, 0x03B2}, {0x03D1, 0x03B8}, {0x03D5, 0x03C6}, {0x03D6, 0x03C0}, {0x03F0, 0x03BA},
    {0x03F1, 0x03C1}, {0x03F4, 0x03B8}, {0x03F5, 0x03B5}, {0x03F7, 0x03F8}, {0x03F9, 0x03F2},
    {0x03FA, 0x03FB}, {0x03FD, 0x037B}, {0x03FE, 0x037C}, {0x03FF, 0x037D}, {0x04C0, 0x04CF},
    {0x1E9B, 0x1E61}, {0x1E9E, 0x00DF}, {0x1FB8, 0x1FB0}, {0x1FB9, 0x1FB1}, {0x1FBA, 0x1F70},
    {0x1FBB, 0x1F71}, {0x1FC8, 0x1F72}, {0x1FC9, 0x1F73}, {0x1FCA, 0x1F74}, {0x1FCB, 0x1F75},
    {0x1FD8, 0x1FD0}, {0x1FD9, 0x1FD1}, {0x1FDA, 0x1F76}, {0x1FDB, 0x1F77}, {0x1FE8, 0x1FE0},
    {0x1FE9, 0x1FE1}, {0x1FEA, 0x1F7A}, {0x1FEB, 0x1F7B}, {0x1FEC, 0x1FE5}, {0x1FF8, 0x1F78},
    {0x1FF9, 0x1F79}, {0x1FFA, 0x1F7C}, {0x1FFB, 0x1F7D}, {0x2126, 0x03C9}, {0x212A, 0x006B},
    {0x212B, 0x00E5}, {0x2132, 0x214E}, {0x2183, 0x2184},
};

} // namespace

namespace {

char32_t FoldByRules(char32_t c)
{
    // Shifts are tried first, then pairs, then singles; the first range that holds c decides.
    for (const auto& r : kShifts)
        if (c >= r.first && c <= r.last) return c + r.offset;
    for (const auto& r : kPairs)
        if (c >= r.first && c <= r.last) {
            const bool even = (c % 2) == 0;
            // The lower member of a pair, and any code point of the wrong parity, is returned as
            // it is.
            return even == r.upperEven ? c + 1 : c;
        }
    for (const auto& s : kSingles)
        if (s.from == c) return s.to;
    return c;
}

// The rules applied once to the code points most text uses (Latin, Greek, Cyrillic, Armenian,
// the Latin and Greek extensions, letter-like symbols).
constexpr char32_t kTableSize = 0x2200;

const std::vector<char16_t>& FoldTable()
{
    // Built once, on the first call; the initialisation of a function-local static is thread-safe.
    static const std::vector<char16_t> table = [] {
        std::vector<char16_t> t(kTableSize);
        // Every result for code points below 0x2200 fits in 16 bits (the largest is 0x2C66, from
        // 0x023E), so char16_t holds it.
        for (char32_t c = 0; c < kTableSize; ++c) t[c] = static_cast<char16_t>(FoldByRules(c));
        return t;
    }();
    return table;
}

} // namespace

char32_t FoldCodePoint(char32_t c)
{
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    if (c < kTableSize) return FoldTable()[c];
    // Above the table every call scans the rule arrays, so rarely used scripts cost more per
    // character.
    return FoldByRules(c);
}

std::string FoldText(std::string_view text)
{
    std::string out;
    // Only a guess: folding can change the byte length, for example 0x212A (three bytes) becomes
    // 'k' (one byte).
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();)
        Encode(FoldCodePoint(Decode(text, pos)), out);
    return out;
}

int CompareFolded(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[j]);
        char32_t fa, fb;
        // A byte below 0x80 is a whole code point, so both sides advance by one byte without
        // decoding.
        if (ca < 0x80 && cb < 0x80) { // the common case: plain ASCII on both sides
            fa = (ca >= 'A' && ca <= 'Z') ? ca + 0x20 : ca;
            fb = (cb >= 'A' && cb <= 'Z') ? cb + 0x20 : cb;
            ++i;
            ++j;
        } else {
            fa = FoldCodePoint(Decode(a, i));
            fb = FoldCodePoint(Decode(b, j));
        }
        // Order is by folded code point value, not by any locale; a raw byte compares as 0xDC00
        // plus its value.
        if (fa != fb) return fa < fb ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter sorts first: "ab" before "abc".
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// An escape of 0 means the pattern has no escape character.
TLikePattern::TLikePattern(std::string_view pattern, char32_t escape)
{
    m_items.reserve(pattern.size());
    for (std::size_t pos = 0; pos < pattern.size();) {
        const char32_t raw = Decode(pattern, pos);
        if (escape && raw == escape) {
            // An escape as the last code point leaves the pattern invalid, and Match then returns
            // false for any text.
            if (pos >= pattern.size()) {
                m_valid = false;
                return;
            }
            // The code point after the escape is taken as a literal even when it is '%', '_' or
            // the escape itself.
            m_items.push_back({TKind::Literal, FoldCodePoint(Decode(pattern, pos))});
        } else if (raw == '%') {
            // A run of '%' acts as one, so backtracking never has to try the same split twice.
            if (m_items.empty() || m_items.back().kind != TKind::Any) m_items.push_back({TKind::Any, 0});
        } else if (raw == '_') {
            m_items.push_back({TKind::One, 0});
        } else {
            m_items.push_back({TKind::Literal, FoldCodePoint(raw)});
        }
    }
}

bool TLikePattern::Match(std::string_view text) const
{
    if (!m_valid) return false;
    // The next folded code point of text at t (ASCII without a table lookup).
    auto next = [&text](std::size_t& t) -> char32_t {
        const auto c = static_cast<unsigned char>(text[t]);
        if (c < 0x80) {
            ++t;
            return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
        }
        return FoldCodePoint(Decode(text, t));
    };

    // Greedy matching with one backtrack point, the last '%' seen: linear in practice. Positions
    // in text are byte offsets, so nothing is allocated.
    const auto& items = m_items;
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starT = 0;
    while (t < text.size()) {
        // Each '%' becomes the new backtrack point and first tries to match nothing.
        if (p < items.size() && items[p].kind == TKind::Any) {
            starP = p++;
            starT = t;
            continue;
        }
        if (p < items.size()) {
            std::size_t after = t;
            const char32_t c = next(after);
            // '_' takes any single code point, whatever its byte length.
            if (items[p].kind == TKind::One || items[p].c == c) {
                ++p;
                t = after;
                continue;
            }
        }
        // With no '%' before the mismatch there is no other split to try.
        if (starP == std::string_view::npos) return false;
        p = starP + 1;
        // Pattern "%ab" on "aab": 'a' matches, then 'a' misses 'b', so the '%' takes the first 'a'
        // and "ab" matches from offset 1.
        next(starT); // the '%' takes one more code point
        t = starT;
    }
    while (p < items.size() && items[p].kind == TKind::Any) ++p;
    return p == items.size();
}

bool LikeFolded(std::string_view pattern, std::string_view text, char32_t escape)
{
    // The pattern is folded again on every call; callers that match many texts can keep a
    // TLikePattern instead.
    return TLikePattern(pattern, escape).Match(text);
}

} // namespace tornel::library
