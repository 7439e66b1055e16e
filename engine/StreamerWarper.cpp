#include "engine/StreamerWarper.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tornel::engine {

namespace {

// a * b / c rounded to the nearest integer, -1 for c = 0 (the Windows rule).
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c)
{
    if (c == 0) return -1;
    const std::int64_t p = a * b;
    const bool negative = (p < 0) != (c < 0);
    const std::int64_t q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
    return negative ? -q : q;
}

bool Stretchable(const WAVEFORMATEX* f)
{
    return f && (f->nChannels == 1 || f->nChannels == 2) && (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) &&
           f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 && f->nSamplesPerSec > 0;
}

std::uint32_t FramesOf(const WAVEFORMATEX* f, std::uint32_t ms)
{
    return f && f->nSamplesPerSec ? static_cast<std::uint32_t>(std::max<std::int64_t>(0, MulDiv(f->nSamplesPerSec, ms, 1000))) : 0;
}

std::uint32_t RingBytes(const WAVEFORMATEX* f, std::uint32_t segmentMs)
{
    const std::uint32_t segment = std::max<std::uint32_t>(FramesOf(f, segmentMs), 1);
    return 2 * segment * (f && f->nBlockAlign ? f->nBlockAlign : 1);
}

// Weighted sum of two samples with 15-bit weights, truncated towards zero and saturated.
inline std::int32_t Blend16(std::int64_t sum)
{
    if (sum >= (std::int64_t{1} << 30)) return 32767;
    if (sum < -(std::int64_t{1} << 30)) return -32768;
    if (sum < 0) sum += 32767;
    return static_cast<std::int32_t>(sum >> 15);
}

inline std::int32_t Blend8(std::int64_t sum)
{
    if (sum >= (std::int64_t{1} << 22)) return 255;
    if (sum < -(std::int64_t{1} << 22)) return 0;
    if (sum < 0) sum += 32767;
    return static_cast<std::int32_t>(sum >> 15) + 128;
}

} // namespace

TStreamerWarper::TStreamerWarper(const WAVEFORMATEX* format, std::uint32_t crossfadeMs, std::uint32_t segmentMs)
    : m_format(CloneFormat(format)),
      m_supported(Stretchable(format)),
      m_ring(RingBytes(format, segmentMs), format && format->wBitsPerSample == 8 ? 128 : 0)
{
    if (!m_supported) return;
    m_blockAlign = format->nBlockAlign;
    m_segment = std::max<std::uint32_t>(FramesOf(format, segmentMs), 1);
    // The crossfade must fit inside a segment and needs two points for its tables.
    m_crossfade = std::min(FramesOf(format, crossfadeMs), m_segment);
    m_fadeIn.assign(m_crossfade, 0);
    m_fadeOut.assign(m_crossfade, 0);
    for (std::uint32_t i = 0; i < m_crossfade; ++i) {
        const double angle = m_crossfade > 1 ? i * (std::numbers::pi / 2) / (m_crossfade - 1) : std::numbers::pi / 2;
        m_fadeIn[i] = static_cast<std::int32_t>(std::lround(std::sin(angle) * 32768.0));
        m_fadeOut[i] = static_cast<std::int32_t>(std::lround(std::cos(angle) * 32768.0));
    }
    Reset();
}

void TStreamerWarper::Reset()
{
    m_phase = 0;
    m_jump = 0;
    m_readIndex = 0;
    m_primed = false;
    m_ring.Clear();
}

bool TStreamerWarper::Ensure(std::int64_t relative, TReadFunc source, void* sourceObject)
{
    const std::uint32_t block = m_segment * m_blockAlign;
    // One fill always suffices (jumps are at most half a segment); the bound is a guard.
    for (int fills = 0; fills < 3; ++fills) {
        const std::int64_t k = m_readIndex + relative;
        if (k * m_blockAlign < static_cast<std::int64_t>(m_ring.Delivered())) return true;
        m_ring.Fill(block, source, sourceObject);
        // The new block starts one block on from the previous one: indices move down by the
        // block's length (not by what it delivered, which is shorter at the song's end).
        if (m_primed) m_readIndex -= m_segment;
        m_primed = true;
        if (m_ring.Delivered() == 0) return false;
    }
    return false;
}

void TStreamerWarper::PutEntry(TSeekData& entries, std::uint32_t outputOffset, std::int64_t frame, bool end)
{
    TSeekEntry at{};
    if (!m_ring.SeekAt(frame * m_blockAlign, at)) return;
    entries.SeekPut(static_cast<std::int32_t>(outputOffset), end ? 0 : at.step, at.position);
}

std::uint32_t TStreamerWarper::Process(std::uint8_t* destination, std::uint32_t bytes, TReadFunc source,
                                       void* sourceObject, double factor, TSeekData& entries)
{
    entries.SeekClear();
    if (!m_supported || !destination) return 0;
    if (!std::isfinite(factor)) factor = 0;
    factor = std::clamp(factor, kMinFactor, kMaxFactor);
    const auto jumpAmount = static_cast<std::int64_t>(std::llround(m_segment * factor));
    const std::uint32_t frames = bytes / m_blockAlign;
    const bool eightBit = m_format->wBitsPerSample == 8;
    const std::uint16_t channels = m_format->nChannels;
    bool entryDue = true;
    std::uint32_t produced = 0;
    while (produced < frames) {
        if (!Ensure(0, source, sourceObject)) break;
        const bool crossfading = m_phase < m_crossfade && m_jump != 0;
        if (crossfading && !Ensure(-m_jump, source, sourceObject)) break;
        std::uint8_t* out = destination + static_cast<std::size_t>(produced) * m_blockAlign;
        const std::int64_t now = m_readIndex * m_blockAlign;
        if (!crossfading) {
            for (std::uint32_t b = 0; b < m_blockAlign; ++b) out[b] = m_ring.Byte(now + b);
        } else {
            const std::int64_t before = (m_readIndex - m_jump) * m_blockAlign;
            const std::int64_t in = m_fadeIn[m_phase];
            const std::int64_t fade = m_fadeOut[m_phase];
            for (std::uint16_t c = 0; c < channels; ++c) {
                if (eightBit) {
                    const std::int64_t sum = in * (m_ring.Byte(now + c) - 128) + fade * (m_ring.Byte(before + c) - 128);
                    out[c] = static_cast<std::uint8_t>(Blend8(sum));
                } else {
                    const std::int64_t sum = in * m_ring.Sample16(now + 2 * c) + fade * m_ring.Sample16(before + 2 * c);
                    const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(Blend16(sum)));
                    out[2 * c] = static_cast<std::uint8_t>(v & 0xFF);
                    out[2 * c + 1] = static_cast<std::uint8_t>(v >> 8);
                }
            }
        }
        if (entryDue) {
            PutEntry(entries, produced * m_blockAlign, m_readIndex, false);
            entryDue = false;
        }
        ++m_readIndex;
        if (m_phase < m_segment) {
            ++m_phase;
        } else {
            m_readIndex += jumpAmount;
            m_jump = jumpAmount;
            m_phase = 0;
            entryDue = true;
        }
        ++produced;
    }
    if (produced < frames) PutEntry(entries, produced * m_blockAlign, m_readIndex, true);
    return produced * m_blockAlign;
}

} // namespace tornel::engine
