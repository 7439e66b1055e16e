/*
 * Derives a tempo and a beat display from audio. Tapped times go to the tempo finder, whose result
 * is stored as the song's tempo. ProcessBlock reduces decoded blocks to one packed peak value per
 * window, kept in a ring sized by SetEnvelopeLength. A sorted list of beat positions, set or added
 * from outside, marks envelope values and answers beat queries. m_lock guards the finder and
 * format, m_envelopeLock the ring and m_beatLock the beats; Envelope takes the beat lock inside
 * the envelope lock.
 */
#include "engine/BPMEngine.h"
#include "platform/formats/DSHelpers.h"

#include <algorithm>
#include <cstdlib>

namespace tornel::engine {

namespace {

constexpr std::int32_t kDefaultThresholdPercent = 75;

// The song position of byte offset x of a block (-1 when its entries do not say).
std::int64_t PositionAt(const TSeekData& entries, std::uint32_t x)
{
    TSeekEntry entry{};
    if (!entries.SeekAt(static_cast<std::int32_t>(x), entry)) return -1;
    return entry.position;
}

} // namespace

// The 75 percent default is held on the 0..32768 scale: MulDiv(75, 32768, 100) = 24576, and
// BeatThreshold maps it back to 75.
TBPMEngine::TBPMEngine()
    : m_finder(16), m_threshold(static_cast<std::int32_t>(MulDiv(kDefaultThresholdPercent, 32768, 100)))
{
    m_finder.SetResult([this](float bpm) { OnTempo(bpm); });
}

void TBPMEngine::Tap(std::int64_t timeMs)
{
    if (m_automatic.load()) return;
    std::lock_guard lock(m_lock);
    m_finder.Tap(timeMs);
}

void TBPMEngine::OnTempo(float bpm)
{
    // For example, a tapped 120 at play rate 1.2 stores 100; automatic results and a zero rate are
    // stored unchanged.
    const float rate = m_rate.load();
    // The tapped tempo is what the DJ hears; the song's own tempo is that over the play rate.
    m_bpm.store(!m_automatic.load() && rate != 0.0f ? bpm / rate : bpm);
}

void TBPMEngine::SetBeatThreshold(std::int32_t percent)
{
    m_threshold.store(static_cast<std::int32_t>(MulDiv(percent, 32768, 100)));
}

std::int32_t TBPMEngine::BeatThreshold() const
{
    return static_cast<std::int32_t>(MulDiv(m_threshold.load(), 100, 32768));
}

void TBPMEngine::SetEnvelopeLength(std::int32_t n)
{
    // m_lock is recursive, so Reset can take it again below. The window is recomputed before Reset
    // because Reset seeds the countdown from it.
    std::lock_guard lock(m_lock);
    {
        std::lock_guard envelope(m_envelopeLock);
        m_envelopeLength = n;
        // A zero or negative length leaves an empty ring, which Append ignores and which yields no
        // window.
        m_envelope.assign(n > 0 ? static_cast<std::size_t>(n) : 0, 0);
        m_envelopeEnd.assign(m_envelope.size(), -1);
        m_envelopeBegin.assign(m_envelope.size(), -1);
        m_envelopeStart = 0;
        m_envelopeCount = 0;
    }
    FormatChanged();
    Reset();
}

void TBPMEngine::FormatChanged()
{
    const WAVEFORMATEX* format = Format();
    // No window (and so no values) until both a length and a format are known.
    if (!format || m_envelopeLength <= 0 || format->nSamplesPerSec == 0) {
        m_window = 0;
        return;
    }
    // Frames per value are rate / length, so the ring's values span about one second: 44100 Hz
    // with length 100 gives 441 frames. A length far above the rate can give 0, which stops
    // ProcessBlock.
    m_window = static_cast<std::int32_t>(std::max<std::int64_t>(
        0, MulDiv(1000, format->nSamplesPerSec, static_cast<std::int64_t>(m_envelopeLength) * 1000)));
}

void TBPMEngine::Reset()
{
    std::lock_guard lock(m_lock);
    m_finder.Clear();
    // The beats stay: they are the song's, not the read position's.
    ClearEnvelope();
    m_windowBegin = -1;
    // The counter is tested before it is decremented, so starting at window - 1 makes the first
    // window the same w frames as the rest: with w = 441, values close at frames 440, 881 and so
    // on.
    m_countdown = m_window - 1;
    m_left = 0;
    m_right = 0;
}

void TBPMEngine::Append(std::int32_t value, std::int64_t begin, std::int64_t end)
{
    std::lock_guard lock(m_envelopeLock);
    const std::size_t capacity = m_envelope.size();
    if (capacity == 0) return;
    std::size_t slot = m_envelopeStart;
    // Until the ring is full, new values go into the slots after the newest. Once it is full, the
    // oldest slot is overwritten and the start moves on, so the ring keeps the latest capacity
    // values.
    if (m_envelopeCount < capacity) {
        slot = (m_envelopeStart + m_envelopeCount) % capacity;
        ++m_envelopeCount;
    } else {
        m_envelopeStart = (m_envelopeStart + 1) % capacity;
    }
    m_envelope[slot] = value;
    m_envelopeBegin[slot] = begin;
    m_envelopeEnd[slot] = end;
}

bool TBPMEngine::BeatWithin(std::int64_t a, std::int64_t b) const
{
    // Either direction of play: the window runs from a to b or from b to a.
    const std::int64_t low = std::min(a, b), high = std::max(a, b);
    std::lock_guard lock(m_beatLock);
    const auto it = std::lower_bound(m_beats.begin(), m_beats.end(), low);
    // The window is half open: a beat at low counts, a beat at high does not.
    return it != m_beats.end() && *it < high;
}

void TBPMEngine::Envelope(TEKGArray& out) const
{
    std::lock_guard lock(m_envelopeLock);
    const std::size_t n = m_envelope.size();
    // The output always has the full capacity, oldest value first and aligned to the end. With
    // capacity 4 and two values they land in out[2] and out[3], and out[0] and out[1] stay 0.
    out.assign(n, 0);
    for (std::size_t i = 0; i < m_envelopeCount; ++i) {
        const std::size_t slot = (m_envelopeStart + i) % n;
        // Windows with an unknown begin or end (-1) are never marked.
        std::int32_t value = m_envelope[slot];
        // A beat in the window marks the value (negative; a silent window still shows it).
        if (m_envelopeBegin[slot] >= 0 && m_envelopeEnd[slot] >= 0 && BeatWithin(m_envelopeBegin[slot], m_envelopeEnd[slot]))
            value = value == 0 ? -1 : -value;
        out[n - m_envelopeCount + i] = value;
    }
}

void TBPMEngine::ClearEnvelope()
{
    std::lock_guard lock(m_envelopeLock);
    m_envelopeStart = 0;
    m_envelopeCount = 0;
}

void TBPMEngine::SetBeats(std::vector<std::int64_t> positions)
{
    std::sort(positions.begin(), positions.end());
    std::lock_guard lock(m_beatLock);
    // Swapped under the lock; the old list goes with the argument, after the lock is released.
    m_beats.swap(positions);
}

void TBPMEngine::AddBeat(std::int64_t position)
{
    std::lock_guard lock(m_beatLock);
    // upper_bound places a new beat after any equal ones, keeping the list sorted; duplicates are
    // kept.
    m_beats.insert(std::upper_bound(m_beats.begin(), m_beats.end(), position), position);
}

void TBPMEngine::ClearBeats()
{
    std::lock_guard lock(m_beatLock);
    m_beats.clear();
}

std::size_t TBPMEngine::BeatCount() const
{
    std::lock_guard lock(m_beatLock);
    return m_beats.size();
}

bool TBPMEngine::IsBeat(std::int32_t ms, std::int64_t position) const
{
    std::int64_t bytesPerSecond = 0;
    {
        std::lock_guard lock(const_cast<std::recursive_mutex&>(m_lock));
        if (const WAVEFORMATEX* format = Format()) bytesPerSecond = format->nAvgBytesPerSec;
    }
    // The reach is in bytes: 50 ms at 176400 bytes a second gives 8820. No format, or an ms of 0
    // or less, gives 0 and so no beat; both ends of the range are open.
    const std::int64_t reach = MulDiv(ms, bytesPerSecond, 1000);
    if (reach <= 0) return false;
    std::lock_guard lock(m_beatLock);
    // The first beat past position - reach is the closest candidate from below or above.
    const auto it = std::upper_bound(m_beats.begin(), m_beats.end(), position - reach);
    return it != m_beats.end() && *it < position + reach;
}

std::vector<std::int64_t> TBPMEngine::BeatsBetween(std::int64_t low, std::int64_t high) const
{
    std::vector<std::int64_t> out;
    std::lock_guard lock(m_beatLock);
    for (auto it = std::lower_bound(m_beats.begin(), m_beats.end(), low); it != m_beats.end() && *it < high; ++it)
        out.push_back(*it);
    return out;
}

void TBPMEngine::ProcessBlock(std::uint8_t* data, std::uint32_t bytes, TSeekData& entries)
{
    const WAVEFORMATEX* format = Format();
    if (!format || m_window <= 0) return;
    const std::uint16_t bits = format->wBitsPerSample;
    const std::uint32_t align = format->nBlockAlign;
    if ((bits != 8 && bits != 16) || align == 0) return;
    const bool stereo = format->nChannels > 1;
    const std::uint32_t sampleBytes = bits / 8;
    auto level = [&](const std::uint8_t* p) -> std::int64_t {
        // 8-bit samples are unsigned around 128, and those below it count one higher: byte 0 gives
        // 129, 128 gives 0 and 255 gives 127. 16-bit samples are read little-endian and signed, so
        // -32768 gives 32768.
        if (bits == 8) return std::abs(static_cast<int>(p[0]) - 128) + (p[0] < 128 ? 1 : 0);
        return std::abs(static_cast<int>(static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)))));
    };
    // A trailing partial frame is ignored; a mono frame uses its one level for both sides.
    const std::uint32_t frames = bytes / align;
    for (std::uint32_t f = 0; f < frames; ++f) {
        const std::uint8_t* frame = data + static_cast<std::size_t>(f) * align;
        const std::int64_t left = level(frame);
        const std::int64_t right = stereo ? level(frame + sampleBytes) : left;
        m_left = std::max(m_left, left);
        m_right = std::max(m_right, right);
        // A window begins at the position of its first frame. Its end, the position after its last
        // frame, also begins the next window.
        if (m_windowBegin < 0) m_windowBegin = PositionAt(entries, f * align);
        if (m_countdown <= 0) {
            // Each side is halved so that 32768 still fits in its 16 bits: left 1000 and right
            // 3000 pack as 1500 * 65536 + 500 = 98304500.
            const std::int64_t packed = (m_right / 2) * 65536 + m_left / 2;
            const std::int64_t end = PositionAt(entries, (f + 1) * align);
            Append(static_cast<std::int32_t>(packed), m_windowBegin, end);
            m_windowBegin = end;
            m_countdown = m_window;
            m_left = 0;
            m_right = 0;
        }
        --m_countdown;
    }
}

} // namespace tornel::engine
