/*
 * Converts key numbers to and from names in three notations, and compares, sorts and shifts them.
 * CamelotNumber does most of the work: KeyName, KeySortOrder, KeysCompatible and the numeric
 * branch of ParseKeyName all build on it. TransposeKey and SoundingKey move roots and rely on
 * MakeKey to wrap them. Each function that takes a key first checks that it lies in 0..23 and
 * returns a fixed fallback if it does not.
 */
#include "engine/KeyAnalysis.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace tornel::engine {

namespace {

const char* const kSharpNames[12] = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};

bool Valid(int key) { return key >= 0 && key < 24; }

// Drops all whitespace as well as lowercasing, so "A min" becomes "amin" and "8 A" becomes "8a".
std::string Lower(const std::string& text)
{
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

int TransposeKey(int key, int semitones)
{
    if (!Valid(key)) return kNoKey;
    // The addend semitones % 12 + 12 always lies in 1..23, so MakeKey never sees a negative sum;
    // for example, -14 becomes 10, which is the same key as 2 down.
    return MakeKey(KeyRoot(key) + (semitones % 12 + 12), KeyIsMinor(key));
}

int CamelotNumber(int key)
{
    if (!Valid(key)) return 0;
    // One step round the wheel is a fifth (7 semitones); Ab minor and B major are 1.
    const int first = KeyIsMinor(key) ? 8 : 11;
    // A minor (root 9) gives 1 * 7 = 7, so 8. C major gives -77 % 12 = -5 in C++, then +12 = 7, so
    // 8.
    return ((KeyRoot(key) - first) * 7 % 12 + 12) % 12 + 1;
}

std::string KeyName(int key, EKeyNotation notation)
{
    if (!Valid(key)) return {};
    const bool minor = KeyIsMinor(key);
    switch (notation) {
    case EKeyNotation::Camelot:
        return std::to_string(CamelotNumber(key)) + (minor ? "A" : "B");
    case EKeyNotation::OpenKey:
        // Camelot 8 gives 12 % 12 + 1 = 1.
        return std::to_string((CamelotNumber(key) + 4) % 12 + 1) + (minor ? "m" : "d");
    case EKeyNotation::Musical:
        break;
    }
    return std::string(kSharpNames[KeyRoot(key)]) + (minor ? " minor" : " major");
}

std::optional<int> ParseKeyName(const std::string& text)
{
    const std::string s = Lower(text);
    if (s.empty()) return std::nullopt;
    if (std::isdigit(static_cast<unsigned char>(s[0]))) {
        std::size_t used = 0;
        const int n = std::atoi(s.c_str());
        while (used < s.size() && std::isdigit(static_cast<unsigned char>(s[used]))) ++used;
        // atoi reads the leading digits; used must stop one character short of the end, so exactly
        // one mode letter follows, as in "12a".
        if (n < 1 || n > 12 || used + 1 != s.size()) return std::nullopt;
        const char mode = s[used];
        // Camelot n is Open Key n + 5 (mod 12).
        int camelot;
        bool minor;
        if (mode == 'a' || mode == 'b') {
            camelot = n;
            minor = mode == 'a';
        } else if (mode == 'm' || mode == 'd') {
            // Open Key 1 gives 7 % 12 + 1 = 8.
            camelot = (n + 6) % 12 + 1;
            minor = mode == 'm';
        } else {
            return std::nullopt;
        }
        // Each mode covers all 12 wheel numbers once, so this scan finds a key for any camelot
        // value in 1..12.
        for (int key = minor ? 12 : 0; key < (minor ? 24 : 12); ++key)
            if (CamelotNumber(key) == camelot) return key;
        return std::nullopt;
    }
    static const int kLetter[7] = {9, 11, 0, 2, 4, 5, 7}; // a b c d e f g
    if (s[0] < 'a' || s[0] > 'g') return std::nullopt;
    int root = kLetter[s[0] - 'a'];
    std::size_t i = 1;
    if (i < s.size() && (s[i] == '#' || s[i] == 'b')) { // no mode word starts with b: "bb" is B flat
        // "cb" gives root -1, which MakeKey wraps to 11.
        root += s[i] == '#' ? 1 : -1;
        ++i;
    }
    const std::string mode = s.substr(i);
    bool minor;
    if (mode.empty() || mode == "maj" || mode == "major") minor = false;
    else if (mode == "m" || mode == "min" || mode == "minor") minor = true;
    else return std::nullopt;
    return MakeKey(root, minor);
}

int KeySortOrder(int key)
{
    if (!Valid(key)) return 99;
    // 8A gives 14 and 8B gives 15; the 99 for invalid keys sorts after the largest value, 23.
    return (CamelotNumber(key) - 1) * 2 + (KeyIsMinor(key) ? 0 : 1);
}

bool KeysCompatible(int a, int b)
{
    if (!Valid(a) || !Valid(b)) return false;
    const int na = CamelotNumber(a), nb = CamelotNumber(b);
    if (KeyIsMinor(a) != KeyIsMinor(b)) return na == nb;
    const int step = (na - nb + 12) % 12;
    // A step of 11 is one step the other way, and it also covers the wrap between 12 and 1.
    return step == 0 || step == 1 || step == 11;
}

int SoundingKey(int key, double speedRatio, int semitones)
{
    // The negated test also rejects NaN; in that case the key comes back unchanged.
    if (!Valid(key) || !(speedRatio > 0)) return key;
    // A ratio of 2 gives 12 semitones; a ratio of 1.06 gives 12 * 0.084, about 1.01, which rounds
    // to 1.
    const int shift = static_cast<int>(std::lround(12.0 * std::log2(speedRatio))) + semitones;
    return TransposeKey(key, shift);
}

} // namespace tornel::engine
