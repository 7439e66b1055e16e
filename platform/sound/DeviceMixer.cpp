#include "platform/sound/DeviceMixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "platform/sound/DirectSound.h"
#include "platform/sound/Interpolator.h"
#include "platform/sound/SharedBytes.h"

namespace tornel::platform::sound {

namespace {

thread_local bool t_inRealtime = false;
std::atomic<int> g_startHold{0};
std::atomic<std::uint64_t> g_starvedTotal{0};

constexpr int kMaxChannels = 16;
constexpr int W = TInterpolator::kHalfTaps;
constexpr int kTaps = TInterpolator::kTaps;
constexpr int P = TInterpolator::kPhases;
// Length of the volume ramp: short enough to follow a fader, long enough not to click.
constexpr double kRampSeconds = 0.005;
// Output frames staged per pass, besides the kernel's reach on both sides.
constexpr std::uint32_t kStageChunk = 2048;

// One output frame of the fixed polyphase kernel for C channels; src points at the first tap.
// The channel count is a template argument so the tap loop unrolls and vectorises.
template <int C>
inline void Polyphase(const float* row0, const float* row1, float a, const float* src, float* acc)
{
    float w[kTaps];
    for (int k = 0; k < kTaps; ++k) w[k] = row0[k] + a * (row1[k] - row0[k]);
    float sum[C] = {};
    for (int k = 0; k < kTaps; ++k)
        for (int ch = 0; ch < C; ++ch) sum[ch] += w[k] * src[k * C + ch];
    for (int ch = 0; ch < C; ++ch) acc[ch] = sum[ch];
}

// Two adjacent channels of an interleaved frame of stride channels.
inline void PolyphasePair(const float* row0, const float* row1, float a, const float* src, int stride, float* acc)
{
    float w[kTaps];
    for (int k = 0; k < kTaps; ++k) w[k] = row0[k] + a * (row1[k] - row0[k]);
    float l = 0.0f, r = 0.0f;
    for (int k = 0; k < kTaps; ++k) {
        l += w[k] * src[k * stride];
        r += w[k] * src[k * stride + 1];
    }
    acc[0] = l;
    acc[1] = r;
}

inline void PolyphaseAny(const float* row0, const float* row1, float a, const float* src, int channels, float* acc)
{
    switch (channels) {
    case 1: return Polyphase<1>(row0, row1, a, src, acc);
    case 2: return Polyphase<2>(row0, row1, a, src, acc);
    case 4: return Polyphase<4>(row0, row1, a, src, acc);
    case 6: return Polyphase<6>(row0, row1, a, src, acc);
    case 8: return Polyphase<8>(row0, row1, a, src, acc);
    default: break;
    }
    float w[kTaps];
    for (int k = 0; k < kTaps; ++k) w[k] = row0[k] + a * (row1[k] - row0[k]);
    for (int ch = 0; ch < channels; ++ch) acc[ch] = 0.0f;
    for (int k = 0; k < kTaps; ++k)
        for (int ch = 0; ch < channels; ++ch) acc[ch] += w[k] * src[k * channels + ch];
}

} // namespace

bool InRealtimeCallback() noexcept { return t_inRealtime; }
std::uint64_t StarvedFramesTotal() noexcept { return g_starvedTotal.load(std::memory_order_relaxed); }

TStartGroup::TStartGroup() { g_startHold.fetch_add(1, std::memory_order_acq_rel); }
TStartGroup::~TStartGroup() { g_startHold.fetch_sub(1, std::memory_order_acq_rel); }

float AttenuationToGain(std::int32_t attenuation)
{
    if (attenuation <= DSBVOLUME_MIN) return 0.0f;
    if (attenuation >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, attenuation / 2000.0));
}

// ---------------------------------------------------------------------------------------------
// TVoice

TVoice::TVoice(const TVoiceFormat& format, std::uint32_t ringBytes, std::uint32_t deviceRate)
    : m_format(format), m_ringBytes(ringBytes), m_ringFrames(ringBytes / format.blockAlign)
{
    m_ring = std::make_unique<std::uint8_t[]>(ringBytes);
    const std::uint8_t silence = format.bits == 8 ? 128 : 0;
    std::memset(m_ring.get(), silence, ringBytes);
    m_fresh = std::make_unique<std::atomic<std::uint8_t>[]>(m_ringFrames);
    for (std::uint32_t i = 0; i < m_ringFrames; ++i) m_fresh[i].store(0, std::memory_order_relaxed);
    const double maxStep = std::max(1.0, static_cast<double>(DSBFREQUENCY_MAX) / std::max<std::uint32_t>(deviceRate, 1));
    m_maxReach = static_cast<std::uint32_t>(std::ceil(W * maxStep));
    m_stagingFrames = kStageChunk + 2 * m_maxReach + 8;
    m_staging.assign(static_cast<std::size_t>(m_stagingFrames) * format.channels, 0.0f);
    m_frequency.store(format.rate, std::memory_order_relaxed);
    m_step = static_cast<double>(format.rate) / std::max<std::uint32_t>(deviceRate, 1);
    m_rtFrequency = format.rate;
}

TVoice::~TVoice() = default;

std::uint32_t TVoice::Wrap(std::int64_t frame) const
{
    const std::int64_t r = frame % static_cast<std::int64_t>(m_ringFrames);
    return static_cast<std::uint32_t>(r < 0 ? r + m_ringFrames : r);
}

void TVoice::MarkWritten(std::uint32_t offset, std::uint32_t bytes)
{
    if (bytes == 0 || m_ringFrames == 0) return;
    // Whole frames touched by the region.
    const std::uint32_t first = offset / m_format.blockAlign;
    const std::uint32_t last = std::min<std::uint32_t>((offset + bytes + m_format.blockAlign - 1) / m_format.blockAlign,
                                                       m_ringFrames);
    // Release: whoever sees the mark sees the samples written before it.
    for (std::uint32_t f = first; f < last; ++f) m_fresh[f].store(1, std::memory_order_release);
    m_writes.fetch_add(1, std::memory_order_relaxed);
}

void TVoice::RequestPlay(bool looping)
{
    m_request.store(looping ? kRequestLoop : kRequestOnce, std::memory_order_release);
}

void TVoice::Stop()
{
    if (InRealtimeCallback()) {
        m_request.store(kRequestStop, std::memory_order_release);
        return;
    }
    // The callback holds the voice only for the length of one block's mix, and never waits.
    while (m_held.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    m_request.store(kRequestStop, std::memory_order_release);
    ApplyStop();
    Publish(0);
    m_held.store(false, std::memory_order_release);
}

void TVoice::ApplyStop() noexcept
{
    if (!m_rtPlaying) return;
    m_rtPlaying = false;
    ClearSpent();
    m_heardAbs = m_abs;
    m_historyCount = 0;
}

void TVoice::RequestPosition(std::uint32_t offset)
{
    offset -= offset % m_format.blockAlign;
    m_positionRequest.store(offset, std::memory_order_relaxed);
    m_positionSeq.fetch_add(1, std::memory_order_acq_rel);
}

void TVoice::Cursors(std::uint32_t& play, std::uint32_t& write) const
{
    const std::uint32_t seq = m_positionSeq.load(std::memory_order_acquire);
    if (seq != m_appliedSeq.load(std::memory_order_acquire)) {
        play = write = m_positionRequest.load(std::memory_order_relaxed);
        return;
    }
    play = m_playCursor.load(std::memory_order_acquire);
    write = m_writeCursor.load(std::memory_order_acquire);
}

std::uint32_t TVoice::Status() const
{
    switch (m_request.load(std::memory_order_acquire)) {
    case kRequestLoop: return DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
    case kRequestOnce: return DSBSTATUS_PLAYING;
    default: return 0;
    }
}

void TVoice::ClearSpent() noexcept
{
    // What was read is spent: clear it so a later pass does not replay it.
    for (std::int64_t f = m_cleared; f < m_abs && f < m_cleared + m_ringFrames; ++f)
        m_fresh[Wrap(f)].store(0, std::memory_order_relaxed);
    m_cleared = m_abs;
}

void TVoice::ApplyCommands(std::uint32_t deviceRate, bool startsHeld) noexcept
{
    const std::uint32_t seq = m_positionSeq.load(std::memory_order_acquire);
    if (seq != m_rtSeq) {
        m_rtSeq = seq;
        ClearSpent();
        std::uint32_t frame = m_positionRequest.load(std::memory_order_relaxed) / m_format.blockAlign;
        if (frame >= m_ringFrames) frame = 0;
        m_abs = m_abs - Wrap(m_abs) + frame;
        m_frac = 0.0;
        m_validStart = m_abs;
        m_cleared = m_abs;
        m_heardAbs = m_abs;
        m_historyCount = 0;
        m_endAbs = m_abs - frame + m_ringFrames;
    }

    const std::int32_t volume = m_volume.load(std::memory_order_relaxed);
    if (volume != m_rtVolume) {
        m_rtVolume = volume;
        m_target = AttenuationToGain(volume);
        const double rampFrames = std::max(1.0, kRampSeconds * deviceRate);
        m_gainStep = static_cast<float>((m_target - m_gain) / rampFrames);
        if (!m_rtPlaying || m_gainStep == 0.0f) {
            m_gain = m_target;
            m_gainStep = 0.0f;
        }
    }

    const std::uint32_t frequency = m_frequency.load(std::memory_order_relaxed);
    if (frequency != m_rtFrequency) {
        m_rtFrequency = frequency;
        const std::uint32_t hz = frequency == DSBFREQUENCY_ORIGINAL ? m_format.rate : frequency;
        m_step = static_cast<double>(hz) / deviceRate;
    }

    const std::uint32_t request = m_request.load(std::memory_order_acquire);
    if (request != kRequestStop && !m_rtPlaying && !startsHeld) {
        m_rtPlaying = true;
        m_validStart = m_abs;
        m_cleared = m_abs;
        m_heardAbs = m_abs;
        m_historyCount = 0;
        m_endAbs = m_abs - Wrap(m_abs) + m_ringFrames;
        // What was written before the start is no sign of a writer at work.
        m_rtWrites = m_writes.load(std::memory_order_relaxed);
        m_rtWriteAbs = m_abs - 2 * std::int64_t(m_ringFrames) - 1;
        m_gain = m_target;
        m_gainStep = 0.0f;
    } else if (request == kRequestStop) {
        ApplyStop();
    }
    m_rtLooping = request == kRequestLoop;
}

std::uint32_t TVoice::Stage(std::int64_t first, std::uint32_t count) noexcept
{
    const int c = m_format.channels;
    float* dst = m_staging.data();
    std::uint32_t index = Wrap(first);
    const std::uint8_t* ring = m_ring.get();
    std::uint64_t starved = 0;
    std::uint32_t live = 0;
    const bool heard = m_gain != 0.0f || m_target != 0.0f;
    for (std::uint32_t i = 0; i < count; ++i, dst += c) {
        const std::int64_t f = first + i;
        const bool inPlay = f >= m_validStart && (m_rtLooping || f < m_endAbs);
        const bool audible = inPlay && m_fresh[index].load(std::memory_order_acquire) != 0;
        // Starved: the writer is at work but did not get this far. What it wrote can last one
        // lap after the write was seen; a lap of silence after that is counted, then the
        // writer counts as gone. A voice faded to silence (a ring retired with its volume at
        // the minimum) is heard missing nothing.
        if (inPlay && !audible && f >= m_abs && f - m_rtWriteAbs <= 2 * std::int64_t(m_ringFrames) && heard) ++starved;
        if (!audible) {
            for (int ch = 0; ch < c; ++ch) dst[ch] = 0.0f;
        } else {
            // The ring is shared with a writer that may be rewriting these frames (a jump).
            const std::uint8_t* p = ring + static_cast<std::size_t>(index) * m_format.blockAlign;
            switch (m_format.bits) {
            case 8:
                for (int ch = 0; ch < c; ++ch) {
                    std::uint8_t v;
                    CopyFromShared(&v, p + ch, 1);
                    dst[ch] = (static_cast<int>(v) - 128) * (1.0f / 128.0f);
                }
                break;
            case 16:
                for (int ch = 0; ch < c; ++ch) {
                    std::int16_t v;
                    CopyFromShared(&v, p + 2 * ch, 2);
                    dst[ch] = v * (1.0f / 32768.0f);
                }
                break;
            case 24:
                for (int ch = 0; ch < c; ++ch) {
                    std::uint8_t s[3];
                    CopyFromShared(s, p + 3 * ch, 3);
                    const std::int32_t v = static_cast<std::int32_t>((std::uint32_t(s[0]) << 8) | (std::uint32_t(s[1]) << 16) |
                                                                     (std::uint32_t(s[2]) << 24)) >> 8;
                    dst[ch] = v * (1.0f / 8388608.0f);
                }
                break;
            default: // 32: float or integer
                for (int ch = 0; ch < c; ++ch) {
                    if (m_format.isFloat) {
                        CopyFromShared(&dst[ch], p + 4 * ch, 4);
                    } else {
                        std::int32_t v;
                        CopyFromShared(&v, p + 4 * ch, 4);
                        dst[ch] = v * (1.0f / 2147483648.0f);
                    }
                }
                break;
            }
            for (int ch = 0; ch < c; ++ch) live |= static_cast<std::uint32_t>(dst[ch] != 0.0f) << ch;
        }
        if (++index == m_ringFrames) index = 0;
    }
    if (starved) {
        m_starved.fetch_add(starved, std::memory_order_relaxed);
        g_starvedTotal.fetch_add(starved, std::memory_order_relaxed);
    }
    return live;
}

void TVoice::SkipRamp(std::uint32_t frames) noexcept
{
    if (m_gainStep == 0.0f) return;
    for (std::uint32_t j = 0; j < frames && m_gainStep != 0.0f; ++j) {
        m_gain += m_gainStep;
        if ((m_gainStep > 0.0f && m_gain >= m_target) || (m_gainStep < 0.0f && m_gain <= m_target)) {
            m_gain = m_target;
            m_gainStep = 0.0f;
        }
    }
}

inline void TVoice::Emit(float* out, std::uint32_t deviceChannels, const float* frame) noexcept
{
    if (m_gainStep != 0.0f) {
        m_gain += m_gainStep;
        if ((m_gainStep > 0.0f && m_gain >= m_target) || (m_gainStep < 0.0f && m_gain <= m_target)) {
            m_gain = m_target;
            m_gainStep = 0.0f;
        }
    }
    const float g = m_gain;
    const int c = m_format.channels;
    if (deviceChannels == 1) {
        float sum = 0.0f;
        for (int ch = 0; ch < c; ++ch) sum += frame[ch];
        out[0] += g * sum / c;
    } else if (c == 1) {
        out[0] += g * frame[0];
        out[1] += g * frame[0];
    } else {
        const int n = std::min<int>(c, static_cast<int>(deviceChannels));
        for (int ch = 0; ch < n; ++ch) out[ch] += g * frame[ch];
    }
    if (m_recordBase) {
        // The recording hears this voice at its own level: add what the played level lacks.
        float* rec = m_recordBase + (out - m_outBase);
        const float d = m_recordDelta - g;
        if (deviceChannels == 1) {
            float sum = 0.0f;
            for (int ch = 0; ch < c; ++ch) sum += frame[ch];
            rec[0] += d * sum / c;
        } else if (c == 1) {
            rec[0] += d * frame[0];
            rec[1] += d * frame[0];
        } else {
            const int n = std::min<int>(c, static_cast<int>(deviceChannels));
            for (int ch = 0; ch < n; ++ch) rec[ch] += d * frame[ch];
        }
    }
}

namespace {

// Moves a read point of whole frames ipos and fraction pos on by one output frame.
inline void Step(double step, double& pos, std::int64_t& ipos) noexcept
{
    pos += step;
    const auto advance = static_cast<std::int64_t>(pos);
    ipos += advance;
    pos -= static_cast<double>(advance);
}

} // namespace

std::uint32_t TVoice::Mix(float* out, float* record, std::uint32_t frames, std::uint32_t deviceChannels,
                          std::uint32_t deviceRate, std::uint64_t blockStart, std::uint64_t heard,
                          bool startsHeld) noexcept
{
    // Taken by Stop: it is being stopped, so there is nothing to hear from it this block.
    if (m_held.exchange(true, std::memory_order_acquire)) return 0;
    const std::int32_t recordVolume = m_recordVolume.load(std::memory_order_relaxed);
    m_outBase = out;
    m_recordBase = record && recordVolume != kSameAsPlayed ? record : nullptr;
    m_recordDelta = m_recordBase ? AttenuationToGain(recordVolume) : 0.0f;
    std::uint32_t result = MixOwned(out, frames, deviceChannels, deviceRate, blockStart, heard, startsHeld);
    if (m_recordBase && (result & kMixPlaying)) result |= kMixRecorded;
    m_recordBase = nullptr;
    m_held.store(false, std::memory_order_release);
    return result;
}

std::uint32_t TVoice::MixOwned(float* out, std::uint32_t frames, std::uint32_t deviceChannels, std::uint32_t deviceRate,
                               std::uint64_t blockStart, std::uint64_t heard, bool startsHeld) noexcept
{
    ApplyCommands(deviceRate, startsHeld);
    if (!m_rtPlaying || m_ringFrames == 0) {
        Publish(heard);
        return 0;
    }
    // Playing with a writer at work (a buffer written once and left to loop is a keep-alive).
    const std::uint32_t result =
        m_abs - m_rtWriteAbs <= 2 * std::int64_t(m_ringFrames) || m_writes.load(std::memory_order_relaxed) != m_rtWrites
            ? kMixPlaying
            : 0;
    m_lastSpan = static_cast<std::int64_t>(std::ceil(frames * m_step));
    if (const std::uint32_t writes = m_writes.load(std::memory_order_relaxed); writes != m_rtWrites) {
        m_rtWrites = writes;
        m_rtWriteAbs = m_abs;
    }

    m_historyFrame[m_historyHead] = blockStart;
    m_historyAbs[m_historyHead] = m_abs;
    m_historyHead = (m_historyHead + 1) % kHistory;
    m_historyCount = std::min(m_historyCount + 1, kHistory);

    const int c = m_format.channels;
    const TInterpolator& kernel = TInterpolator::Instance();
    float acc[kMaxChannels];
    std::uint32_t done = 0;
    while (done < frames && m_rtPlaying) {
        std::uint32_t reach = 0;
        const std::uint32_t left = frames - done;
        float* dst = out + static_cast<std::size_t>(done) * deviceChannels;
        std::uint32_t count = 0;
        if (m_step == 1.0 && m_frac == 0.0) {
            // Same rate as the device: a straight copy.
            count = std::min({left, m_stagingFrames, SpanLimit(0, 1.0)});
            if (Stage(m_abs, count) != 0)
                for (std::uint32_t j = 0; j < count; ++j) Emit(dst + j * deviceChannels, deviceChannels, &m_staging[j * c]);
            else
                SkipRamp(count); // nothing to hear (a silent keep-alive buffer, a stalled writer)
            m_abs += count;
        } else if (m_step <= TInterpolator::kWideStep) {
            reach = W;
            const double step = m_step;
            count = std::min<std::uint32_t>(left, static_cast<std::uint32_t>((m_stagingFrames - 2 * W - 2) / step));
            count = std::min(count, SpanLimit(W, step));
            count = std::max<std::uint32_t>(count, 1);
            const std::int64_t first = m_abs - W + 1;
            const auto span = static_cast<std::uint32_t>(m_frac + (count - 1) * step) + 2 * W + 1;
            const std::uint32_t live = Stage(first, span);
            const bool audible = live != 0;
            // A buffer of one pair of a multi-pair device carries sound in that pair only:
            // filter just those two channels.
            int pair = -1;
            for (int i = 0; c > 2 && i < c / 2; ++i)
                if (live && (live & ~(3u << (2 * i))) == 0) pair = i;
            double pos = m_frac;
            std::int64_t ipos = 0;
            if (!audible) {
                // Silence: the read point moves exactly as below, nothing is computed.
                for (std::uint32_t j = 0; j < count; ++j) Step(step, pos, ipos);
                SkipRamp(count);
            }
            for (std::uint32_t j = 0; j < count && audible; ++j) {
                const double qf = pos * P;
                const int q = static_cast<int>(qf);
                const float a = static_cast<float>(qf - q);
                const float* src = &m_staging[static_cast<std::size_t>(ipos) * c];
                if (pair >= 0) {
                    for (int ch = 0; ch < c; ++ch) acc[ch] = 0.0f;
                    PolyphasePair(kernel.Row(q), kernel.Row(q + 1), a, src + 2 * pair, c, acc + 2 * pair);
                } else {
                    PolyphaseAny(kernel.Row(q), kernel.Row(q + 1), a, src, c, acc);
                }
                Emit(dst + j * deviceChannels, deviceChannels, acc);
                Step(step, pos, ipos);
            }
            m_abs += ipos;
            m_frac = pos;
        } else {
            // Faster than the device by more than the kernel's margin: stretch the kernel by
            // the step so its cutoff follows the output rate.
            const double step = m_step;
            reach = static_cast<std::uint32_t>(std::ceil(W * step));
            count = std::min<std::uint32_t>(left, static_cast<std::uint32_t>((m_stagingFrames - 2 * reach - 2) / step));
            count = std::min(count, SpanLimit(reach, step));
            count = std::max<std::uint32_t>(count, 1);
            const std::int64_t first = m_abs - reach + 1;
            const auto span = static_cast<std::uint32_t>(m_frac + (count - 1) * step) + 2 * reach + 1;
            const bool audible = Stage(first, span) != 0;
            const float* proto = kernel.Prototype();
            const double inc = P / step;
            const double limit = TInterpolator::kProtoSize - 1;
            double pos = m_frac;
            std::int64_t ipos = 0;
            if (!audible) {
                for (std::uint32_t j = 0; j < count; ++j) Step(step, pos, ipos);
                SkipRamp(count);
            }
            for (std::uint32_t j = 0; j < count && audible; ++j) {
                const float* src = &m_staging[static_cast<std::size_t>(ipos) * c];
                for (int ch = 0; ch < c; ++ch) acc[ch] = 0.0f;
                double index = ((1.0 - reach - pos) / step + W) * P;
                float sum = 0.0f;
                for (std::uint32_t k = 0; k < 2 * reach; ++k, index += inc) {
                    if (index < 0.0 || index >= limit) continue;
                    const int i = static_cast<int>(index);
                    const float fr = static_cast<float>(index - i);
                    const float w = proto[i] + fr * (proto[i + 1] - proto[i]);
                    sum += w;
                    for (int ch = 0; ch < c; ++ch) acc[ch] += w * src[k * c + ch];
                }
                if (sum != 0.0f)
                    for (int ch = 0; ch < c; ++ch) acc[ch] /= sum;
                Emit(dst + j * deviceChannels, deviceChannels, acc);
                Step(step, pos, ipos);
            }
            m_abs += ipos;
            m_frac = pos;
        }
        done += count;
        ClearBehind(reach);
        if (!m_rtLooping && m_abs >= m_endAbs) {
            // A one-shot play ran off the end of the buffer.
            m_rtPlaying = false;
            std::uint32_t expected = kRequestOnce;
            m_request.compare_exchange_strong(expected, kRequestStop, std::memory_order_acq_rel);
            m_abs = m_endAbs;
            m_frac = 0.0;
        }
    }

    if (!m_rtPlaying) ClearSpent();
    Publish(heard);
    return result;
}

std::uint32_t TVoice::SpanLimit(std::uint32_t reach, double step) const noexcept
{
    // A pass never stages more than the ring minus one frame: the slots it reads must all
    // belong to this lap, and none of them may be one the writer is filling.
    const double room = static_cast<double>(m_ringFrames) - 2.0 * reach - 2.0;
    if (room < step) return 1; // a ring narrower than the kernel: one frame at a time
    return static_cast<std::uint32_t>(room / step);
}

void TVoice::ClearBehind(std::uint32_t reach) noexcept
{
    // Frames wholly behind the kernel are spent.
    const std::int64_t spent = m_abs - static_cast<std::int64_t>(reach) - 1;
    if (spent <= m_cleared) return;
    const std::int64_t from = std::max(m_cleared, spent - static_cast<std::int64_t>(m_ringFrames));
    std::uint32_t index = Wrap(from);
    for (std::int64_t f = from; f < spent; ++f) {
        m_fresh[index].store(0, std::memory_order_relaxed);
        if (++index == m_ringFrames) index = 0;
    }
    m_cleared = spent;
}

void TVoice::Publish(std::uint64_t heard) noexcept
{
    std::int64_t heardAbs = m_abs;
    std::int64_t writeAbs = m_abs;
    if (m_rtPlaying) {
        for (int i = 0; i < m_historyCount; ++i) {
            const int slot = (m_historyHead - 1 - i + kHistory) % kHistory;
            heardAbs = m_historyAbs[slot];
            if (m_historyFrame[slot] <= heard) break;
        }
        // An output queue longer than half the ring (a server sink with seconds of latency)
        // would leave the writer no room: the cursor then lags by half a ring at most.
        heardAbs = std::max(heardAbs, m_abs - static_cast<std::int64_t>(m_ringFrames / 2));
        // Never report a frame whose freshness mark is still owned by the callback.
        heardAbs = std::max(m_heardAbs, std::min(heardAbs, m_cleared));
        m_heardAbs = heardAbs;
        // Safe to write: beyond what the next block may read (the kernel's reach and one block
        // of the size just mixed), within one lap.
        const auto lead = static_cast<std::int64_t>(std::ceil(W * std::max(1.0, m_step))) + 1 + m_lastSpan;
        writeAbs = m_abs + std::min<std::int64_t>(lead, m_ringFrames - 1);
    }
    m_playCursor.store(Wrap(heardAbs) * m_format.blockAlign, std::memory_order_release);
    m_writeCursor.store(Wrap(writeAbs) * m_format.blockAlign, std::memory_order_release);
    m_appliedSeq.store(m_rtSeq, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// TDeviceMixer

TDeviceMixer::TDeviceMixer(std::uint32_t rate, std::uint32_t channels) : m_rate(rate), m_channels(channels)
{
    TInterpolator::Instance(); // built here, never on the real-time thread
    const std::uint32_t groups = std::max<std::uint32_t>(channels / 2, 1);
    for (std::uint32_t g = 0; g < groups; ++g) {
        m_limiters.push_back(std::make_unique<TLimiter>());
        m_limiters.back()->Configure(rate, kChunkFrames);
        m_tapLimiters.push_back(std::make_unique<TLimiter>());
        m_tapLimiters.back()->Configure(rate, kChunkFrames);
        m_taps.push_back(std::make_unique<TOutputTap>(rate, kTapSeconds));
        m_streamTaps.push_back(std::make_unique<TOutputTap>(rate, kTapSeconds));
    }
    m_tapping.assign(groups, 0);
    m_record.assign(std::size_t(kChunkFrames) * std::max<std::uint32_t>(channels, 1), 0.0f);
    m_tapBlock.assign(std::size_t(kChunkFrames) * 2, 0.0f);
}

TOutputTap* TDeviceMixer::Tap(std::uint32_t group) { return group < m_taps.size() ? m_taps[group].get() : nullptr; }
TOutputTap* TDeviceMixer::StreamTap(std::uint32_t group)
{
    return group < m_streamTaps.size() ? m_streamTaps[group].get() : nullptr;
}

float TDeviceMixer::TakeLimiterReductionDb(std::uint32_t group)
{
    return group < m_limiters.size() ? m_limiters[group]->TakeReductionDb() : 0.0f;
}

bool TDeviceMixer::Add(TVoice* voice)
{
    for (auto& slot : m_voices) {
        TVoice* expected = nullptr;
        if (slot.compare_exchange_strong(expected, voice, std::memory_order_acq_rel)) return true;
    }
    return false;
}

void TDeviceMixer::Remove(TVoice* voice)
{
    for (auto& slot : m_voices) {
        TVoice* expected = voice;
        if (slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) break;
    }
    // A block that started before the slot was cleared may still hold the voice.
    const std::uint64_t entered = m_enter.load(std::memory_order_seq_cst);
    while (m_exit.load(std::memory_order_seq_cst) < entered) std::this_thread::yield();
}

void TDeviceMixer::Render(float* out, std::uint32_t frames, std::uint64_t latencyFrames) noexcept
{
    m_enter.fetch_add(1, std::memory_order_seq_cst);
    t_inRealtime = true;
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = std::min(frames - done, kChunkFrames);
        RenderChunk(out + static_cast<std::size_t>(done) * m_channels, n, latencyFrames);
        done += n;
    }
    t_inRealtime = false;
    m_exit.fetch_add(1, std::memory_order_seq_cst);
}

void TDeviceMixer::RenderChunk(float* out, std::uint32_t frames, std::uint64_t latencyFrames) noexcept
{
    const std::size_t samples = static_cast<std::size_t>(frames) * m_channels;
    std::fill(out, out + samples, 0.0f);
    bool anyTap = false;
    for (const auto& tap : m_taps) anyTap |= tap->Active();
    for (const auto& tap : m_streamTaps) anyTap |= tap->Active();
    float* record = anyTap ? m_record.data() : nullptr;
    if (record) std::fill(record, record + samples, 0.0f);
    const bool startsHeld = g_startHold.load(std::memory_order_acquire) > 0;
    const std::uint64_t blockStart = m_rendered;
    const std::uint64_t heard = blockStart > latencyFrames ? blockStart - latencyFrames : 0;
    std::uint32_t mixed = 0;
    for (auto& slot : m_voices) {
        TVoice* voice = slot.load(std::memory_order_acquire);
        if (voice) mixed |= voice->Mix(out, record, frames, m_channels, m_rate, blockStart, heard, startsHeld);
    }
    // Each pair ends in its limiter; a tapped pair is recorded as it leaves the limiter. The
    // recording's own limiter takes the played one's state when it starts, so with nothing
    // recorded at another level it gives the very samples that were played.
    for (std::uint32_t g = 0; g < m_limiters.size(); ++g) {
        const std::uint32_t first = 2 * g;
        const std::uint32_t count = std::min<std::uint32_t>(2, m_channels - first);
        TOutputTap& tap = *m_taps[g];
        TOutputTap& streamTap = *m_streamTaps[g];
        const bool tapping = tap.Active() || streamTap.Active();
        if (tapping) {
            if (!m_tapping[g]) m_tapLimiters[g]->FollowState(*m_limiters[g]);
            for (std::uint32_t f = 0; f < frames; ++f) {
                const std::size_t at = std::size_t(f) * m_channels + first;
                for (std::uint32_t c = 0; c < 2; ++c) {
                    const std::uint32_t ch = std::min(c, count - 1);
                    float v = out[at + ch];
                    if (mixed & TVoice::kMixRecorded) v += record[at + ch];
                    m_tapBlock[2 * f + c] = v;
                }
            }
            m_tapLimiters[g]->Process(m_tapBlock.data(), frames, 2, 0, 2);
            tap.Write(m_tapBlock.data(), frames, 2, 0, 2, (mixed & TVoice::kMixPlaying) != 0);
            streamTap.Write(m_tapBlock.data(), frames, 2, 0, 2, (mixed & TVoice::kMixPlaying) != 0);
        }
        m_tapping[g] = tapping;
        m_limiters[g]->Process(out, frames, m_channels, first, count);
    }
    m_rendered += frames;
    m_published.store(m_rendered, std::memory_order_release);
}

} // namespace tornel::platform::sound
