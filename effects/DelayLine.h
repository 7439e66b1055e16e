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
        const float whole = std::floor(frames);
        const float frac = frames - whole;
        const std::uint32_t i = static_cast<std::uint32_t>(whole);
        const float a = m_buffer[(m_write - i) & m_mask];
        const float b = m_buffer[(m_write - i - 1) & m_mask];
        return a + (b - a) * frac;
    }

    // The same for a whole number of frames, from 1 to the line's length (not checked).
    float ReadWhole(std::uint32_t frames) const { return m_buffer[(m_write - frames) & m_mask]; }

private:
    std::vector<float> m_buffer = std::vector<float>(4, 0.0f);
    std::uint32_t m_mask = 3;
    std::uint32_t m_write = 0;
};

} // namespace tornel::effects
