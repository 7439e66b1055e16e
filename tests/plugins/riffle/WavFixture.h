#pragma once
// Small WAV files written byte by byte for tests: a chunk builder for well-formed and damaged
// files, and sample generators with known values.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace tornel::test {

using TBytes = std::vector<std::uint8_t>;

inline void PutU16(TBytes& out, std::uint16_t v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}
inline void PutU32(TBytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
inline void PutId(TBytes& out, const char* id)
{
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(id[i]));
}
inline std::uint32_t GetU32(const TBytes& in, std::size_t at)
{
    return std::uint32_t(in[at]) | std::uint32_t(in[at + 1]) << 8 | std::uint32_t(in[at + 2]) << 16 |
           std::uint32_t(in[at + 3]) << 24;
}
inline std::uint16_t GetU16(const TBytes& in, std::size_t at) { return std::uint16_t(in[at] | in[at + 1] << 8); }

// One chunk: id, size (the body's unless given), body, pad byte when the body is odd.
inline TBytes Chunk(const char* id, const TBytes& body, std::optional<std::uint32_t> sizeField = {})
{
    TBytes out;
    PutId(out, id);
    PutU32(out, sizeField.value_or(std::uint32_t(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1) out.push_back(0);
    return out;
}

// "RIFF" size "WAVE" and the chunks; the size is the true one unless given.
inline TBytes Riff(const std::vector<TBytes>& chunks, std::optional<std::uint32_t> sizeField = {})
{
    TBytes body;
    for (const TBytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    TBytes out;
    PutId(out, "RIFF");
    PutU32(out, sizeField.value_or(std::uint32_t(body.size() + 4)));
    PutId(out, "WAVE");
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

struct TWavSpec
{
    std::uint16_t channels = 2;
    std::uint32_t rate = 44100;
    std::uint16_t bits = 16;
    bool isFloat = false;
    bool extensible = false;
    std::uint32_t channelMask = 0; // extensible only

    std::uint16_t BlockAlign() const { return std::uint16_t(channels * (bits / 8)); }
};

// The "fmt " body: 16 bytes for plain PCM, 18 for float, 40 for the extensible form.
inline TBytes FormatBody(const TWavSpec& s)
{
    TBytes out;
    const std::uint16_t tag = s.extensible ? 0xFFFE : s.isFloat ? 3 : 1;
    PutU16(out, tag);
    PutU16(out, s.channels);
    PutU32(out, s.rate);
    PutU32(out, s.rate * s.BlockAlign());
    PutU16(out, s.BlockAlign());
    PutU16(out, s.bits);
    if (tag == 1) return out;
    PutU16(out, s.extensible ? 22 : 0);
    if (!s.extensible) return out;
    PutU16(out, s.bits);
    PutU32(out, s.channelMask);
    // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT as stored in a file.
    const std::uint8_t guid[16] = {std::uint8_t(s.isFloat ? 3 : 1), 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    out.insert(out.end(), guid, guid + 16);
    return out;
}

inline TBytes MakeWav(const TWavSpec& s, const TBytes& data) { return Riff({Chunk("fmt ", FormatBody(s)), Chunk("data", data)}); }

// A frame-numbered ramp of 16-bit stereo: left = frame, right = -frame (mod 2^16).
inline TBytes Ramp16Stereo(std::uint32_t frames)
{
    TBytes out;
    for (std::uint32_t f = 0; f < frames; ++f) {
        PutU16(out, std::uint16_t(f));
        PutU16(out, std::uint16_t(-std::int32_t(f)));
    }
    return out;
}

// A test value for frame f, channel c, in [-20000, 20000) of the 16-bit scale.
inline int TestValue16(std::uint32_t f, int c) { return int((f * 97u + std::uint32_t(c) * 3001u) % 40000u) - 20000; }

// Sample data of any shape from TestValue16; `normalized` receives each stored sample in [-1, 1).
inline TBytes MakeSamples(const TWavSpec& s, std::uint32_t frames, std::vector<double>* normalized)
{
    TBytes out;
    for (std::uint32_t f = 0; f < frames; ++f) {
        for (int c = 0; c < s.channels; ++c) {
            const int v = TestValue16(f, c);
            double x = 0;
            if (s.isFloat) {
                const float y = float(v) / 32768.0f + float(f % 7) / 1e6f;
                std::uint32_t bits;
                std::memcpy(&bits, &y, 4);
                PutU32(out, bits);
                x = y;
            } else if (s.bits == 8) {
                const int u = (v >> 8) + 128;
                out.push_back(std::uint8_t(u));
                x = (u - 128) / 128.0;
            } else if (s.bits == 16) {
                PutU16(out, std::uint16_t(v));
                x = v / 32768.0;
            } else if (s.bits == 24) {
                const std::int32_t w = v * 256 + int(f % 256) - 128;
                out.push_back(std::uint8_t(w));
                out.push_back(std::uint8_t(w >> 8));
                out.push_back(std::uint8_t(w >> 16));
                x = w / 8388608.0;
            } else {
                const std::int32_t w = v * 65536 + int(f * 13 % 65536) - 32768;
                PutU32(out, std::uint32_t(w));
                x = w / 2147483648.0;
            }
            if (normalized) normalized->push_back(x);
        }
    }
    return out;
}

} // namespace tornel::test
