#pragma once
// A delay line with fractional read (linear interpolation). Sized once by Resize; Write, Read
// and Clear never allocate.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tornel::effects {

class TDelayLine
{
public:
    // Room for delays up to maxFrames (rounded up to a power of two).
    void Resize(std::uint32_t maxFrames)
    {
        std::uint32_t size = 4;
        while (size < maxFrames + 2) size <<= 1;
        m_buffer.assign(size, 0.0f);
        m_mask = size - 1;
        m_write = 0;
    }
    void Clear() { std::fill(m_buffer.begin(), m_buffer.end(), 0.0f); }
    void Write(float x)
    {
        m_buffer[m_write] = x;
        m_write = (m_write + 1) & m_mask;
    }
    // The sample written `frames` writes ago (1 = the last one), clamped to the line's length.
    float Read(float frames) const
    {
        frames = std::clamp(frames, 1.0f, static_cast<float>(m_mask - 1));
        const auto i = static_cast<std::uint32_t>(frames); // positive: truncation is the floor
        const float frac = frames - static_cast<float>(i);
        const float a = m_buffer[(m_write - i) & m_mask];
        const float b = m_buffer[(m_write - i - 1) & m_mask];
        return a + (b - a) * frac;
    }

    // The same for a whole number of frames, from 1 to the line's length (not checked).
    float ReadWhole(std::uint32_t frames) const { return m_buffer[(m_write - frames) & m_mask]; }
    // What ReadWhole(frames) would give before each of the next count writes, for count at most
    // frames (so none of them reads what those writes bring), into out, out + stride, ...
    void ReadAhead(std::uint32_t frames, float* out, std::uint32_t count, std::uint32_t stride) const
    {
        const float* buffer = m_buffer.data();
        for (std::uint32_t i = 0; i < count; ++i) out[i * stride] = buffer[(m_write - frames + i) & m_mask];
    }
    // Writes in[0], in[stride], ... count values.
    void WriteBlock(const float* in, std::uint32_t count, std::uint32_t stride)
    {
        float* buffer = m_buffer.data();
        for (std::uint32_t i = 0; i < count; ++i) buffer[(m_write + i) & m_mask] = in[i * stride];
        m_write = (m_write + count) & m_mask;
    }

private:
    std::vector<float> m_buffer = std::vector<float>(4, 0.0f);
    std::uint32_t m_mask = 3;
    std::uint32_t m_write = 0;
};

} // namespace tornel::effects
