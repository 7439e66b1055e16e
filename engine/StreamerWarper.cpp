#include "engine/StreamerWarper.h"
#include "engine/DSHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tornel::engine {

namespace {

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

TStreamerWarper::TStreamerWarper(const WAVEFORMATEX* format, std::uint32_t crossfadeMs, std::uint32_t segmentMs,
                                 TJumpMode mode)
    : m_format(CloneFormat(format)),
      m_supported(Stretchable(format)),
      m_mode(mode),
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
    // Aligning looks 10 ms either side of the jump (at most an eighth of a segment) and compares
    // 10 ms of waveform (at most a quarter), so every frame it touches is still in the ring.
    m_radius = std::min(FramesOf(format, 10), m_segment / 8);
    m_window = std::max<std::uint32_t>(std::min(FramesOf(format, 10), m_segment / 4), 1);
    m_reference.assign(m_window, 0);
    m_region.assign(2 * m_radius + 1 + m_window, 0);
    Reset();
}

void TStreamerWarper::Reset()
{
    m_haveFactor = false;
    m_phase = 0;
    m_jump = 0;
    m_readIndex = 0;
    m_drift = 0;
    m_primed = false;
    m_ring.Clear();
}

bool TStreamerWarper::Ensure(std::int64_t relative, TReadFunc source, void* sourceObject)
{
    const std::uint32_t block = m_segment * m_blockAlign;
    // One fill always suffices (jumps stay within a segment); the bound is a guard.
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

std::int64_t TStreamerWarper::Run(std::int64_t k) const
{
    const std::int64_t delivered = m_ring.Delivered() / m_blockAlign - k;
    const std::int64_t contiguous = m_ring.ContiguousBytes(k * m_blockAlign) / m_blockAlign;
    return std::max<std::int64_t>(0, std::min(delivered, contiguous));
}

void TStreamerWarper::Mono(std::int64_t k, std::uint32_t count, std::int32_t* out) const
{
    const std::uint16_t channels = m_format->nChannels;
    const bool eightBit = m_format->wBitsPerSample == 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::int64_t at = (k + i) * m_blockAlign;
        std::int32_t sum = 0;
        for (std::uint16_t c = 0; c < channels; ++c)
            sum += eightBit ? (m_ring.Byte(at + c) - 128) * 256 : m_ring.Sample16(at + 2 * c);
        out[i] = sum / channels;
    }
}

std::int64_t TStreamerWarper::ChooseJump(std::int64_t nominal, TReadFunc source, void* sourceObject)
{
    if (m_mode == TJumpMode::Fixed || nominal == 0 || m_radius == 0) return nominal;
    // Room to steer back past the largest nominal jump; with the search radius the jump stays
    // under three quarters of a segment, inside what the ring keeps.
    const std::int64_t limit = m_segment / 2 + m_radius;
    const std::int64_t target = std::clamp(nominal - m_drift, -limit, limit);
    std::int64_t lo = target - m_radius;
    std::int64_t hi = target + m_radius;
    // Jumps keep the direction of the tempo change.
    if (nominal > 0) lo = std::max<std::int64_t>(lo, 1);
    else hi = std::min<std::int64_t>(hi, -1);
    if (lo > hi) return nominal;
    const std::int64_t window = m_window;
    if (!Ensure(std::max<std::int64_t>(hi, 0) + window - 1, source, sourceObject)) return nominal;

    Mono(m_readIndex, m_window, m_reference.data());
    const auto span = static_cast<std::uint32_t>(hi - lo + window);
    Mono(m_readIndex + lo, span, m_region.data());

    // Normalised correlation of the old continuation with each candidate: first every fourth
    // candidate on every fourth frame, then every candidate near the best one on every frame.
    auto score = [&](std::int64_t c, std::int64_t stride) {
        const std::int32_t* candidate = m_region.data() + (c - lo);
        std::int64_t product = 0, energy = 0;
        for (std::int64_t i = 0; i < window; i += stride) {
            product += static_cast<std::int64_t>(m_reference[i]) * candidate[i];
            energy += static_cast<std::int64_t>(candidate[i]) * candidate[i];
        }
        return static_cast<double>(product) / std::sqrt(static_cast<double>(energy) + 1.0);
    };
    std::int64_t best = std::clamp(target, lo, hi);
    double bestScore = score(best, 4);
    for (std::int64_t c = lo; c <= hi; c += 4) {
        const double v = score(c, 4);
        if (v > bestScore) {
            bestScore = v;
            best = c;
        }
    }
    const std::int64_t coarse = best;
    bestScore = score(best, 1);
    for (std::int64_t c = std::max(lo, coarse - 3); c <= std::min(hi, coarse + 3); ++c) {
        const double v = score(c, 1);
        if (v > bestScore) {
            bestScore = v;
            best = c;
        }
    }
    m_drift += best - nominal;
    return best;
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
    // A new tempo is heard at once, not at the end of the segment under way: the segment ends
    // here (outside a crossfade) and the next jump is chosen for the new tempo.
    if (m_haveFactor && factor != m_factor && (m_jump == 0 || m_phase >= m_crossfade) && m_phase < m_segment)
        m_phase = m_segment;
    m_factor = factor;
    m_haveFactor = true;
    const auto nominal = static_cast<std::int64_t>(std::llround(m_segment * factor));
    const std::uint32_t frames = bytes / m_blockAlign;
    const bool eightBit = m_format->wBitsPerSample == 8;
    const std::uint32_t samplesPerFrame = m_format->nChannels;
    bool entryDue = true;
    std::uint32_t produced = 0;
    while (produced < frames) {
        if (!Ensure(0, source, sourceObject)) break;
        const bool crossfading = m_phase < m_crossfade && m_jump != 0;
        if (crossfading && !Ensure(-m_jump, source, sourceObject)) break;
        // A run of frames that share one rule: up to the segment's last frame (which is taken
        // alone, as it starts the next segment), the crossfade's end, the data delivered and the
        // ring's wrap.
        std::int64_t n = frames - produced;
        n = m_phase < m_segment ? std::min<std::int64_t>(n, m_segment - m_phase) : 1;
        n = std::min(n, Run(m_readIndex));
        if (crossfading) n = std::min({n, static_cast<std::int64_t>(m_crossfade - m_phase), Run(m_readIndex - m_jump)});
        if (n <= 0) break; // cannot happen after Ensure; a guard against a stall
        // A jump in the source (a loop's seam) starts a run of its own, so the positions heard
        // follow it.
        bool sourceJump = false;
        if (!crossfading) {
            const std::uint32_t span = static_cast<std::uint32_t>(n) * m_blockAlign;
            const std::uint32_t toEntry = m_ring.BytesToNextEntry(m_readIndex * m_blockAlign, span);
            if (toEntry < span) {
                n = std::max<std::int64_t>(1, (toEntry + m_blockAlign - 1) / m_blockAlign);
                sourceJump = true;
            }
        }
        std::uint8_t* out = destination + static_cast<std::size_t>(produced) * m_blockAlign;
        const std::uint8_t* now = m_ring.At(m_readIndex * m_blockAlign);
        if (!crossfading) {
            std::memcpy(out, now, static_cast<std::size_t>(n) * m_blockAlign);
        } else {
            const std::uint8_t* before = m_ring.At((m_readIndex - m_jump) * m_blockAlign);
            const std::int32_t* in = m_fadeIn.data() + m_phase;
            const std::int32_t* fade = m_fadeOut.data() + m_phase;
            if (eightBit) {
                for (std::int64_t f = 0; f < n; ++f)
                    for (std::uint32_t c = 0; c < samplesPerFrame; ++c) {
                        const std::size_t i = static_cast<std::size_t>(f) * samplesPerFrame + c;
                        const std::int64_t sum = static_cast<std::int64_t>(in[f]) * (now[i] - 128) +
                                                 static_cast<std::int64_t>(fade[f]) * (before[i] - 128);
                        out[i] = static_cast<std::uint8_t>(Blend8(sum));
                    }
            } else {
                // The ring holds little-endian 16-bit samples at even offsets.
                for (std::int64_t f = 0; f < n; ++f)
                    for (std::uint32_t c = 0; c < samplesPerFrame; ++c) {
                        const std::size_t i = (static_cast<std::size_t>(f) * samplesPerFrame + c) * 2;
                        const auto a = static_cast<std::int16_t>(static_cast<std::uint16_t>(now[i] | (now[i + 1] << 8)));
                        const auto b = static_cast<std::int16_t>(static_cast<std::uint16_t>(before[i] | (before[i + 1] << 8)));
                        const std::int64_t sum = static_cast<std::int64_t>(in[f]) * a + static_cast<std::int64_t>(fade[f]) * b;
                        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(Blend16(sum)));
                        out[i] = static_cast<std::uint8_t>(v & 0xFF);
                        out[i + 1] = static_cast<std::uint8_t>(v >> 8);
                    }
            }
        }
        if (entryDue) {
            PutEntry(entries, produced * m_blockAlign, m_readIndex, false);
            entryDue = false;
        }
        m_readIndex += n;
        produced += static_cast<std::uint32_t>(n);
        if (sourceJump) entryDue = true;
        if (m_phase < m_segment) {
            m_phase += static_cast<std::uint32_t>(n);
        } else {
            const std::int64_t jump = ChooseJump(nominal, source, sourceObject);
            m_readIndex += jump;
            m_jump = jump;
            m_phase = 0;
            entryDue = true;
        }
    }
    if (produced < frames) PutEntry(entries, produced * m_blockAlign, m_readIndex, true);
    return produced * m_blockAlign;
}

} // namespace tornel::engine
