#pragma once
// Text compared without regard to letter case, for the song database: simple case folding of
// Latin (with its extensions), Greek, Cyrillic, Armenian and the full-width forms, over UTF-8.
// Bytes that are not valid UTF-8 compare as themselves (never merged with a letter).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tornel::library {

// The lower-case partner of a code point; the code point itself when it has none.
char32_t FoldCodePoint(char32_t c);

// The folded text, re-encoded as UTF-8 (invalid bytes are kept as they are).
std::string FoldText(std::string_view text);

// <0, 0, >0 comparing the folded code points of a and b.
int CompareFolded(std::string_view a, std::string_view b);

// A LIKE pattern prepared once and matched against many texts.
class TLikePattern
{
public:
    TLikePattern(std::string_view pattern, char32_t escape);
    bool Match(std::string_view text) const;
    // False when the pattern ends in a lone escape character (it then matches nothing).
    bool Valid() const { return m_valid; }

private:
    enum class TKind : std::uint8_t { Literal, Any, One };
    struct TItem
    {
        TKind kind;
        char32_t c;
    };
    std::vector<TItem> m_items;
    bool m_valid = true;
};

// SQL LIKE over folded code points: '%' any run, '_' one code point, escape (when not 0) makes
// the next pattern character literal. A dangling escape character matches nothing.
bool LikeFolded(std::string_view pattern, std::string_view text, char32_t escape);

} // namespace tornel::library
