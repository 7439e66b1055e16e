#pragma once
// The magnitude spectrum of a real frame of power-of-two length, done as a complex FFT of half
// the length on split real and imaginary arrays (the compiler vectorises the butterflies). Not
// thread-safe: one thread owns an instance; allocates only at construction.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tornel::engine {

class TRealFft
{
public:
    // size: a power of two, at least 4.
    explicit TRealFft(std::size_t size);

    std::size_t Size() const { return m_size; }
    // magnitudes[k] = |X[k]| for k = 0 .. size / 2 (size / 2 + 1 values) of the `size` samples
    // of `frame` (already windowed).
    void Magnitudes(const float* frame, float* magnitudes);

private:
    std::size_t m_size;
    std::vector<float> m_re, m_im;
    std::vector<float> m_twiddleRe, m_twiddleIm; // e^(-2 pi i k / size), k < size / 2
    std::vector<std::uint32_t> m_bitReverse;    // of size / 2 points
};

} // namespace tornel::engine
