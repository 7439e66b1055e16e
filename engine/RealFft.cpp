/*
 * Computes the magnitude spectrum of a real frame by packing its even and odd samples into one
 * complex signal of half the length, running an in-place radix-2 FFT on split arrays, and
 * separating the two interleaved spectra afterwards. The constructor fills the twiddle and
 * bit-reversal tables once. Magnitudes reuses the member work arrays m_re and m_im on every call,
 * so calls on one instance must not overlap.
 */
#include "engine/RealFft.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

namespace tornel::engine {

TRealFft::TRealFft(std::size_t size)
    : m_size(size), m_re(size / 2), m_im(size / 2), m_twiddleRe(size / 2), m_twiddleIm(size / 2), m_bitReverse(size / 2)
{
    // The check runs after the member vectors are sized. Sizes below 4 are refused so that half is
    // at least 2 for the butterflies and the unpacking. For example, 256 passes, and 384 fails
    // because 384 & 383 is nonzero.
    if (size < 4 || (size & (size - 1)) != 0) throw std::invalid_argument("FFT size must be a power of two");
    const std::size_t half = size / 2;
    for (std::size_t i = 0; i < half; ++i) {
        // The twiddles are those of the full-length transform, for k < size / 2. The butterflies
        // use every step-th one, and the final unpacking uses all of them.
        const double angle = 2 * std::numbers::pi * double(i) / double(size);
        m_twiddleRe[i] = float(std::cos(angle));
        m_twiddleIm[i] = float(-std::sin(angle));
    }
    // bits ends as log2(half): a size of 256 gives half 128 and bits 7.
    std::uint32_t bits = 0;
    while ((std::size_t(1) << bits) < half) ++bits;
    for (std::uint32_t i = 0; i < half; ++i) {
        std::uint32_t r = 0;
        // Reverses the low `bits` bits of i: with bits 3, index 1 (001) maps to 4 (100).
        for (std::uint32_t b = 0; b < bits; ++b)
            if (i & (1u << b)) r |= 1u << (bits - 1 - b);
        m_bitReverse[i] = r;
    }
}

void TRealFft::Magnitudes(const float* frame, float* magnitudes)
{
    const std::size_t n = m_size, half = n / 2;
    float* re = m_re.data();
    float* im = m_im.data();
    // Even samples as the real part, odd ones as the imaginary part of a half-length signal.
    for (std::size_t i = 0; i < half; ++i) {
        // Scattering the input into bit-reversed slots lets the in-place butterflies below leave
        // their result in natural order.
        const std::uint32_t j = m_bitReverse[i];
        re[j] = frame[2 * i];
        im[j] = frame[2 * i + 1];
    }
    for (std::size_t span = 2; span <= half; span <<= 1) {
        // span doubles from 2 up to half. Each butterfly pairs points h apart, and step = n / span
        // picks e^(-2 pi i k / span) out of the full-size table. With n 256, span 2 uses only
        // index 0, and span 128 uses every second entry.
        const std::size_t h = span / 2, step = n / span;
        for (std::size_t start = 0; start < half; start += span)
            for (std::size_t k = 0; k < h; ++k) {
                const float wr = m_twiddleRe[k * step], wi = m_twiddleIm[k * step];
                const std::size_t a = start + k, b = a + h;
                const float tr = wr * re[b] - wi * im[b], ti = wr * im[b] + wi * re[b];
                re[b] = re[a] - tr;
                im[b] = im[a] - ti;
                re[a] += tr;
                im[a] += ti;
            }
    }
    // Bin k of the real signal from bins k and half - k of the half-length one.
    magnitudes[0] = std::fabs(re[0] + im[0]);
    magnitudes[half] = std::fabs(re[0] - im[0]);
    for (std::size_t k = 1; k < half; ++k) {
        const std::size_t m = half - k;
        // By conjugate symmetry, bins k and half - k of the packed transform yield E[k] (er, ei)
        // for the even samples and O[k] (orr, oi) for the odd samples. Then X[k] = E[k] + W^k
        // O[k].
        const float er = 0.5f * (re[k] + re[m]), ei = 0.5f * (im[k] - im[m]);
        const float orr = 0.5f * (im[k] + im[m]), oi = -0.5f * (re[k] - re[m]);
        const float wr = m_twiddleRe[k], wi = m_twiddleIm[k];
        const float xr = er + wr * orr - wi * oi, xi = ei + wr * oi + wi * orr;
        magnitudes[k] = std::sqrt(xr * xr + xi * xi);
    }
}

} // namespace tornel::engine
