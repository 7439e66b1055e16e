#pragma once
// A music-like song from a tempo, a key, a length and a seed: four-on-the-floor kick, snare or
// clap on the back beats, hats, a bass line and chords over a four-chord progression, with
// swing, sections that bring parts in and out, and level changes; optionally after a
// tempo-free intro. The same settings give the
// same samples on every run (own random generator, no clock, no threads).

#include <cstdint>
#include <string>
#include <vector>

namespace tornel::tools {

struct TSongSettings
{
    double tempoBpm = 120.0;
    int keyRoot = 9;        // semitone of the key's root: 0 = C ... 11 = B
    bool minor = true;
    double lengthSeconds = 180.0;
    std::uint64_t seed = 1;
    std::uint32_t rate = 44100;
    // Late off-beat sixteenths as a fraction of a sixteenth (0 straight, 0.5 a hard shuffle);
    // negative: a value between 0.08 and 0.2 drawn from the song's random sequence.
    double swing = -1;
    // Seconds of tempo-free intro before the first beat: chords and notes at free times, no
    // drums. The beat starts exactly at this time.
    double introSeconds = 0;
    // How far every note is tuned from A = 440 Hz, in cents (+30: A at 447.7 Hz).
    double tuningCents = 0;
};

// Parses "A", "C#m", "Bb", "F#min", "E minor"; false for anything else.
bool ParseKey(const std::string& text, int& root, bool& minor);

// Interleaved 16-bit stereo samples of the whole song.
std::vector<std::int16_t> RenderSong(const TSongSettings& settings);

// A canonical 44-byte-header PCM WAV file; false (with a message) when it cannot be written.
bool WriteWav(const std::string& path, const std::vector<std::int16_t>& samples, std::uint32_t rate, std::string& error);

} // namespace tornel::tools
