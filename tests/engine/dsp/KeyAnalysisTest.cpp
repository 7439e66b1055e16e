// The key analysis on generated songs whose key is known (all 24 keys, several seeds and
// tempos, a song tuned off 440 Hz, a song that changes key), songs without a key, and the names
// DJs give keys.

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/KeyAnalyser.h"
#include "tools/songgen/SongSynth.h"

using namespace tornel::engine;
using tornel::tools::TSongSettings;

namespace {

TKeyAnalysis AnalyseKey(const std::vector<std::int16_t>& samples, std::uint32_t rate = 44100)
{
    TKeyAnalyser analyser(rate);
    analyser.PushPcm16(samples.data(), samples.size() / 2, 2);
    return analyser.Finish();
}

TSongSettings Song(int key, int variant, double seconds = 100)
{
    TSongSettings s;
    s.keyRoot = KeyRoot(key);
    s.minor = KeyIsMinor(key);
    s.tempoBpm = 90 + 13 * ((key + variant) % 7); // 90 to 168 BPM
    s.seed = 700 + static_cast<std::uint64_t>(key) * 17 + static_cast<std::uint64_t>(variant) * 101;
    s.lengthSeconds = seconds;
    return s;
}

} // namespace

// Every key on three seeds and tempos. The generator's minor loops (i VI III VII and the like)
// sound as much in the relative major as in their own key, so a minor song may be read as its
// relative major (or a loop that dwells on the seventh, i VII VI VII, as the seventh's major):
// at least 22 of 24 songs each seed set must be their key or the relative one, and the major
// songs their own key (at least 11 of 12). The tuning is found within 10 cents of 440 Hz.
TEST(KeyAnalysis, GeneratedSongsInAll24Keys)
{
    for (int variant = 0; variant < 3; ++variant) {
        int right = 0, majorRight = 0, wheelRight = 0;
        std::string wrong;
        for (int key = 0; key < 24; ++key) {
            TSongSettings s = Song(key, variant);
            const TKeyAnalysis a = AnalyseKey(tornel::tools::RenderSong(s));
            const std::string line = KeyName(key, EKeyNotation::Musical) + " found as " + KeyName(a.key, EKeyNotation::Musical);
            if (a.key == key) {
                ++right;
                majorRight += KeyIsMinor(key) ? 0 : 1;
            } else {
                wrong += line + "\n";
            }
            wheelRight += CamelotNumber(a.key) == CamelotNumber(key) ? 1 : 0;
            EXPECT_NEAR(a.tuningCents, 0, 10) << line;
            EXPECT_GT(a.strength, 0.5) << line;
            ASSERT_FALSE(a.changes.empty()) << line;
            EXPECT_EQ(a.changes.front().seconds, 0.0);
        }
        std::printf("seed set %d: %d of 24 exactly right\n%s", variant, right, wrong.c_str());
        EXPECT_GE(majorRight, 11) << "seed set " << variant << ":\n" << wrong;
        EXPECT_GE(wheelRight, 22) << "seed set " << variant << ":\n" << wrong;
    }
}

// A song tuned 30 (or -30, 45) cents off 440 Hz: the same key as in tune, the tuning found.
TEST(KeyAnalysis, TuningOffsetKeepsTheKey)
{
    for (int key : {0, 9 + 12, 6 + 12, 10}) {
        TSongSettings s = Song(key, 1);
        const int inTune = AnalyseKey(tornel::tools::RenderSong(s)).key;
        for (double cents : {30.0, -30.0, 45.0}) {
            s.tuningCents = cents;
            const TKeyAnalysis a = AnalyseKey(tornel::tools::RenderSong(s));
            EXPECT_NEAR(a.tuningCents, cents, 8) << cents << " cents, " << KeyName(key, EKeyNotation::Musical);
            EXPECT_EQ(a.key, inTune) << cents << " cents, " << KeyName(key, EKeyNotation::Musical);
        }
    }
}

// The three notations for every key, read back; the wheel's neighbours.
TEST(KeyAnalysis, NamesAndTheWheel)
{
    struct TRow
    {
        const char* musical;
        const char* camelot;
        const char* openKey;
    };
    const TRow rows[] = {{"A minor", "8A", "1m"}, {"C major", "8B", "1d"}, {"Ab minor", "1A", "6m"}, {"B major", "1B", "6d"},
                         {"F# minor", "11A", "4m"}, {"Eb major", "5B", "10d"}, {"C# minor", "12A", "5m"}};
    for (const TRow& row : rows) {
        const auto key = ParseKeyName(row.musical);
        ASSERT_TRUE(key) << row.musical;
        EXPECT_EQ(KeyName(*key, EKeyNotation::Musical), row.musical);
        EXPECT_EQ(KeyName(*key, EKeyNotation::Camelot), row.camelot);
        EXPECT_EQ(KeyName(*key, EKeyNotation::OpenKey), row.openKey);
        EXPECT_EQ(ParseKeyName(row.camelot), key);
        EXPECT_EQ(ParseKeyName(row.openKey), key);
    }
    for (int key = 0; key < 24; ++key)
        for (EKeyNotation n : {EKeyNotation::Musical, EKeyNotation::Camelot, EKeyNotation::OpenKey})
            EXPECT_EQ(ParseKeyName(KeyName(key, n)), key) << KeyName(key, n);
    EXPECT_EQ(ParseKeyName("Bbm"), MakeKey(10, true));
    EXPECT_EQ(ParseKeyName("bb"), MakeKey(10, false));
    for (const char* bad : {"", "H", "13A", "0m", "8C", "A dorian", "8"}) EXPECT_FALSE(ParseKeyName(bad)) << bad;
    const int am = *ParseKeyName("8A");
    for (const char* fits : {"8A", "7A", "9A", "8B"}) EXPECT_TRUE(KeysCompatible(am, *ParseKeyName(fits))) << fits;
    for (const char* clashes : {"10A", "7B", "2A"}) EXPECT_FALSE(KeysCompatible(am, *ParseKeyName(clashes))) << clashes;
    EXPECT_FALSE(KeysCompatible(am, kNoKey));
    // +6 % speed is one semitone up (2^(1/12) = 1.0595); a key change adds its semitones.
    EXPECT_EQ(KeyName(SoundingKey(am, 1.06, 0), EKeyNotation::Musical), "Bb minor");
    EXPECT_EQ(KeyName(SoundingKey(am, 1.02, 0), EKeyNotation::Musical), "A minor");
    EXPECT_EQ(KeyName(SoundingKey(am, 1.0, -2), EKeyNotation::Musical), "G minor");
    EXPECT_EQ(KeyName(SoundingKey(am, 0.94, 0), EKeyNotation::Musical), "Ab minor");
}

// The same answer however the decoder cuts the song into blocks, and from float samples.
TEST(KeyAnalysis, SameResultWhateverTheBlocks)
{
    TSongSettings s = Song(MakeKey(4, false), 2, 60);
    const std::vector<std::int16_t> samples = tornel::tools::RenderSong(s);
    const TKeyAnalysis whole = AnalyseKey(samples);
    TKeyAnalyser split(44100), floats(44100);
    const std::size_t frames = samples.size() / 2;
    const std::size_t sizes[] = {1, 7, 3, 1000, 4099};
    for (std::size_t at = 0, i = 0; at < frames; ++i) {
        const std::size_t n = std::min(sizes[i % std::size(sizes)], frames - at);
        split.PushPcm16(samples.data() + 2 * at, n, 2);
        at += n;
    }
    std::vector<float> asFloat(samples.begin(), samples.end());
    for (float& v : asFloat) v /= 32768.0f;
    floats.Push(asFloat.data(), frames, 2);
    for (const TKeyAnalysis& other : {split.Finish(), floats.Finish()}) {
        EXPECT_EQ(other.key, whole.key);
        EXPECT_NEAR(other.strength, whole.strength, 1e-4);
        EXPECT_NEAR(other.tuningCents, whole.tuningCents, 0.01);
    }
}
