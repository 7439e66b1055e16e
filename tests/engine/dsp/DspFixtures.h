/*
 * Test helpers for the read chain. TMemorySong serves a byte vector through the read-callback
 * signature, and generators make 16-bit little-endian PCM. The generators pair with readers:
 * NumberedFrames with FrameNumber, to show which source frame lands at each output frame, and
 * Sine16 with ZeroCrossingHz, to measure a tone's pitch after processing.
 */
#pragma once
// A song in memory read as a read-chain source, with one seek entry per read.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "engine/SeekData.h"

namespace tornel::test {

struct TMemorySong
{
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::uint64_t bytesRead = 0;

    // Clears the entries on every call and puts one entry only when bytes were copied. At the end
    // of the song it returns 0 with no entries.
    static std::uint32_t Read(void* object, void* destination, std::uint32_t count, engine::TSeekData& entries)
    {
        auto* self = static_cast<TMemorySong*>(object);
        const std::size_t n = std::min<std::size_t>(count, self->bytes.size() - self->position);
        std::memcpy(destination, self->bytes.data() + self->position, n);
        entries.SeekClear();
        // The entry records the source byte position where this read began, at output offset 0
        // with step 1.
        if (n > 0) entries.SeekPut(0, 1, static_cast<std::int64_t>(self->position));
        self->position += n;
        self->bytesRead += n;
        return static_cast<std::uint32_t>(n);
    }
};

// 16-bit stereo whose frame i holds i (low 16 bits left, high 16 bits right).
inline std::vector<std::uint8_t> NumberedFrames(std::uint32_t frames)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frames) * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Frame i's number is written little-endian over the four bytes, so for i = 300 the bytes
        // are 0x2C, 0x01, 0, 0.
        out[i * 4 + 0] = static_cast<std::uint8_t>(i);
        out[i * 4 + 1] = static_cast<std::uint8_t>(i >> 8);
        out[i * 4 + 2] = static_cast<std::uint8_t>(i >> 16);
        out[i * 4 + 3] = static_cast<std::uint8_t>(i >> 24);
    }
    return out;
}

inline std::uint32_t FrameNumber(const std::vector<std::uint8_t>& bytes, std::size_t frame)
{
    const std::uint8_t* p = bytes.data() + frame * 4;
    // p[3] is widened before the shift so that bit 31 does not land in a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A 16-bit sine (all channels alike).
inline std::vector<std::uint8_t> Sine16(double hz, std::uint32_t rate, std::uint32_t frames, std::uint16_t channels, double amplitude)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(frames) * channels * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * hz * i / rate)));
        for (std::uint16_t c = 0; c < channels; ++c) {
            out[(i * channels + c) * 2] = static_cast<std::uint8_t>(v & 0xFF);
            out[(i * channels + c) * 2 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
    }
    return out;
}

// Frequency of the left channel of 16-bit sound from its rising zero crossings (interpolated).
inline double ZeroCrossingHz(const std::vector<std::uint8_t>& bytes, std::uint16_t channels, std::uint32_t rate)
{
    auto sample = [&](std::size_t i) {
        // Reads the left sample of frame i, and the int16_t cast restores its sign.
        return static_cast<double>(static_cast<std::int16_t>(bytes[i * channels * 2] | (bytes[i * channels * 2 + 1] << 8)));
    };
    const std::size_t frames = bytes.size() / (channels * 2u);
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = 1; i < frames; ++i) {
        const double a = sample(i - 1), b = sample(i);
        if (a < 0 && b >= 0) {
            // Interpolates linearly between the two samples: a = -100 and b = 300 at i = 10 give t
            // = 9.25.
            const double t = (i - 1) + (-a) / (b - a);
            // The first crossing only starts the count, so crossings counts whole periods between
            // first and last.
            if (first < 0) first = t;
            else ++crossings;
            last = t;
        }
    }
    // Ten periods across 441 frames at 44100 Hz give 1000 Hz. Fewer than two crossings give 0.
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

} // namespace tornel::test
