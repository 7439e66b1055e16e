#include "engine/StreamerWarper.h"
#include "platform/formats/DSHelpers.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

// The fixed mode keeps the last two segments; the aligned mode four, for its wider jumps.
std::uint32_t RingBytes(const WAVEFORMATEX* f, std::uint32_t segmentMs, TJumpMode mode)
{
    const std::uint32_t segment = std::max<std::uint32_t>(FramesOf(f, segmentMs), 1);
    return (mode == TJumpMode::Fixed ? 2 : 4) * segment * (f && f->nBlockAlign ? f->nBlockAlign : 1);
}

// The aligner's levels: the coarse pass works on a mono sum decimated by eight, the middle pass
// on each channel decimated by two, the last on every frame.
constexpr std::int64_t kCoarse = 8;
constexpr std::int64_t kMid = 2;
// How much a jump's distance from where it should land (in search radii, squared) costs against
// the normalised correlation: little enough that a better match a few milliseconds away wins.
constexpr double kDriftPenalty = 0.08;
// Sound without an attack in the next segment is steady (held notes, chords, pads): its jumps may
// go the whole wide radius, or stay put. With an attack ahead (drums, speech) they place it
// within the attack radius, so that the attack keeps its time.
constexpr double kAttackRise = 3.0;
// A seam before an attack ends this long before it (ms), so the attack is heard once, from the
// side that carries it on time; and it lasts at least kShortestFadeMs.
constexpr std::uint32_t kAttackGuardMs = 2;
constexpr std::uint32_t kShortestFadeMs = 1;

// Sum of a[i] b[i] and of b[i]^2 over n floats.
void DotEnergy(const float* a, const float* b, std::int64_t n, double& ab, double& bb)
{
    std::int64_t i = 0;
    float sab = 0, sbb = 0;
#if defined(__SSE2__)
    __m128 p0 = _mm_setzero_ps(), p1 = _mm_setzero_ps(), e0 = _mm_setzero_ps(), e1 = _mm_setzero_ps();
    for (; i + 8 <= n; i += 8) {
        const __m128 b0 = _mm_loadu_ps(b + i), b1 = _mm_loadu_ps(b + i + 4);
        p0 = _mm_add_ps(p0, _mm_mul_ps(_mm_loadu_ps(a + i), b0));
        p1 = _mm_add_ps(p1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), b1));
        e0 = _mm_add_ps(e0, _mm_mul_ps(b0, b0));
        e1 = _mm_add_ps(e1, _mm_mul_ps(b1, b1));
    }
    alignas(16) float t[4];
    _mm_store_ps(t, _mm_add_ps(p0, p1));
    sab = t[0] + t[1] + t[2] + t[3];
    _mm_store_ps(t, _mm_add_ps(e0, e1));
    sbb = t[0] + t[1] + t[2] + t[3];
#endif
    for (; i < n; ++i) {
        sab += a[i] * b[i];
        sbb += b[i] * b[i];
    }
    ab += sab;
    bb += sbb;
}

float Dot(const float* a, const float* b, std::int64_t n)
{
    std::int64_t i = 0;
    float sum = 0;
#if defined(__SSE2__)
    __m128 p0 = _mm_setzero_ps(), p1 = _mm_setzero_ps();
    for (; i + 8 <= n; i += 8) {
        p0 = _mm_add_ps(p0, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
        p1 = _mm_add_ps(p1, _mm_mul_ps(_mm_loadu_ps(a + i + 4), _mm_loadu_ps(b + i + 4)));
    }
    alignas(16) float t[4];
    _mm_store_ps(t, _mm_add_ps(p0, p1));
    sum = t[0] + t[1] + t[2] + t[3];
#endif
    for (; i < n; ++i) sum += a[i] * b[i];
    return sum;
}

// out[i] = gainNew[i] now[i] + gainOld[i] before[i], rounded and saturated, for n 16-bit samples
// (little-endian, at even offsets of the ring).
void Blend16Float(std::uint8_t* out, const std::uint8_t* now, const std::uint8_t* before, const float* gainNew,
                  const float* gainOld, std::size_t n)
{
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(now + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(before + 2 * i));
        const __m128 a0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16));
        const __m128 a1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16));
        const __m128 b0 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(b, b), 16));
        const __m128 b1 = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(b, b), 16));
        const __m128 x0 = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(gainNew + i), a0), _mm_mul_ps(_mm_loadu_ps(gainOld + i), b0));
        const __m128 x1 = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(gainNew + i + 4), a1), _mm_mul_ps(_mm_loadu_ps(gainOld + i + 4), b1));
        // Round to nearest and saturate to 16 bits.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(_mm_cvtps_epi32(x0), _mm_cvtps_epi32(x1)));
    }
#endif
    for (; i < n; ++i) {
        const auto a = static_cast<std::int16_t>(static_cast<std::uint16_t>(now[2 * i] | (now[2 * i + 1] << 8)));
        const auto b = static_cast<std::int16_t>(static_cast<std::uint16_t>(before[2 * i] | (before[2 * i + 1] << 8)));
        const float x = std::clamp(gainNew[i] * a + gainOld[i] * b, -32768.0f, 32767.0f);
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lrint(x)));
        out[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
        out[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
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
      m_ring(RingBytes(format, segmentMs, mode), format && format->wBitsPerSample == 8 ? 128 : 0)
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
    // Aligning looks 25 ms either side of the rate's position (at most a quarter of a segment)
    // and compares 30 ms of waveform (at most three tenths); jumps then stay within a segment and
    // every frame they touch is still in the ring of four segments.
    m_radius = std::min(FramesOf(format, 25), m_segment / 4);
    m_narrowRadius = std::min(FramesOf(format, 8), m_radius);
    m_attackRadius = std::min(FramesOf(format, 2), m_narrowRadius);
    m_window = std::max<std::uint32_t>(std::min(FramesOf(format, 30), m_segment * 3 / 10), 1);
    const std::uint32_t channels = format->nChannels;
    const std::uint32_t span = 2 * m_radius + 2 * kCoarse + m_window;
    m_reference.assign(static_cast<std::size_t>(m_window) * channels, 0);
    m_region.assign(static_cast<std::size_t>(span) * channels, 0);
    m_midReference.assign(static_cast<std::size_t>(m_window / kMid + 1) * channels, 0);
    m_midRegion.assign(static_cast<std::size_t>(span / kMid + 1) * channels, 0);
    m_coarseReference.assign(m_window / kCoarse + 1, 0);
    m_coarseRegion.assign(span / kCoarse + 1, 0);
    m_energy.assign(span / kCoarse + 2, 0);
    m_scores.assign(span / kCoarse + 1, 0);
    m_shape.assign(m_crossfade, 0);
    for (std::uint32_t i = 0; i < m_crossfade; ++i) {
        const double t = m_crossfade > 1 ? static_cast<double>(i) / (m_crossfade - 1) : 1.0;
        m_shape[i] = static_cast<float>(0.5 - 0.5 * std::cos(std::numbers::pi * t));
    }
    m_block = std::max<std::uint32_t>(format->nSamplesPerSec / 100, 1);
    m_ahead.assign(static_cast<std::size_t>(m_segment + m_crossfade + m_window + 2 * m_block) * channels, 0);
    m_gainIn.assign(static_cast<std::size_t>(m_crossfade) * channels, 0);
    m_gainOut.assign(static_cast<std::size_t>(m_crossfade) * channels, 0);
    MakeGains(1.0, m_crossfade);
    Reset();
}

void TStreamerWarper::Reset()
{
    m_haveFactor = false;
    m_phase = 0;
    m_jump = 0;
    m_readIndex = 0;
    m_ideal = 0;
    m_fade = m_crossfade;
    m_newTempo = false;
    m_primed = false;
    m_available = 0;
    m_dry = false;
    m_ring.Clear();
}

bool TStreamerWarper::Ensure(std::int64_t relative, TReadFunc source, void* sourceObject)
{
    const std::uint32_t block = m_segment * m_blockAlign;
    // Three fills at most: jumps stay within a segment and the look ahead within 2.1 segments.
    for (int fills = 0;; ++fills) {
        const std::int64_t k = m_readIndex + relative;
        if (k < m_available) return true;
        // A source that had nothing is not asked again in this pass: another empty block would
        // move the frames still to be played out of reach.
        if (m_dry || fills == 3) return false;
        const bool primed = m_primed;
        m_ring.Fill(block, source, sourceObject);
        // The new block starts one block on from the previous one: indices move down by the
        // block's length (not by what it delivered, which is shorter at the song's end).
        if (primed) {
            m_readIndex -= m_segment;
            m_ideal -= m_segment;
        }
        m_primed = true;
        if (m_ring.Delivered() == 0) {
            // What the blocks before delivered is still in the ring, one block further down.
            m_available = primed ? m_available - m_segment : 0;
            m_dry = true;
            return false;
        }
        m_available = (static_cast<std::int64_t>(m_ring.Delivered()) + m_blockAlign - 1) / m_blockAlign;
    }
}

std::int64_t TStreamerWarper::Run(std::int64_t k) const
{
    const std::int64_t delivered = m_available - k;
    const std::int64_t contiguous = m_ring.ContiguousBytes(k * m_blockAlign) / m_blockAlign;
    return std::max<std::int64_t>(0, std::min(delivered, contiguous));
}

void TStreamerWarper::Planar(std::int64_t k, std::uint32_t count, float* out) const
{
    const std::uint16_t channels = m_format->nChannels;
    const bool eightBit = m_format->wBitsPerSample == 8;
    std::uint32_t done = 0;
    while (done < count) {
        // Straight from the ring between its wraps.
        const std::int64_t at = (k + done) * m_blockAlign;
        const std::uint32_t run = std::min<std::uint32_t>(count - done, m_ring.ContiguousBytes(at) / m_blockAlign);
        const std::uint8_t* p = m_ring.At(at);
        if (run > 0 && !eightBit) {
            // 16-bit, little-endian at even offsets of the ring.
            float* left = out + done;
            if (channels == 2) {
                float* right = out + count + done;
                for (std::uint32_t i = 0; i < run; ++i, p += 4) {
                    std::int16_t v[2];
                    std::memcpy(v, p, 4);
                    left[i] = v[0];
                    right[i] = v[1];
                }
            } else {
                for (std::uint32_t i = 0; i < run; ++i, p += 2) {
                    std::int16_t v;
                    std::memcpy(&v, p, 2);
                    left[i] = v;
                }
            }
            done += run;
            continue;
        }
        if (run == 0) {
            for (std::uint16_t c = 0; c < channels; ++c)
                out[c * count + done] = eightBit ? (m_ring.Byte(at + c) - 128) * 256.0f : m_ring.Sample16(at + 2 * c);
            ++done;
            continue;
        }
        for (std::uint32_t i = 0; i < run; ++i, p += m_blockAlign)
            for (std::uint16_t c = 0; c < channels; ++c)
                out[c * count + done + i] = eightBit ? (p[c] - 128) * 256.0f
                                                     : static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2 * c] | (p[2 * c + 1] << 8)));
        done += run;
    }
}

void TStreamerWarper::MakeGains(double r, std::uint32_t frames)
{
    // Raised-cosine weights a (new side) and b (old side), a + b = 1, scaled so that the sum of two
    // sides with correlation r keeps the level: |a x + b y|^2 = (a^2 + b^2 + 2abr) |x|^2.
    r = std::clamp(r, 0.0, 1.0);
    const std::uint32_t channels = m_format->nChannels;
    m_fade = std::clamp<std::uint32_t>(frames, 1, m_crossfade);
    for (std::uint32_t i = 0; i < m_fade; ++i) {
        double a = m_shape[i];
        if (m_fade < m_crossfade) {
            // A shortened seam: the same rise over fewer frames.
            const double t = m_fade > 1 ? static_cast<double>(i) / (m_fade - 1) : 1.0;
            a = 0.5 - 0.5 * std::cos(std::numbers::pi * t);
        }
        const double b = 1.0 - a;
        const double g = 1.0 / std::sqrt(a * a + b * b + 2 * a * b * r);
        for (std::uint32_t c = 0; c < channels; ++c) {
            m_gainIn[i * channels + c] = static_cast<float>(a * g);
            m_gainOut[i * channels + c] = static_cast<float>(b * g);
        }
    }
}

std::int64_t TStreamerWarper::FirstAttack(std::int64_t frames)
{
    // An attack is a 10 ms block with kAttackRise times the power of the two blocks before it
    // (and more than near silence): a kick, a snare, a word. Beating notes of a chord and slow
    // swells rise far less from one block to the next. The blocks start two before the read
    // index (what was just heard), so an attack right at the boundary is seen too; the onset is
    // then placed to the millisecond.
    const std::uint16_t channels = m_format->nChannels;
    const std::uint32_t block = m_block;
    // The ring holds the newest block (from logical 0) and the three before it.
    const std::int64_t history = m_readIndex - 2 * static_cast<std::int64_t>(block) >= -3 * static_cast<std::int64_t>(m_segment) ? 2 * block : 0;
    const auto count = static_cast<std::uint32_t>(std::clamp<std::int64_t>(frames + history, 0, m_ahead.size() / channels));
    Planar(m_readIndex - history, count, m_ahead.data());
    auto energy = [&](std::uint32_t at, std::uint32_t n) {
        double e = 0;
        for (std::uint16_t c = 0; c < channels; ++c) {
            const float* x = m_ahead.data() + static_cast<std::size_t>(c) * count + at;
            e += Dot(x, x, n);
        }
        return e;
    };
    const double floor = static_cast<double>(block) * channels * 100.0 * 100.0; // -50 dBFS
    const std::uint32_t ms = std::max<std::uint32_t>(m_format->nSamplesPerSec / 1000, 1);
    double before1 = -1, before2 = -1;
    for (std::uint32_t at = 0; at + block <= count; at += block) {
        const double e = energy(at, block);
        const double rise = kAttackRise * (before1 + before2) / 2;
        if (before2 >= 0 && e > floor && e > rise) {
            // The first millisecond, from the block before on, that rises as much.
            std::uint32_t onset = at;
            for (std::uint32_t k = at - block; k + ms <= at + block; k += ms)
                if (energy(k, ms) * block > rise * ms) {
                    onset = k;
                    break;
                }
            if (static_cast<std::int64_t>(onset) >= history) return onset - history;
        }
        before2 = before1;
        before1 = e;
    }
    return -1;
}

std::int64_t TStreamerWarper::ChooseJump(std::int64_t nominal, TReadFunc source, void* sourceObject)
{
    if (m_mode == TJumpMode::Fixed || nominal == 0 || m_radius == 0) return nominal;
    const std::int64_t radius = m_radius;
    const std::int64_t window = m_window;
    // How far the read index is ahead of where the factor's rate wants it (frames, exact).
    const double deviation = static_cast<double>(m_readIndex) - m_ideal;
    const double rate = 1.0 + m_factor;
    // A jump's drift is undone at the next boundary at the earliest, and heard until that
    // boundary's crossfade ends: the first attack that soon is heard at its time only if this
    // jump places it there. The look ahead reaches as far as the song does.
    const std::int64_t ahead = static_cast<std::int64_t>(m_segment) + m_crossfade + window;
    Ensure(ahead, source, sourceObject);
    const std::int64_t attack = FirstAttack(std::min(ahead, m_available - m_readIndex));
    const bool steady = attack < 0;
    // Where the jump should land: half a segment's drift beyond the rate's position, so that the
    // read index runs from one side of where the rate wants it to the other and is right there
    // in the segment's middle (the first jump of a new tempo takes the whole segment's drift, so
    // the change is heard at once); before an attack,
    // where the attack comes out exactly when the rate wants it (the read index runs one frame
    // per frame until then: deviation + c + attack - c = ideal's attack - c frames on, at the
    // rate), unless that is further than a jump may go (a large factor far ahead of the attack:
    // a later jump places it).
    // Jumps stay within three quarters of a segment: with the look ahead, everything a jump and
    // its crossfade touch is still in the ring of four segments. Through steady sound they keep
    // the direction of the tempo change (or stay put); before an attack they go where the attack
    // wants them, but never past it.
    const std::int64_t limit = m_segment * 3 / 4;
    const double placing = steady ? 0 : (m_factor * static_cast<double>(attack) - deviation) / rate;
    const bool due = !steady && std::fabs(placing) <= static_cast<double>(limit - m_attackRadius);
    const double wanted = due ? placing : m_factor * m_segment / (m_newTempo ? 1 : 2) - deviation;
    m_newTempo = false;
    const auto target = static_cast<std::int64_t>(std::llround(wanted));
    const std::int64_t reach = steady ? radius : static_cast<std::int64_t>(due ? m_attackRadius : m_narrowRadius);
    std::int64_t lo = std::max(target - reach, -limit);
    std::int64_t hi = std::min(target + reach, limit);
    if (!due) {
        if (nominal > 0) lo = std::max<std::int64_t>(lo, 0);
        else hi = std::min<std::int64_t>(hi, 0);
    } else {
        hi = std::min(hi, attack);
    }
    // The rate's position lies against the direction allowed (or out of reach): wait for it.
    if (lo > hi) return 0;
    const std::int64_t first = lo, last = hi;
    // Every level's grid holds zero when it is in range: staying put is the perfect match.
    lo -= ((lo % kCoarse) + kCoarse) % kCoarse;
    if (!Ensure(hi + window + kCoarse, source, sourceObject)) return std::clamp(target, first, last);

    const std::uint16_t channels = m_format->nChannels;
    const auto span = static_cast<std::uint32_t>(hi - lo + window + kCoarse);
    Planar(m_readIndex, m_window, m_reference.data());
    Planar(m_readIndex + lo, span, m_region.data());

    // The lower levels: per channel at half rate, mono at an eighth (box averages).
    const std::int64_t midWindow = window / kMid, midSpan = span / kMid;
    const std::int64_t coarseWindow = window / kCoarse, coarseSpan = span / kCoarse;
    for (std::uint16_t c = 0; c < channels; ++c) {
        const float* ref = m_reference.data() + static_cast<std::size_t>(c) * window;
        const float* reg = m_region.data() + static_cast<std::size_t>(c) * span;
        float* mref = m_midReference.data() + c * midWindow;
        float* mreg = m_midRegion.data() + c * midSpan;
        for (std::int64_t i = 0; i < midWindow; ++i) mref[i] = ref[2 * i] + ref[2 * i + 1];
        for (std::int64_t i = 0; i < midSpan; ++i) mreg[i] = reg[2 * i] + reg[2 * i + 1];
    }
    for (std::int64_t i = 0; i < coarseWindow; ++i) {
        float v = 0;
        for (std::uint16_t c = 0; c < channels; ++c) {
            const float* m = m_midReference.data() + c * midWindow + i * (kCoarse / kMid);
            v += m[0] + m[1] + m[2] + m[3];
        }
        m_coarseReference[i] = v;
    }
    m_energy[0] = 0;
    for (std::int64_t i = 0; i < coarseSpan; ++i) {
        float v = 0;
        for (std::uint16_t c = 0; c < channels; ++c) {
            const float* m = m_midRegion.data() + c * midSpan + i * (kCoarse / kMid);
            v += m[0] + m[1] + m[2] + m[3];
        }
        m_coarseRegion[i] = v;
        m_energy[i + 1] = m_energy[i] + static_cast<double>(v) * v;
    }
    const double coarseReferenceEnergy = Dot(m_coarseReference.data(), m_coarseReference.data(), coarseWindow);

    // Coarse pass: every eighth candidate over the wide radius. Whether the sound is steady sets
    // the candidates allowed and the radius the penalty counts in.
    const std::int64_t candidates = (hi - lo) / kCoarse + 1;
    for (std::int64_t j = 0; j < candidates; ++j) {
        const double product = Dot(m_coarseReference.data(), m_coarseRegion.data() + j, coarseWindow);
        const double energy = m_energy[j + coarseWindow] - m_energy[j];
        m_scores[j] = product / std::sqrt(coarseReferenceEnergy * energy + 1.0);
    }
    auto allowed = [&](std::int64_t c) {
        if (c == 0 && steady) return true;
        return c >= first && c <= last;
    };
    auto penalty = [&](std::int64_t c) {
        const double away = (static_cast<double>(c) - wanted) / reach;
        return kDriftPenalty * away * away;
    };
    for (std::int64_t j = 0; j < candidates; ++j) {
        const std::int64_t c = lo + j * kCoarse;
        m_scores[j] = allowed(c) ? m_scores[j] - penalty(c) : -1e300;
    }
    if (!steady) {
        // The narrow range may fall between the coarse grid's points: its nearest point stands in.
        const std::int64_t j = std::clamp<std::int64_t>((std::clamp(target, first, last) - lo + kCoarse / 2) / kCoarse, 0, candidates - 1);
        if (m_scores[j] <= -1e300) m_scores[j] = -1e299;
    }
    std::array<std::int64_t, 3> peaks{-1, -1, -1};
    for (std::int64_t j = 0; j < candidates; ++j) {
        const bool peak = (j == 0 || m_scores[j] >= m_scores[j - 1]) && (j + 1 == candidates || m_scores[j] > m_scores[j + 1]);
        if (!peak) continue;
        for (std::size_t k = 0; k < peaks.size(); ++k)
            if (peaks[k] < 0 || m_scores[j] > m_scores[peaks[k]]) {
                for (std::size_t m = peaks.size() - 1; m > k; --m) peaks[m] = peaks[m - 1];
                peaks[k] = j;
                break;
            }
    }
    // Normalised correlation of the reference with the candidate c at one level (every channel).
    auto correlation = [&](const std::vector<float>& ref, std::int64_t refCount, const std::vector<float>& reg,
                           std::int64_t regCount, std::int64_t step, std::int64_t c, double refEnergy) {
        double ab = 0, bb = 0;
        for (std::uint16_t ch = 0; ch < channels; ++ch)
            DotEnergy(ref.data() + ch * refCount, reg.data() + ch * regCount + (c - lo) / step, refCount, ab, bb);
        return ab / std::sqrt(refEnergy * bb + 1.0);
    };
    const double midReferenceEnergy = Dot(m_midReference.data(), m_midReference.data(), midWindow * channels);
    const double referenceEnergy = Dot(m_reference.data(), m_reference.data(), window * channels);
    // Around each coarse peak: every other frame, then the frames either side of the best of
    // those; the best over all peaks wins (at full rate, so a lag that matches exactly is not
    // beaten by staying put merely because the coarse grid missed it).
    std::int64_t best = steady ? 0 : std::clamp(target, first, last);
    double bestScore = -1e300, bestCorrelation = 1.0;
    for (std::int64_t peak : peaks) {
        if (peak < 0) continue;
        const std::int64_t centre = lo + peak * kCoarse;
        const std::int64_t from = first, to = last;
        std::int64_t mid = from <= to ? std::clamp(centre, from, to) : centre;
        double midScore = -1e300;
        for (std::int64_t c = std::max(lo, centre - kCoarse + kMid); c <= std::min(hi, centre + kCoarse - kMid); c += kMid) {
            if (!allowed(c)) continue;
            const double r = c == 0 ? 1.0 : correlation(m_midReference, midWindow, m_midRegion, midSpan, kMid, c, midReferenceEnergy);
            const double v = r - penalty(c);
            if (v > midScore) {
                midScore = v;
                mid = c;
            }
        }
        for (std::int64_t c = std::max(lo, mid - 1); c <= std::min(hi, mid + 1); ++c) {
            if (!allowed(c)) continue;
            const double r = c == 0 ? 1.0 : correlation(m_reference, window, m_region, span, 1, c, referenceEnergy);
            const double v = r - penalty(c);
            if (v > bestScore) {
                bestScore = v;
                bestCorrelation = r;
                best = c;
            }
        }
    }
    // Before an attack the seam ends kAttackGuardMs before the attack comes on either side, so it
    // is heard once, from the side that places it.
    std::uint32_t fade = m_crossfade;
    if (due) {
        const std::int64_t guard = FramesOf(m_format.get(), kAttackGuardMs);
        const std::int64_t end = std::min(attack, attack - best) - guard;
        const std::int64_t shortest = std::min(FramesOf(m_format.get(), kShortestFadeMs), m_crossfade);
        fade = static_cast<std::uint32_t>(std::clamp<std::int64_t>(end, shortest, m_crossfade));
    }
    if (best != 0) MakeGains(bestCorrelation, fade);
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
    m_dry = false;
    if (!std::isfinite(factor)) factor = 0;
    factor = std::clamp(factor, kMinFactor, kMaxFactor);
    // A new tempo is heard at once, not at the end of the segment under way: the segment ends
    // here (outside a crossfade) and the next jump is chosen for the new tempo.
    if (m_haveFactor && factor != m_factor && (m_jump == 0 || m_phase >= m_fade) && m_phase < m_segment) {
        m_phase = m_segment;
        m_newTempo = true;
    }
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
        const bool crossfading = m_phase < m_fade && m_jump != 0;
        if (crossfading && !Ensure(-m_jump, source, sourceObject)) break;
        // A run of frames that share one rule: up to the segment's last frame (which is taken
        // alone, as it starts the next segment), the crossfade's end, the data delivered and the
        // ring's wrap.
        std::int64_t n = frames - produced;
        n = m_phase < m_segment ? std::min<std::int64_t>(n, m_segment - m_phase) : 1;
        n = std::min(n, Run(m_readIndex));
        if (crossfading) n = std::min({n, static_cast<std::int64_t>(m_fade - m_phase), Run(m_readIndex - m_jump)});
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
            if (m_mode == TJumpMode::Aligned) {
                const float* in = m_gainIn.data() + static_cast<std::size_t>(m_phase) * samplesPerFrame;
                const float* fade = m_gainOut.data() + static_cast<std::size_t>(m_phase) * samplesPerFrame;
                if (eightBit) {
                    for (std::int64_t f = 0; f < n; ++f)
                        for (std::uint32_t c = 0; c < samplesPerFrame; ++c) {
                            const std::size_t i = static_cast<std::size_t>(f) * samplesPerFrame + c;
                            const float v = in[i] * (now[i] - 128) + fade[i] * (before[i] - 128);
                            out[i] = static_cast<std::uint8_t>(std::clamp(std::lrint(v), -128L, 127L) + 128);
                        }
                } else {
                    Blend16Float(out, now, before, in, fade, static_cast<std::size_t>(n) * samplesPerFrame);
                }
            } else {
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
        }
        if (entryDue) {
            PutEntry(entries, produced * m_blockAlign, m_readIndex, false);
            entryDue = false;
        }
        m_readIndex += n;
        m_ideal += static_cast<double>(n) * (1.0 + factor);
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
