/*
 * Generates a seeded procedural song and saves it as a 16-bit stereo WAV file. RenderSong takes
 * every random choice from one generator built from the settings' seed. It adds kick, snare, hat,
 * bass and chord voices by sample index into a float stereo mix, then fades, normalises and
 * tanh-limits the mix into interleaved samples, which WriteWav stores. The drum voices take noise
 * from the same generator, so the order and number of draws decide everything that follows. Moving
 * a draw changes every later choice for the same seed.
 */
#include "tools/songgen/SongSynth.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace tornel::tools {

namespace {

constexpr double kPi = std::numbers::pi;

// splitmix64: small, fast and the same everywhere.
class TRandom
{
public:
    // Any seed is accepted; the state moves on by a fixed constant on each call, and the result is
    // mixed from that state.
    explicit TRandom(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits and scales them by 2^-53, so every result is an exact double in [0,
    // 1).
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); } // [0, 1)
    double Signed() { return Unit() * 2.0 - 1.0; }
    // n must be above zero, because the modulo by zero is undefined.
    int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t m_state;
};

// Equal-tempered MIDI note number to Hz, with note 69 at 440 Hz; for example, 57 gives 220 Hz.
double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

struct TStereo
{
    std::vector<float> left, right;
    // Pan -1 gives angle 0, so all of the signal goes left; pan 0 gives angle pi/4, about 0.707 on
    // each side. Indices past the end are dropped, so voices that run past the song are cut off.
    void Add(std::size_t i, float v, float pan) // pan -1 left .. 1 right, equal power
    {
        if (i >= left.size()) return;
        const float angle = static_cast<float>((pan + 1.0) * kPi / 4.0);
        left[i] += v * std::cos(angle);
        right[i] += v * std::sin(angle);
    }
};

// Which parts play in a section, and at what level.
struct TSection
{
    bool kick, snare, hats, bass, chords;
    float level;
};

void Kick(TStereo& out, std::size_t start, std::uint32_t rate, float gain)
{
    // The kick is 0.35 s long, which is 15435 samples at 44100 Hz.
    const std::size_t n = rate * 35 / 100;
    double phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Pitch starts at 140 Hz and falls toward 50 Hz. The phase is accumulated rather than
        // computed from t, so the sweep stays continuous.
        const double hz = 50.0 + 90.0 * std::exp(-t * 30.0);
        phase += 2 * kPi * hz / rate;
        // A 2 ms linear ramp on top of the decay keeps the hit from starting with a click.
        const double env = std::exp(-t * 9.0) * std::min(1.0, i / (0.002 * rate));
        out.Add(start + i, static_cast<float>(gain * env * std::sin(phase)), 0.0f);
    }
}

void Snare(TStereo& out, std::size_t start, std::uint32_t rate, float gain, bool clap, TRandom& random)
{
    // Each hit draws rate/4 noise values from the shared generator, so changing the sample rate
    // changes every later random choice.
    const std::size_t n = rate / 4;
    double low = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double noise = random.Signed();
        // A one-pole low-pass; subtracting it from the noise on the next line leaves the high
        // frequencies.
        low += 0.3 * (noise - low);
        const double bright = noise - low; // high-passed noise
        double env;
        if (clap) {
            // Three quick hand claps, then the room.
            const double burst = std::fmod(t, 0.011);
            // fmod restarts a fast decay every 11 ms, so three bursts fit in the first 33 ms,
            // followed by a tail at 0.6 level.
            env = t < 0.033 ? std::exp(-burst * 300.0) : 0.6 * std::exp(-(t - 0.033) * 22.0);
        } else {
            env = std::exp(-t * 25.0);
        }
        const double body = clap ? 0.0 : 0.5 * std::sin(2 * kPi * 185.0 * t) * std::exp(-t * 40.0);
        out.Add(start + i, static_cast<float>(gain * (env * bright * 0.8 + body)), 0.1f);
    }
}

void Hat(TStereo& out, std::size_t start, std::uint32_t rate, float gain, bool open, float pan, TRandom& random)
{
    // Open hats last 0.3 s and closed hats 0.06 s; like the snare, each sample takes one draw.
    const std::size_t n = rate * (open ? 30 : 6) / 100;
    double low = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double noise = random.Signed();
        // A larger coefficient than the snare's, so noise - low removes more of the lows.
        low += 0.6 * (noise - low);
        const double env = std::exp(-t * (open ? 12.0 : 70.0));
        out.Add(start + i, static_cast<float>(gain * env * (noise - low)), pan);
    }
}

// A saw through a one-pole low-pass whose cut-off falls over the note.
void Bass(TStereo& out, std::size_t start, std::size_t length, std::uint32_t rate, double hz, float gain)
{
    double phase = 0, low = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Phase is kept in cycles and wrapped to [0, 1).
        phase += hz / rate;
        phase -= std::floor(phase);
        const double saw = 2.0 * phase - 1.0;
        // The cut-off falls from 1400 Hz toward 200 Hz.
        const double cutoff = 200.0 + 1200.0 * std::exp(-t * 12.0);
        // One-pole coefficient 1 - exp(-2*pi*fc/rate).
        low += (1.0 - std::exp(-2 * kPi * cutoff / rate)) * (saw - low);
        // A 4 ms attack and a 10 ms release toward the note's end; length - i stays at 1 or more
        // inside the loop.
        const double env = std::min(1.0, i / (0.004 * rate)) * std::min(1.0, (length - i) / (0.01 * rate));
        out.Add(start + i, static_cast<float>(gain * env * low), 0.0f);
    }
}

// A triad of detuned triangle pairs with a slow attack and release, spread across the sides.
void Chord(TStereo& out, std::size_t start, std::size_t length, std::uint32_t rate, const std::array<int, 3>& notes, float gain,
           double tune)
{
    for (int v = 0; v < 3; ++v) {
        for (int d = 0; d < 2; ++d) {
            // Each triad note gets two oscillators, detuned by 0.4% down and up.
            const double hz = NoteHz(notes[v]) * tune * (d ? 1.004 : 0.996);
            // Voice 0 sits near -0.5, voice 1 near the centre and voice 2 near +0.5, each pair
            // 0.15 to either side.
            const float pan = static_cast<float>((v - 1) * 0.5 + (d ? 0.15 : -0.15));
            // The starting phases differ so that the six oscillators do not begin in step.
            double phase = 0.25 * v + 0.1 * d;
            for (std::size_t i = 0; i < length; ++i) {
                phase += hz / rate;
                phase -= std::floor(phase);
                const double tri = 1.0 - 4.0 * std::fabs(phase - 0.5);
                // An 80 ms attack and a 150 ms release.
                const double env = std::min(1.0, i / (0.08 * rate)) * std::min(1.0, (length - i) / (0.15 * rate));
                // Dividing by 6 keeps the sum of the six oscillators within gain.
                out.Add(start + i, static_cast<float>(gain * env * tri / 6.0), pan);
            }
        }
    }
}

} // namespace

bool ParseKey(const std::string& text, int& root, bool& minor)
{
    static const int kLetters[] = {9, 11, 0, 2, 4, 5, 7}; // A B C D E F G
    if (text.empty()) return false;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'G') return false;
    int note = kLetters[letter - 'A'];
    std::string rest = text.substr(1);
    // Only a lowercase b counts as a flat, because an uppercase B is read as the letter.
    if (!rest.empty() && (rest[0] == '#' || rest[0] == 'b')) {
        note += rest[0] == '#' ? 1 : -1;
        rest.erase(0, 1);
    }
    while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (rest.empty() || rest == "maj" || rest == "major") minor = false;
    else if (rest == "m" || rest == "min" || rest == "minor") minor = true;
    else return false;
    // Wraps accidentals past the octave: "Cb" gives -1 and then 11, and "B#" gives 12 and then 0.
    // On false, root and minor are left untouched.
    root = (note + 12) % 12;
    return true;
}

std::vector<std::int16_t> RenderSong(const TSongSettings& s)
{
    TRandom random(s.seed);
    const std::uint32_t rate = s.rate;
    // Truncates; a song of 1.5 s at 44100 Hz has 66150 frames.
    const auto total = static_cast<std::size_t>(s.lengthSeconds * rate);
    TStereo mix{std::vector<float>(total, 0.0f), std::vector<float>(total, 0.0f)};

    const double beat = 60.0 / s.tempoBpm;
    const double sixteenth = beat / 4.0;
    // This is drawn even when swing is given, so an explicit swing does not shift later draws.
    const double seededSwing = 0.08 + 0.12 * random.Unit(); // late off-beat sixteenths, as a fraction of one
    const double swing = s.swing >= 0 ? std::min(s.swing, 0.5) : seededSwing;
    const bool clap = random.Below(2) == 1;
    // For example, +30 cents gives a factor of about 1.0175.
    const double tune = std::pow(2.0, s.tuningCents / 1200.0); // every note's frequency factor
    // Scale degrees of a four-chord progression (0-based, within the key's scale).
    static const int kMajorScale[] = {0, 2, 4, 5, 7, 9, 11};
    static const int kMinorScale[] = {0, 2, 3, 5, 7, 8, 10};
    static const std::array<std::array<int, 4>, 4> kMajorProgressions = {{{0, 4, 5, 3}, {5, 3, 0, 4}, {0, 3, 4, 3}, {0, 5, 3, 4}}};
    static const std::array<std::array<int, 4>, 4> kMinorProgressions = {{{0, 5, 2, 6}, {0, 3, 4, 0}, {0, 6, 5, 6}, {0, 3, 6, 2}}};
    const auto& progression = (s.minor ? kMinorProgressions : kMajorProgressions)[random.Below(4)];
    const int* scale = s.minor ? kMinorScale : kMajorScale;
    // Degrees past 6 go up an octave: degree 9 in major is 4 + 12 = 16 semitones.
    auto degree = [&](int d) { return scale[d % 7] + 12 * (d / 7); };
    // Bass rhythm: which eighths of a bar play, and whether each goes up an octave.
    std::array<bool, 8> bassHits{};
    std::array<bool, 8> bassOctave{};
    for (int i = 0; i < 8; ++i) {
        // The first eighth always plays; both draws are taken for every eighth, so the draw count
        // stays fixed.
        bassHits[i] = i == 0 || random.Unit() < 0.6;
        bassOctave[i] = random.Unit() < 0.25;
    }
    const bool sixteenthHats = random.Below(2) == 1;

    // Sections of eight bars: intro, build, main, break, main, outro, and round again.
    static const TSection kSections[] = {
        {true, false, true, false, false, 0.7f},  {true, true, true, true, false, 0.85f},
        {true, true, true, true, true, 1.0f},     {false, false, true, false, true, 0.75f},
        {true, true, true, true, true, 1.0f},     {true, false, true, true, false, 0.8f},
    };
    const double barSeconds = beat * 4.0;
    const double intro = std::clamp(s.introSeconds, 0.0, s.lengthSeconds);
    // Rounds up, so the last bar may pass the end; Add drops the overflow.
    const auto bars = static_cast<int>(std::ceil((s.lengthSeconds - intro) / barSeconds));
    // Negative times clamp to sample 0.
    auto at = [&](double seconds) { return static_cast<std::size_t>(std::max(0.0, seconds) * rate); };

    if (intro > 0) {
        // The intro draws from a random sequence of its own: the beat after it is note for note
        // what the same --seed gives with no intro.
        TRandom free(s.seed ^ 0x1A7B0C3D5E6F7081ull);
        const int tonic = 48 + s.keyRoot;
        for (double t = 0; t < intro;) {
            // Chords of uneven lengths, and now and then a plucked note at a free time.
            const double length = std::min(intro - t, 1.3 + 1.8 * free.Unit());
            const int d = progression[free.Below(4)];
            const std::array<int, 3> notes = {tonic + degree(d) + 12, tonic + degree(d + 2) + 12, tonic + degree(d + 4) + 12};
            // Each chord sounds 0.3 s past its slot, so its release overlaps the next chord or the
            // beat.
            Chord(mix, at(t), at(length + 0.3), rate, notes, 0.2f, tune);
            // Zero to two plucked notes per chord, two octaves above the tonic.
            for (int k = free.Below(3); k > 0; --k) {
                const double when = t + free.Unit() * length;
                Bass(mix, at(when), at(0.3 + 0.5 * free.Unit()), rate, NoteHz(tonic + 24 + degree(free.Below(7))) * tune, 0.12f);
            }
            t += length;
        }
    }

    for (int bar = 0; bar < bars; ++bar) {
        // Each section lasts 8 bars, and the six-section cycle repeats every 48 bars.
        const TSection& section = kSections[(bar / 8) % 6];
        const double barStart = intro + bar * barSeconds;
        const int chordDegree = progression[bar % 4];
        const int root = 48 + s.keyRoot + degree(chordDegree); // around C3
        // Each bar's level varies randomly between 90% and 100% of the section level.
        const float level = section.level * static_cast<float>(0.9 + 0.1 * random.Unit());
        for (int step = 0; step < 16; ++step) {
            // Odd sixteenths are delayed. At 120 bpm a sixteenth is 0.125 s, so a swing of 0.1
            // puts off-beats 12.5 ms late.
            const double time = barStart + step * sixteenth + (step % 2 ? swing * sixteenth : 0.0);
            if (section.kick && step % 4 == 0) Kick(mix, at(time), rate, 0.9f * level);
            // Steps 4 and 12 are beats two and four.
            if (section.snare && (step == 4 || step == 12)) Snare(mix, at(time), rate, 0.45f * level, clap, random);
            if (section.hats) {
                const bool play = sixteenthHats ? true : step % 2 == 0;
                // The short-circuit draws only on steps 2, 6, 10 and 14 of bars with hats.
                const bool open = step % 4 == 2 && random.Unit() < 0.3;
                const float accent = step % 4 == 2 ? 1.0f : 0.55f;
                if (play) Hat(mix, at(time), rate, 0.18f * accent * level, open, 0.3f, random);
            }
            if (section.bass && step % 2 == 0 && bassHits[step / 2]) {
                // The bass plays an octave below the chord root, or at the root when the octave
                // flag is set.
                const int note = root - 12 + (bassOctave[step / 2] ? 12 : 0);
                Bass(mix, at(time), at(sixteenth * 1.8), rate, NoteHz(note) * tune, 0.35f * level);
            }
        }
        if (section.chords) {
            const std::array<int, 3> notes = {root + 12, 48 + s.keyRoot + degree(chordDegree + 2) + 12,
                                              48 + s.keyRoot + degree(chordDegree + 4) + 12};
            Chord(mix, at(barStart), at(barSeconds), rate, notes, 0.22f * level, tune);
        }
    }

    // Fade in and out, find the peak, then soft-limit to about -1 dBFS.
    const std::size_t fade = std::min<std::size_t>(total / 4, rate * 2);
    // A tiny floor avoids a division by zero when the song is silent.
    float peak = 1e-6f;
    for (std::size_t i = 0; i < total; ++i) {
        float g = 1.0f;
        if (i < fade) g = static_cast<float>(i) / fade;
        if (total - i < fade) g = std::min(g, static_cast<float>(total - i) / fade);
        mix.left[i] *= g;
        mix.right[i] *= g;
        peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    }
    // The loudest sample becomes tanh(0.89), about 0.71 of full scale; quieter samples are
    // squeezed less.
    const float gain = 0.89f / peak;
    // Frames are interleaved left, then right.
    std::vector<std::int16_t> out(total * 2);
    for (std::size_t i = 0; i < total; ++i) {
        out[i * 2] = static_cast<std::int16_t>(std::lround(std::tanh(mix.left[i] * gain) * 32767.0f));
        out[i * 2 + 1] = static_cast<std::int16_t>(std::lround(std::tanh(mix.right[i] * gain) * 32767.0f));
    }
    return out;
}

bool WriteWav(const std::string& path, const std::vector<std::int16_t>& samples, std::uint32_t rate, std::string& error)
{
    const std::uint64_t dataBytes = samples.size() * 2;
    // The RIFF size field holds 36 + dataBytes and must fit in 32 bits.
    if (dataBytes > 0xFFFFFFFFull - 36) {
        error = "The song is too long for a WAV file.";
        return false;
    }
    // Binary mode stops newline translation from corrupting the bytes.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = "Cannot create \"" + path + "\".";
        return false;
    }
    // Writes little-endian explicitly, whatever the host byte order.
    auto u32 = [&](std::uint32_t v) {
        const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        std::fwrite(b, 1, 4, file);
    };
    auto u16 = [&](std::uint16_t v) {
        const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        std::fwrite(b, 1, 2, file);
    };
    std::fwrite("RIFF", 1, 4, file);
    u32(static_cast<std::uint32_t>(36 + dataBytes));
    std::fwrite("WAVEfmt ", 1, 8, file);
    // The fmt chunk: 16 bytes, PCM format 1, two channels, then the rate and a byte rate of rate *
    // 4 (two channels of two bytes each).
    u32(16);
    u16(1);
    u16(2);
    u32(rate);
    u32(rate * 4);
    // Block align is 4 bytes per frame, and samples are 16 bits.
    u16(4);
    u16(16);
    std::fwrite("data", 1, 4, file);
    u32(static_cast<std::uint32_t>(dataBytes));
    // The cast keeps the two's-complement bit pattern.
    for (std::int16_t v : samples) u16(static_cast<std::uint16_t>(v));
    // Flushing first catches buffered write errors; the file is closed whether or not they
    // occurred.
    const bool ok = std::fflush(file) == 0 && !std::ferror(file);
    if (std::fclose(file) != 0 || !ok) {
        error = "Cannot write \"" + path + "\" (disk full?).";
        return false;
    }
    return true;
}

} // namespace tornel::tools
