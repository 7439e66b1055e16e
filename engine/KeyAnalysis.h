#pragma once
// The musical key of a song (TKeyAnalyser finds it) and the names DJs give keys.
//
// A key is a number 0..23: 0..11 the major keys on C, C#, ... B, 12..23 the minor keys on C,
// C#, ... B. -1 is no key (silence, drums alone).

#include <optional>
#include <string>
#include <vector>

namespace tornel::engine {

constexpr int kNoKey = -1;

// How keys are written: "A minor", Camelot "8A", Open Key "1m".
enum class EKeyNotation { Musical = 0, Camelot = 1, OpenKey = 2 };

struct TKeyChange
{
    double seconds = 0; // where the new key starts, from the start of the song
    int key = kNoKey;
};

struct TKeyAnalysis
{
    int key = kNoKey;
    // The correlation of the song's pitch classes with the key's profile, 0 to 1.
    double strength = 0;
    // How far the song is tuned from A = 440 Hz, in cents (-50 to 50).
    double tuningCents = 0;
    // The keys the song passes through, in time order, the first at 0 s; one entry for a song
    // that stays in its key, none for a song without a key.
    std::vector<TKeyChange> changes;

    bool Found() const { return key >= 0; }
};

inline int KeyRoot(int key) { return key % 12; }
inline bool KeyIsMinor(int key) { return key >= 12; }
inline int MakeKey(int root, bool minor) { return ((root % 12) + 12) % 12 + (minor ? 12 : 0); }
// The key `semitones` up (down when negative), same mode; kNoKey stays kNoKey.
int TransposeKey(int key, int semitones);
// Camelot wheel position 1..12 (A minor and C major are 8); Open Key numbers run 7 further.
int CamelotNumber(int key);
// "A minor" / "C major", "8A" / "8B", "1m" / "1d"; "" for kNoKey.
std::string KeyName(int key, EKeyNotation notation);
// Reads a name in any of the three notations, and the short musical forms ("Am", "F#", "Bbm",
// "A min"); nothing for anything else.
std::optional<int> ParseKeyName(const std::string& text);
// The order DJs sort keys in: around the wheel (1A 1B 2A 2B ...); kNoKey last.
int KeySortOrder(int key);
// Keys that mix without a clash: the same key, one step round the wheel in the same mode, or
// the relative major or minor.
bool KeysCompatible(int a, int b);
// The key a song in `key` sounds in when played at `speedRatio` times its speed without key
// lock, plus `semitones` of key change: the nearest semitone.
int SoundingKey(int key, double speedRatio, int semitones);

} // namespace tornel::engine
