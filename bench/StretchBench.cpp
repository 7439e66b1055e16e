// Key-lock benchmark helper (driven by bench/keylock.sh):
//   tornel-stretchbench stretch IN.wav OUT.wav PERCENT   stretches IN by PERCENT tempo (+8 = 8 %
//                                                        faster) the way a deck does, in 20 ms
//                                                        reads, and prints the CPU seconds the
//                                                        stretch itself took;
//   tornel-stretchbench pitch IN.wav HZ                  prints the pitch error in cents of the
//                                                        sine in IN (expected near HZ);
//   tornel-stretchbench tone OUT.wav SECONDS HZ...       writes a stereo sum of equal sines at
//                                                        -6 dBFS peak (one HZ: a sine, more: a chord);
//   tornel-stretchbench ripple IN.wav                    prints the level ripple in dB (largest minus
//                                                        smallest 20 ms level, Hann-weighted, away
//                                                        from the ends);
//   tornel-stretchbench chord IN.wav HZ...               prints the tone-to-rest ratio in dB: the power
//                                                        within 3 Hz of the notes against all the
//                                                        rest from 20 Hz to 20 kHz, over 6 s in the
//                                                        middle;
//   tornel-stretchbench step IN.wav                      prints the largest step between neighbouring
//                                                        samples (a click shows as a larger step
//                                                        than the original has).

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <complex>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "engine/StreamerWarper.h"

using namespace tornel::engine;

namespace {

// A decoded WAV holds the rate and channel count from the fmt chunk and the data chunk's bytes as
// interleaved little-endian 16-bit samples; after ReadWav succeeds, data holds whole frames only.
struct TWav
{
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    std::vector<std::uint8_t> data; // 16-bit PCM
};

// These read little-endian on any host; the top byte is widened to 32 bits before the 24-bit
// shift, so a byte of 0x80 or more cannot reach the sign bit of int.
std::uint32_t U32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }
std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Loads the whole file, then walks the RIFF chunks from offset 12 until it finds a data chunk that
// comes after an accepted fmt chunk; a data chunk seen before fmt is skipped. It accepts only
// 16-bit mono or stereo with format tag 1 (PCM) or 0xFFFE, and returns false when the file cannot
// be sized or no such pair of chunks is found.
bool ReadWav(const char* path, TWav& wav)
{
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<std::uint8_t> bytes;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        std::rewind(f);
        bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    }
    std::fclose(f);
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4)) return false;
    std::size_t pos = 12;
    bool haveFormat = false;
    while (pos + 8 <= bytes.size()) {
        const std::uint32_t size = U32(bytes.data() + pos + 4);
        const std::size_t body = pos + 8;
        // A chunk size is trusted only up to the end of the file, so a data chunk that claims 1000
        // bytes with 600 left yields 600.
        const std::size_t avail = std::min<std::size_t>(size, bytes.size() - body);
        if (!std::memcmp(bytes.data() + pos, "fmt ", 4) && avail >= 16) {
            const std::uint16_t tag = U16(bytes.data() + body);
            wav.channels = U16(bytes.data() + body + 2);
            wav.rate = U32(bytes.data() + body + 4);
            const std::uint16_t bits = U16(bytes.data() + body + 14);
            if ((tag != 1 && tag != 0xFFFE) || bits != 16 || wav.channels < 1 || wav.channels > 2) return false;
            haveFormat = true;
        } else if (!std::memcmp(bytes.data() + pos, "data", 4) && haveFormat) {
            wav.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body), bytes.begin() + static_cast<std::ptrdiff_t>(body + avail));
            // Drops a trailing partial frame: with stereo's 4-byte frames, 1003 bytes become 1000.
            wav.data.resize(wav.data.size() / (2u * wav.channels) * 2u * wav.channels);
            return true;
        }
        // RIFF pads odd-sized chunks to an even length, hence the extra byte when size is odd.
        pos = body + size + (size & 1);
    }
    return false;
}

// Same chunk walk as ReadWav but over a memory-mapped buffer: instead of copying, it reports where
// the data starts and how many whole-frame bytes it holds. It also rejects a zero sample rate.
bool FindWavData(const std::uint8_t* bytes, std::size_t size, TWav& wav, std::size_t& dataAt, std::size_t& dataBytes)
{
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) || std::memcmp(bytes + 8, "WAVE", 4)) return false;
    std::size_t pos = 12;
    bool haveFormat = false;
    while (pos + 8 <= size) {
        const std::uint32_t chunkSize = U32(bytes + pos + 4);
        const std::size_t body = pos + 8;
        const std::size_t avail = std::min<std::size_t>(chunkSize, size - body);
        if (!std::memcmp(bytes + pos, "fmt ", 4) && avail >= 16) {
            const std::uint16_t tag = U16(bytes + body);
            wav.channels = U16(bytes + body + 2);
            wav.rate = U32(bytes + body + 4);
            if ((tag != 1 && tag != 0xFFFE) || U16(bytes + body + 14) != 16 || wav.channels < 1 || wav.channels > 2 || wav.rate == 0)
                return false;
            haveFormat = true;
        } else if (!std::memcmp(bytes + pos, "data", 4) && haveFormat) {
            dataAt = body;
            dataBytes = avail / (2u * wav.channels) * 2u * wav.channels;
            return true;
        }
        pos = body + chunkSize + (chunkSize & 1);
    }
    return false;
}

// Writes the 44-byte canonical header: the initializer fills "RIFF", "WAVE", "fmt ", fmt size 16
// and format tag 1, and the lambdas write the rest little-endian. The RIFF size is 36 plus the
// data bytes, the byte rate is rate × channels × 2 (44100 × 2 × 2 = 176400), and block align is
// channels × 2.
void WriteHeader(FILE* f, const TWav& wav, std::uint32_t dataBytes)
{
    std::uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0};
    auto put32 = [&](int at, std::uint32_t v) { for (int i = 0; i < 4; ++i) h[at + i] = static_cast<std::uint8_t>(v >> (8 * i)); };
    auto put16 = [&](int at, std::uint16_t v) { h[at] = static_cast<std::uint8_t>(v); h[at + 1] = static_cast<std::uint8_t>(v >> 8); };
    put32(4, 36 + dataBytes);
    put16(22, wav.channels);
    put32(24, wav.rate);
    put32(28, wav.rate * wav.channels * 2);
    put16(32, static_cast<std::uint16_t>(wav.channels * 2));
    put16(34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(40, dataBytes);
    std::fwrite(h, 1, 44, f);
}

// The warper pulls from this source over the mapped data chunk. Read copies at most count bytes
// from position, clears the entries and, when anything was copied, puts one entry holding the
// position before the copy; once position reaches size it returns 0.
struct TMappedSource
{
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t position = 0;
    static std::uint32_t Read(void* object, void* destination, std::uint32_t count, TSeekData& entries)
    {
        auto* self = static_cast<TMappedSource*>(object);
        const std::size_t n = std::min<std::size_t>(count, self->size - self->position);
        std::memcpy(destination, self->bytes + self->position, n);
        entries.SeekClear();
        if (n) entries.SeekPut(0, 1, static_cast<std::int64_t>(self->position));
        self->position += n;
        return static_cast<std::uint32_t>(n);
    }
};

// Returns the CPU time of the whole process, every thread included, so time spent waiting to be
// scheduled does not count.
double CpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Reads the song through a memory map and writes the result 20 ms at a time, as lean as a
// command-line stretcher can be, so the whole-process time compares fairly with the peers.
int Stretch(const char* in, const char* out, double percent)
{
    const int fd = open(in, O_RDONLY);
    struct stat st{};
    // Anything under 44 bytes cannot hold the RIFF header plus fmt and data chunks (12 + 8 + 16 +
    // 8).
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < 44) {
        std::fprintf(stderr, "cannot read %s\n", in);
        return 1;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // A mapping stays valid after its descriptor is closed, so the descriptor is released at once.
    close(fd);
    if (map == MAP_FAILED) {
        std::fprintf(stderr, "cannot map %s\n", in);
        return 1;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(map);
    TWav wav;
    std::size_t dataAt = 0, dataBytes = 0;
    if (!FindWavData(bytes, size, wav, dataAt, dataBytes)) {
        std::fprintf(stderr, "cannot read %s as 16-bit PCM WAV\n", in);
        return 1;
    }
    TFormat format = NewPcmFormat(wav.rate, 16, wav.channels);
    TStreamerWarper warper(format.get(), 80, 100);
    TMappedSource source{bytes + dataAt, dataBytes};
    FILE* f = std::fopen(out, "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    TWav header{wav.rate, wav.channels, {}};
    // A placeholder header with zero data length keeps the samples at offset 44; it is rewritten
    // with the real length after the loop.
    WriteHeader(f, header, 0);
    // For example, 44100 / 50 = 882 frames per read; the division truncates for rates that 50 does
    // not divide.
    const std::uint32_t chunk = wav.rate / 50 * format->nBlockAlign; // 20 ms, as the player reads
    std::vector<std::uint8_t> block(chunk);
    TSeekData entries;
    std::uint64_t written = 0;
    double seconds = 0;
    // Only the Process call is timed, never the file write. The first read shorter than a whole
    // chunk ends the loop, after its bytes are written.
    for (;;) {
        const double t0 = CpuSeconds();
        // The factor is percent / 100, so +8 is passed as 0.08.
        const std::uint32_t got = warper.Process(block.data(), chunk, &TMappedSource::Read, &source, percent / 100.0, entries);
        seconds += CpuSeconds() - t0;
        std::fwrite(block.data(), 1, got, f);
        written += got;
        if (got < chunk) break;
    }
    std::fseek(f, 0, SEEK_SET);
    WriteHeader(f, header, static_cast<std::uint32_t>(written));
    const bool ok = std::fclose(f) == 0;
    munmap(map, size);
    if (!ok) {
        std::fprintf(stderr, "cannot write %s\n", out);
        return 1;
    }
    std::printf("%.3f\n", seconds);
    return 0;
}

// The sine's frequency: the peak of a Hann-windowed spectrum over the middle of the file,
// scanned finely around the expected frequency and refined by a parabola through the top three
// points. A DJ hears pitch as this peak; crossfade seams only add small side bands.
int Pitch(const char* in, double expected)
{
    TWav wav;
    if (!ReadWav(in, wav) || wav.rate == 0) {
        std::fprintf(stderr, "cannot read %s as 16-bit PCM WAV\n", in);
        return 1;
    }
    // Uses half the file from its middle, capped at 10 s: a 60 s file at 44.1 kHz has 2646000
    // frames, giving length 441000 starting at frame 1102500, so both ends stay out of the
    // measure. Only the first channel of each frame is read.
    const std::size_t frames = wav.data.size() / (2u * wav.channels);
    const std::size_t length = std::min<std::size_t>(frames / 2, static_cast<std::size_t>(wav.rate) * 10);
    const std::size_t first = (frames - length) / 2;
    std::vector<double> x(length);
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t* p = wav.data.data() + (first + i) * 2u * wav.channels;
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (length - 1));
        x[i] = w * static_cast<std::int16_t>(U16(p));
    }
    // The Goertzel power at one frequency is not tied to FFT bins, which lets the scan step by
    // 0.02 Hz.
    auto power = [&](double hz) {
        const double w = 2 * std::numbers::pi * hz / wav.rate;
        // Goertzel.
        double s1 = 0, s2 = 0;
        const double c = 2 * std::cos(w);
        for (double v : x) {
            const double s = v + c * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        return s1 * s1 + s2 * s2 - c * s1 * s2;
    };
    const double step = 0.02;
    double best = expected, bestPower = -1;
    // Scans ±3 % around the expected frequency: at 440 Hz that is 426.8 to 453.2 Hz, about 1320
    // evaluations.
    for (double hz = expected * 0.97; hz <= expected * 1.03; hz += step) {
        const double p = power(hz);
        if (p > bestPower) {
            bestPower = p;
            best = hz;
        }
    }
    // The vertex of a parabola through the log powers at best − step, best and best + step lies at
    // best + step · 0.5 · (a − c) / (a − 2b + c). A denominator that is not negative means the
    // points form no peak, so best is kept.
    const double a = std::log(power(best - step)), b = std::log(bestPower), c = std::log(power(best + step));
    const double denominator = a - 2 * b + c;
    const double peak = denominator < 0 ? best + step * 0.5 * (a - c) / denominator : best;
    // Prints the error in cents, 1200 · log2(peak / expected), then the peak; a peak at 441 Hz
    // against 440 Hz prints 3.930.
    std::printf("%.3f %.3f\n", 1200.0 * std::log2(peak / expected), peak);
    return 0;
}

// A channel past the last is clamped, so channel 1 of a mono file reads channel 0.
std::vector<double> Channel(const TWav& wav, int channel)
{
    const std::size_t frames = wav.data.size() / (2u * wav.channels);
    std::vector<double> x(frames);
    for (std::size_t i = 0; i < frames; ++i)
        x[i] = static_cast<std::int16_t>(U16(wav.data.data() + (i * wav.channels + std::min<int>(channel, wav.channels - 1)) * 2u));
    return x;
}

// The output is always 44.1 kHz stereo, with the same samples in both channels. Each sine gets
// 16384 / N, so the sum can never pass 16384: with 3 notes each gets about 5461. The phase is
// computed from the frame index every time, so no error builds up over a long tone.
int Tone(const char* out, double seconds, const std::vector<double>& hz)
{
    TWav wav{44100, 2, {}};
    const auto frames = static_cast<std::size_t>(seconds * wav.rate);
    wav.data.resize(frames * 4);
    const double amplitude = 16384.0 / hz.size();
    for (std::size_t i = 0; i < frames; ++i) {
        double v = 0;
        for (double f : hz) v += std::sin(2 * std::numbers::pi * f * i / wav.rate);
        const auto s = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * amplitude)));
        for (int c = 0; c < 2; ++c) {
            wav.data[i * 4 + c * 2] = static_cast<std::uint8_t>(s & 0xFF);
            wav.data[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>(s >> 8);
        }
    }
    FILE* f = std::fopen(out, "wb");
    if (!f) return 1;
    WriteHeader(f, wav, static_cast<std::uint32_t>(wav.data.size()));
    std::fwrite(wav.data.data(), 1, wav.data.size(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}

int Ripple(const char* in)
{
    TWav wav;
    if (!ReadWav(in, wav)) return 1;
    // At 44.1 kHz, windows are 882 samples (20 ms), stepped every 220 samples (5 ms).
    const std::size_t window = wav.rate / 50, hop = wav.rate / 200;
    std::vector<double> hann(window);
    // The half-sample offset keeps both end weights above zero.
    for (std::size_t i = 0; i < window; ++i) hann[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i + 0.5) / window);
    double lo = 1e300, hi = 0;
    for (int c = 0; c < wav.channels; ++c) {
        const auto x = Channel(wav, c);
        // The first and last second of each channel are skipped; the lowest and highest window
        // powers are pooled over all channels.
        for (std::size_t at = wav.rate; at + window + wav.rate <= x.size(); at += hop) {
            double p = 0;
            for (std::size_t i = 0; i < window; ++i) p += hann[i] * x[at + i] * x[at + i];
            lo = std::min(lo, p);
            hi = std::max(hi, p);
        }
    }
    // When no window fits or every window is silent there is nothing to report, so the status is
    // 1.
    if (hi <= 0) return 1;
    // p sums squared samples, so the ratio is a power ratio and 10 · log10 gives dB: a factor of 2
    // prints 3.010. The floor keeps a silent window from dividing by zero.
    std::printf("%.3f\n", 10 * std::log10(hi / std::max(lo, 1e-30)));
    return 0;
}

// Performs an in-place iterative radix-2 forward FFT without scaling; the size must be a power of
// two. The first loop reorders by bit-reversed index, with j counting in reversed bit order as i
// counts up. The second loop merges butterflies of length 2, 4 and so on up to n, each with the
// twiddle e^(−2πi/len).
void Fft(std::vector<std::complex<double>>& a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * std::numbers::pi / len);
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> wk = 1;
            for (std::size_t k = 0; k < len / 2; ++k, wk *= w) {
                const auto u = a[i + k], v = a[i + k + len / 2] * wk;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

int Chord(const char* in, const std::vector<double>& hz)
{
    TWav wav;
    if (!ReadWav(in, wav)) return 1;
    // Bins are 44100 / 262144 ≈ 0.168 Hz apart, so ±3 Hz around a note covers about 35 bins.
    const std::size_t n = 1u << 18; // 5.9 s at 44.1 kHz
    double tone = 0, rest = 0;
    for (int c = 0; c < wav.channels; ++c) {
        const auto x = Channel(wav, c);
        // Every channel must hold at least n frames; a shorter file gives status 1.
        if (x.size() < n) return 1;
        const std::size_t first = (x.size() - n) / 2;
        std::vector<std::complex<double>> a(n);
        for (std::size_t i = 0; i < n; ++i) a[i] = x[first + i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
        Fft(a);
        for (std::size_t k = 1; k < n / 2; ++k) {
            const double f = static_cast<double>(k) * wav.rate / n;
            if (f < 20 || f > 20000) continue;
            const double p = std::norm(a[k]);
            bool near = false;
            // A bin counts once as tone when it is within 3 Hz of any note. Tone and rest sum over
            // all channels.
            for (double h : hz) near = near || std::fabs(f - h) <= 3.0;
            (near ? tone : rest) += p;
        }
    }
    // Prints dB to one decimal: tone power 100 times the rest prints 20.0.
    std::printf("%.1f\n", 10 * std::log10(tone / std::max(rest, 1e-30)));
    return 0;
}

int Step(const char* in)
{
    TWav wav;
    if (!ReadWav(in, wav)) return 1;
    int largest = 0;
    for (int c = 0; c < wav.channels; ++c) {
        const auto x = Channel(wav, c);
        // The result is the absolute difference truncated to int, at most 65535, which is the step
        // from −32768 to 32767.
        for (std::size_t i = 1; i < x.size(); ++i) largest = std::max(largest, static_cast<int>(std::fabs(x[i] - x[i - 1])));
    }
    std::printf("%d\n", largest);
    return 0;
}

} // namespace

// Each mode needs an exact argument count, except tone and chord, which take one or more
// frequencies; atof yields 0 for text it cannot read. Any other command line prints the usage and
// returns 2, apart from the 1 the modes return on failure.
int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "stretch") return Stretch(argv[2], argv[3], std::atof(argv[4]));
    if (argc == 4 && std::string(argv[1]) == "pitch") return Pitch(argv[2], std::atof(argv[3]));
    auto numbers = [&](int from) {
        std::vector<double> v;
        for (int i = from; i < argc; ++i) v.push_back(std::atof(argv[i]));
        return v;
    };
    if (argc >= 5 && std::string(argv[1]) == "tone") return Tone(argv[2], std::atof(argv[3]), numbers(4));
    if (argc == 3 && std::string(argv[1]) == "ripple") return Ripple(argv[2]);
    if (argc >= 4 && std::string(argv[1]) == "chord") return Chord(argv[2], numbers(3));
    if (argc == 3 && std::string(argv[1]) == "step") return Step(argv[2]);
    std::fputs("usage: tornel-stretchbench stretch IN.wav OUT.wav PERCENT | pitch IN.wav HZ | tone OUT.wav SECONDS HZ...\n"
               "       | ripple IN.wav | chord IN.wav HZ... | step IN.wav\n",
               stderr);
    return 2;
}
