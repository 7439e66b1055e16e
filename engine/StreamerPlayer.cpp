/*
 * Plays a song from a reverse-capable reader into a streaming ring buffer at a signed speed,
 * drawing bytes through a chain of stages. The stages are a jump crossfade, the effects, an
 * optional equaliser, the time stretch (warper), the level analyser, and raw reads that carry out
 * loops. Each stage calls the next through a static thunk that receives this as self, and each
 * passes a TSeekData along, so every byte delivered still names its song position. A seek either
 * rewrites the playing ring from its rewrite point behind a short crossfade (JumpInRing) or fills
 * a fresh ring and retires the old one (SeekFresh). Public calls take Lock(), and the state hooks
 * and AfterFill react to the base player's state changes and fill passes.
 */
#include "engine/StreamerPlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "engine/JumpFade.h"
#include "engine/MsClock.h"
#include "platform/sound/DirectSound.h"
#include "streams/StreamerCalls.h"

namespace tornel::engine {

using namespace streams;

namespace {
// Both are handed to the warper at load.
constexpr std::uint32_t kCrossfadeMs = 80;
constexpr std::uint32_t kSegmentMs = 100;
// A paused buffer is stopped once the output's volume ramp has taken it to silence.
constexpr std::uint32_t kFadeAwayMs = 15;
// The fastest a deck plays (speed 2): the fade buffers hold that much.
constexpr double kMaxSpeed = 2.0;
} // namespace

TStreamerPlayer::TStreamerPlayer(std::int32_t kind) : TBaseStreamerPlayer(kind) {}

TStreamerPlayer::~TStreamerPlayer()
{
    // Shutdown runs before the lock is taken. Unload's failures are swallowed because a destructor
    // must not throw.
    Shutdown();
    std::lock_guard lock(Lock());
    try {
        Unload();
    } catch (...) {
        // Going away: a device or reader that fails now changes nothing.
    }
}

void TStreamerPlayer::RequireSong() const
{
    if (!m_reader) throw EStreamerPlayer("No streamer present.");
}

std::uint32_t TStreamerPlayer::RingBytes() const
{
    const WAVEFORMATEX* format = Format();
    if (!format) return 0;
    // The ring holds BufferMs of sound, rounded down to whole blocks and never less than one
    // block. For example, 176400 bytes/s at 500 ms gives 88200, already a multiple of 4.
    std::uint64_t bytes = std::uint64_t(format->nAvgBytesPerSec) * BufferMs() / 1000;
    bytes -= bytes % std::max<std::uint16_t>(format->nBlockAlign, 1);
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(bytes, format->nBlockAlign));
}

std::int64_t TStreamerPlayer::Align(std::int64_t position) const
{
    const WAVEFORMATEX* format = Format();
    const std::int64_t block = format && format->nBlockAlign ? format->nBlockAlign : 1;
    // Negative positions clamp to 0, and the rest round down to a block: 1003 with a block of 4
    // gives 1000.
    position = std::max<std::int64_t>(position, 0);
    return position - position % block;
}

// ---- Loading -------------------------------------------------------------------------------

void TStreamerPlayer::Unload()
{
    // Cues go first, while m_cuePoints still refers to the reader, so the reader's cue points are
    // cleared before the reference is dropped.
    ClearLoopAndCues();
    ReleaseBuffer();
    m_warper.reset();
    m_reader = nullptr;
    m_cuePoints = nullptr;
    SetFormat(nullptr);
    m_pending = false;
    m_lastAudible = -1;
    m_stuckCount = 0;
    m_fadeBytes = m_fadeServed = 0;
    m_seamBytes = m_seamServed = 0;
}

void TStreamerPlayer::Load(IInStreamer* streamer)
{
    std::lock_guard lock(Lock());
    // Any song playing is stopped and unloaded first, so a null streamer leaves the player empty.
    Stop();
    Unload();
    if (!streamer) return;
    try {
        m_reader = CreateReverseReader(streamer);
        // A reader without cue points leaves m_cuePoints null; each cue call checks it.
        m_reader->QueryInterface(ICuePoints::IID, m_cuePoints.PutVoid());
        // The cache sizes are touched only when one was set, and they are written only when they
        // differ from the reader's.
        if (m_memCache != 0 || m_diskCache != 0) {
            TReverseCacheParams params;
            com::Check(m_reader->GetCacheParams(&params));
            if (params.memoryCache != m_memCache || params.diskCache != m_diskCache) {
                params.memoryCache = m_memCache;
                params.diskCache = m_diskCache;
                com::Check(m_reader->SetCacheParams(&params));
            }
        }
        com::TComPtr<IStreamerFormat> formatOf;
        com::Check(m_reader->QueryInterface(IStreamerFormat::IID, formatOf.PutVoid()));
        std::int32_t size = 0;
        // A first call with a null record asks only for the size, which is bounded before
        // allocating.
        formatOf->GetFormat(nullptr, &size);
        if (size < static_cast<std::int32_t>(sizeof(WAVEFORMATEX)) || size > 65536)
            throw EStreamerPlayer("The song's format cannot be read.");
        std::vector<std::uint8_t> record(static_cast<std::size_t>(size));
        com::Check(formatOf->GetFormat(reinterpret_cast<WAVEFORMATEX*>(record.data()), &size));
        const auto* format = reinterpret_cast<const WAVEFORMATEX*>(record.data());
        // Only stereo songs with a nonzero block and nonzero rates are played.
        if (format->nBlockAlign == 0 || format->nAvgBytesPerSec == 0 || format->nSamplesPerSec == 0 ||
            format->nChannels != 2)
            throw EStreamerPlayer("The song's format cannot be played.");
        SetFormat(CloneFormat(format));
        {
            // The fade buffers, made once a song so a jump allocates nothing.
            const std::size_t fade = static_cast<std::size_t>(
                std::ceil(kJumpFadeMs / 1000.0 * format->nSamplesPerSec * kMaxSpeed) + 1) * format->nBlockAlign;
            m_fadeOld.assign(fade, 0);
            m_fadeMix.assign(fade, 0);
            m_seamTail.assign(fade, 0);
            m_seamMix.assign(fade, 0);
        }
        // The ring is made before the stages, which all take the cloned format.
        SetBufferInternal(NewStreamingBuffer(RingBytes()));
        m_warper = std::make_unique<TStreamerWarper>(Format(), kCrossfadeMs, kSegmentMs);
        m_effects.SetFormat(Format());
        if (m_equaliser) m_equaliser->SetFormat(Format());
        m_analyser.SetFormat(Format());
        // Each song starts at speed 1, and ApplyRate passes that to the analyser.
        m_speed.store(1.0f);
        ApplyRate();
        // The new ring is not playing, so this goes through Seek to SeekFresh and fills the ring
        // from the reader's current position.
        SetPosition(StreamPosition());
    } catch (...) {
        // Any failure leaves the player empty again before the error passes on.
        Unload();
        throw;
    }
}

com::TComPtr<IInStreamer> TStreamerPlayer::GetSource()
{
    std::lock_guard lock(Lock());
    com::TComPtr<IInStreamer> source;
    if (m_reader) m_reader->GetSource(source.Put());
    return source;
}

// Reopens the reader's own source through Load. That applies new cache sizes, but it also resets
// the speed, cues and loop.
void TStreamerPlayer::Reload()
{
    if (!m_reader) return;
    com::TComPtr<IInStreamer> source = GetSource();
    if (source) Load(source.Get());
}

void TStreamerPlayer::SetMemCache(std::int32_t bytes)
{
    std::lock_guard lock(Lock());
    if (bytes == m_memCache) return;
    m_memCache = bytes;
    Reload();
}

void TStreamerPlayer::SetDiskCache(std::int32_t bytes)
{
    std::lock_guard lock(Lock());
    if (bytes == m_diskCache) return;
    m_diskCache = bytes;
    Reload();
}

// While not stopped, the place is kept by filling a fresh ring from RebuildFrom (when it is not
// negative) or from the heard position. A stopped player reloads the whole song.
void TStreamerPlayer::Rebuild()
{
    if (!m_reader) return;
    // A new set, flag or length needs a new buffer.
    if (State() != psStopped) SeekFresh(Align(RebuildFrom() >= 0 ? RebuildFrom() : Position()));
    else Reload();
}

// ---- Positions -----------------------------------------------------------------------------

std::int64_t TStreamerPlayer::StreamPosition()
{
    std::lock_guard lock(Lock());
    if (!m_reader) return 0;
    std::int64_t position = 0;
    // A failing query reports position 0.
    if (m_reader->GetPosition(&position) < 0) return 0;
    return position;
}

std::int64_t TStreamerPlayer::SeekStream(std::int64_t position)
{
    std::lock_guard lock(Lock());
    if (!m_reader) return 0;
    std::int64_t now = 0;
    com::Check(m_reader->Seek(position, &now));
    // Each stage that keeps history from the old position is reset, so nothing from before the
    // seek bleeds into the new sound.
    if (m_warper) m_warper->Reset();
    m_effects.Reset();
    if (m_equaliser) m_equaliser->Reset();
    m_analyser.Reset();
    m_pending = false;
    // A fade or seam still being served belongs to the sound left behind.
    m_fadeBytes = m_fadeServed = 0;
    m_seamBytes = m_seamServed = 0;
    return now;
}

std::int64_t TStreamerPlayer::Size()
{
    std::lock_guard lock(Lock());
    if (!m_reader) return 0;
    std::int64_t size = 0;
    if (m_reader->GetSize(&size) < 0 || size < 0) return 0;
    return size;
}

std::int64_t TStreamerPlayer::Position()
{
    std::lock_guard lock(Lock());
    // While scrubbing, the target is reported rather than what the ring is playing.
    if (State() == psScrubbing) return m_scrubTarget;
    return Buffer() ? Buffer()->AudiblePosition() : 0;
}

void TStreamerPlayer::SetPosition(std::int64_t position)
{
    std::lock_guard lock(Lock());
    position = Align(position);
    // The scrub target is held at the song's size; AfterFill seeks to it on a later pass.
    if (State() == psScrubbing) m_scrubTarget = std::min(Size(), position);
    else Seek(position);
}

double TStreamerPlayer::JumpLeadMs()
{
    std::lock_guard lock(Lock());
    if (!m_reader || State() == psScrubbing || !CanJumpInRing()) return 0;
    TStreamingBuffer* buffer = Buffer();
    const std::uint32_t hz = buffer->GetFrequency();
    if (hz == 0) return 0;
    // Converts the rewrite lead from bytes to frames to ms at the ring's frequency. For example,
    // 8820 bytes with a block of 4 at 44100 Hz is 2205 frames, or 50 ms.
    return 1000.0 * (buffer->RewriteLead() / Format()->nBlockAlign) / hz;
}

std::int64_t TStreamerPlayer::JumpPosition()
{
    std::lock_guard lock(Lock());
    if (!m_reader || State() == psScrubbing || !CanJumpInRing()) return Position();
    std::uint32_t written = 0;
    // This is the song position of the first byte a jump would overwrite. When the ring's seek map
    // has no answer for that offset, the heard position is used instead.
    const std::uint32_t at = Buffer()->RewritePoint(written);
    std::int64_t position = 0;
    return Buffer()->PositionAt(static_cast<std::int32_t>(at), position) ? position : Position();
}

void TStreamerPlayer::Seek(std::int64_t position)
{
    std::lock_guard lock(Lock());
    RequireSong();
    // A ring that is being heard is rewritten behind a crossfade; otherwise a fresh ring is
    // filled.
    if (CanJumpInRing()) {
        JumpInRing(position, TJump::Fade);
        return;
    }
    SeekFresh(position);
}

bool TStreamerPlayer::CanJumpInRing() const
{
    const WAVEFORMATEX* format = Format();
    TStreamingBuffer* buffer = Buffer();
    // The fade works on 16-bit stereo, the format the streamers deliver.
    return buffer && format && format->wBitsPerSample == 16 && format->nChannels == 2 && format->nBlockAlign == 4 &&
           IsActiveState() && CanSound() && !m_fadeMix.empty() && buffer->IsPlaying() && !buffer->DeviceLost();
}

std::uint32_t TStreamerPlayer::FadeBytes() const
{
    const WAVEFORMATEX* format = Format();
    if (!format) return 0;
    // As long at the output whatever the speed: the ring is played at |speed| times the rate.
    const double speed = std::clamp(std::fabs(double(m_speed.load())), 0.05, kMaxSpeed);
    // The frame count scales with |speed|, clamped to 0.05..2, and is at least 8 frames. The bytes
    // are capped by the fade buffers, which are sized for speed 2.
    const auto frames = static_cast<std::uint32_t>(std::lround(kJumpFadeMs / 1000.0 * format->nSamplesPerSec * speed));
    const std::uint32_t bytes = std::max<std::uint32_t>(frames, 8) * format->nBlockAlign;
    return std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(m_fadeMix.size()));
}

void TStreamerPlayer::JumpInRing(std::int64_t position, TJump kind)
{
    TStreamingBuffer* buffer = Buffer();
    std::uint32_t written = 0;
    // at is the ring offset where rewriting may begin, and written is how many bytes the ring
    // already holds beyond it.
    const std::uint32_t at = buffer->RewritePoint(written);
    std::uint32_t fade = 0;
    if (kind == TJump::Fade) {
        fade = FadeBytes();
        // The old sound from the rewrite point on: what the ring holds, then what the read chain
        // goes on to deliver.
        const std::uint32_t have = std::min(written, fade);
        buffer->CopyWritten(at, have, m_fadeOld.data());
        if (have < fade) {
            const std::uint32_t got = std::min(Read(m_fadeOld.data() + have, fade - have, m_spareEntries), fade - have);
            std::memset(m_fadeOld.data() + have + got, 0, fade - have - got);
        }
    } else {
        // Back the way it came, from the first byte not yet played.
        std::int64_t turn = 0;
        // A turn ignores the position passed in. It reads back from the song position of the first
        // unplayed byte, so the sound reverses sample for sample.
        position = buffer->PositionAt(static_cast<std::int32_t>(at), turn) ? Align(turn) : Position();
    }
    SeekStream(position);
    // Bytes read again for the rewrite are kept out of the level envelope, as in SeekFresh.
    m_analyser.SetAnalysis(false);
    try {
        if (fade > 0) {
            // The new sound comes through the full chain, since SeekStream cleared any pending
            // fade. It is crossfaded with the old sound in m_fadeMix, and Read then serves it
            // before anything else.
            const std::uint32_t got = std::min(Read(m_fadeMix.data(), fade, m_fadeEntries), fade);
            std::memset(m_fadeMix.data() + got, 0, fade - got);
            CrossfadeInto(reinterpret_cast<const std::int16_t*>(m_fadeOld.data()),
                          reinterpret_cast<std::int16_t*>(m_fadeMix.data()), fade / Format()->nBlockAlign,
                          Format()->nChannels);
            m_fadeBytes = fade;
            m_fadeServed = 0;
        }
        // The ring's write point goes back to at, marked with the new position. At least `written`
        // bytes are refilled, so the lead ahead of the play point is as long as before.
        buffer->Rewind(at, position);
        FillAtLeast(buffer, written);
    } catch (...) {
        // The analysis flag is restored whether the refill succeeds or throws.
        m_analyser.SetAnalysis(true);
        throw;
    }
    m_analyser.SetAnalysis(true);
    // The end watch starts over, since the heard position has jumped.
    m_lastAudible = -1;
    m_stuckCount = 0;
}

void TStreamerPlayer::SetActive(bool on)
{
    std::lock_guard lock(Lock());
    // A deck that is heard fades out instead of cutting off. If that fails, the base player's
    // plain stop still runs.
    if (!on && m_reader && CanJumpInRing()) {
        try {
            FadeAway();
        } catch (...) {
            // No fresh buffer to be had: the buffer stops where it is, as a plain stop would.
        }
    }
    TBaseStreamerPlayer::SetActive(on);
}

void TStreamerPlayer::FadeAway()
{
    TStreamingBuffer* old = Buffer();
    // The fresh ring is filled from the heard position but not started. A later resume therefore
    // starts where the old ring was heard.
    const std::int64_t position = old->AudiblePosition();
    TStreamingBuffer* fresh = NewStreamingBuffer(RingBytes());
    fresh->SetFrequency(old->GetFrequency());
    const std::int32_t channels = GetSoundSet() ? GetSoundSet()->GetCount() : 0;
    // The fresh ring copies the old ring's volume on each channel of the set.
    for (std::int32_t i = 0; i < channels; ++i) fresh->SetChannelVolume(i, old->GetChannelVolume(i));
    SeekStream(position);
    m_analyser.SetAnalysis(false);
    try {
        FillWhole(fresh);
    } catch (...) {
        m_analyser.SetAnalysis(true);
        // On failure the fresh ring is retired at once, and the old ring stays current.
        Retire(fresh, 0);
        throw;
    }
    m_analyser.SetAnalysis(true);
    SetBufferInternal(fresh);
    // The output ramps the old buffer down to silence; it plays what it holds until then.
    for (std::int32_t i = 0; i < channels; ++i) old->SetChannelVolume(i, platform::sound::DSBVOLUME_MIN);
    // The old ring is muted, and the output's ramp takes it to silence within kFadeAwayMs, after
    // which it is retired.
    Retire(old, kFadeAwayMs);
    m_lastAudible = -1;
    m_stuckCount = 0;
}

void TStreamerPlayer::SeekFresh(std::int64_t position)
{
    SeekStream(position);
    TStreamingBuffer* old = Buffer();
    TStreamingBuffer* fresh = NewStreamingBuffer(RingBytes());
    if (old) {
        fresh->SetFrequency(old->GetFrequency());
        const std::int32_t channels = GetSoundSet() ? GetSoundSet()->GetCount() : 0;
        for (std::int32_t i = 0; i < channels; ++i) fresh->SetChannelVolume(i, old->GetChannelVolume(i));
    }
    // The refill does not enter the level envelope.
    m_analyser.SetAnalysis(false);
    try {
        FillWhole(fresh);
    } catch (...) {
        m_analyser.SetAnalysis(true);
        Retire(fresh, 0);
        throw;
    }
    m_analyser.SetAnalysis(true);
    // The ring starts only when the deck is active and can sound. It becomes current only after a
    // complete fill.
    if (IsActiveState() && CanSound()) fresh->Play();
    SetBufferInternal(fresh);
    // The old ring runs out while the new one starts, unless the deck stands still (a still
    // record makes no sound) or the jump follows a scrub or a stop. It holds at least half the
    // lead beyond its read point: it is stopped before it would play past what was written.
    Retire(old, State() == psScrubbing || State() == psStopped || !CanSound() ? 0 : std::min(kRetireMs, LeadMs() / 2));
    m_lastAudible = -1;
    m_stuckCount = 0;
}

// ---- Speed ---------------------------------------------------------------------------------

void TStreamerPlayer::ApplyRate()
{
    // For example, speed -1 with a tempo adjust of 0.1 gives the analyser a rate of 1.1.
    m_analyser.SetRate(std::fabs(m_speed.load()) * (1.0f + m_tempoAdjust.load()));
}

void TStreamerPlayer::SetSpeed(float speed)
{
    std::lock_guard lock(Lock());
    // NaN and an unchanged speed return before RequireSong, so they never throw without a song.
    if (std::isnan(speed) || speed == m_speed.load()) return;
    RequireSong();
    speed = std::clamp(speed, -2.0f, 2.0f);
    // The position is taken before the speed changes.
    const std::int64_t position = Position();
    const float old = m_speed.exchange(speed);
    // Turning while heard: the ring runs back from where it is, sample for sample.
    if (old * speed < 0 && State() != psScrubbing && CanJumpInRing()) JumpInRing(0, TJump::Turn);
    else if (old * speed <= 0) SetPosition(position);
    if (TStreamingBuffer* buffer = Buffer()) {
        // The frequency is the song's rate times |speed|, clamped to what the buffer allows. 44100
        // Hz at speed 0.5 gives 22050, and speed 0 clamps to MinFrequency.
        const double hz = std::fabs(double(Format()->nSamplesPerSec) * speed);
        const double clamped = std::clamp(hz, double(buffer->MinFrequency()), double(buffer->MaxFrequency()));
        buffer->SetFrequency(static_cast<std::uint32_t>(std::llround(clamped)));
        // A still deck is silent; moving again starts the fresh buffer the refill made.
        if (speed == 0) buffer->Stop();
        else if (IsActiveState() && !buffer->IsPlaying()) buffer->Play();
    }
    ApplyRate();
}

void TStreamerPlayer::SetTempoAdjust(float adjust)
{
    std::lock_guard lock(Lock());
    if (std::isnan(adjust)) return;
    // The range is -0.5..0.5, and a value equal to the current one after clamping changes nothing.
    adjust = std::clamp(adjust, -0.5f, 0.5f);
    if (adjust == m_tempoAdjust.load()) return;
    m_tempoAdjust.store(adjust);
    ApplyRate();
}

std::int64_t TStreamerPlayer::MsToBytes(bool scaled, double ms) const
{
    const WAVEFORMATEX* format = Format();
    if (!format) return 0;
    // The factor keeps speed's sign, so a reverse speed gives negative bytes. For example, 1000 ms
    // at 176400 B/s with speed 1 and adjust 0.1 gives 194040.
    const double f = scaled ? (1.0 + m_tempoAdjust.load()) * m_speed.load() : 1.0;
    return std::llround(ms * format->nAvgBytesPerSec / 1000.0 * f);
}

std::int64_t TStreamerPlayer::BytesToMs(bool scaled, std::int64_t bytes) const
{
    const WAVEFORMATEX* format = Format();
    if (!format || format->nAvgBytesPerSec == 0) return 0;
    const double f = scaled ? (1.0 + m_tempoAdjust.load()) * m_speed.load() : 1.0;
    // A still deck takes forever to play anything: answer 0 rather than infinity.
    if (f == 0) return 0;
    return std::llround(double(bytes) * 1000.0 / format->nAvgBytesPerSec / f);
}

void TStreamerPlayer::ReleaseUnprotected()
{
    std::lock_guard lock(Lock());
    if (!m_reader) return;
    com::TComPtr<IReverseStreamerCache> cache;
    // Only a reader that offers the cache interface is asked.
    if (m_reader->QueryInterface(IReverseStreamerCache::IID, cache.PutVoid()) >= 0 && cache) cache->ReleaseUnprotected();
}

// ---- Cues and loops ------------------------------------------------------------------------

void TStreamerPlayer::CueSet(std::int32_t n) { CueSetAt(n, Position()); }

void TStreamerPlayer::CueSetAt(std::int32_t n, std::int64_t position)
{
    std::lock_guard lock(Lock());
    RequireSong();
    if (n < 0) return;
    // The cue table grows to n + 1 slots even when the reader has no cue points.
    if (static_cast<std::size_t>(n) >= m_cues.size()) m_cues.resize(static_cast<std::size_t>(n) + 1, nullptr);
    if (!m_cuePoints) return;
    // The old point is removed and the slot cleared before Add, so a throwing Add leaves no stale
    // handle.
    if (m_cues[n]) m_cuePoints->Remove(m_cues[n]);
    m_cues[n] = nullptr;
    TCueHandle handle = nullptr;
    com::Check(m_cuePoints->Add(Align(position), RingBytes(), &handle));
    m_cues[n] = handle;
}

void TStreamerPlayer::CueClear(std::int32_t n)
{
    std::lock_guard lock(Lock());
    if (n < 0 || static_cast<std::size_t>(n) >= m_cues.size() || !m_cues[n]) return;
    if (m_cuePoints) m_cuePoints->Remove(m_cues[n]);
    m_cues[n] = nullptr;
    // Clearing the loop's cue ends the loop.
    if (n == m_loopCue) m_looping = false;
}

bool TStreamerPlayer::CueExists(std::int32_t n)
{
    std::lock_guard lock(Lock());
    return n >= 0 && static_cast<std::size_t>(n) < m_cues.size() && m_cues[n] != nullptr;
}

std::int64_t TStreamerPlayer::CuePosition(std::int32_t n)
{
    std::lock_guard lock(Lock());
    if (!CueExists(n) || !m_cuePoints) return 0;
    std::int64_t start = 0, length = 0;
    if (m_cuePoints->GetInfo(m_cues[n], &start, &length) < 0) return 0;
    return start;
}

void TStreamerPlayer::CueJump(std::int32_t n)
{
    std::lock_guard lock(Lock());
    if (CueExists(n)) SetPosition(CuePosition(n));
}

void TStreamerPlayer::ApplyLoop()
{
    // Jumps back to the loop's cue once the heard position is no longer before the loop end.
    if (m_looping && !Before(Position(), m_loopEnd)) CueJump(m_loopCue);
}

void TStreamerPlayer::LoopTo(std::int64_t end, std::int32_t n)
{
    std::lock_guard lock(Lock());
    end = Align(end);
    // A loop needs an existing cue lying before the end; otherwise the call changes nothing.
    if (!CueExists(n) || !Before(CuePosition(n), end)) return;
    m_loopEnd = end;
    m_loopCue = n;
    m_looping = true;
    ApplyLoop();
}

void TStreamerPlayer::LoopFromCue(std::int32_t n) { LoopTo(Position(), n); }

void TStreamerPlayer::SetLooping(bool on)
{
    std::lock_guard lock(Lock());
    m_looping = on;
    m_pendingLoopEnd = -1;
    ApplyLoop();
}

bool TStreamerPlayer::LoopBounds(std::int64_t& start, std::int64_t& end)
{
    if (!m_looping || !CueExists(m_loopCue)) return false;
    const std::int64_t cue = CuePosition(m_loopCue);
    // Start and end are ordered by the play direction. For a cue at 1000 and an end at 5000,
    // forwards gives 1000 to 5000, and backwards gives start 5000 and end 1000.
    start = Direction() > 0 ? std::min(m_loopEnd, cue) : std::max(m_loopEnd, cue);
    end = Direction() > 0 ? std::max(m_loopEnd, cue) : std::min(m_loopEnd, cue);
    return Before(start, end);
}

void TStreamerPlayer::RereadFromRewritePoint()
{
    if (CanJumpInRing()) JumpInRing(Align(JumpPosition()), TJump::Fade);
}

void TStreamerPlayer::LoopBetween(std::int64_t start, std::int64_t end, std::int32_t n)
{
    std::lock_guard lock(Lock());
    RequireSong();
    start = Align(start);
    end = Align(end);
    if (!Before(start, end)) return;
    m_looping = false;
    CueSetAt(n, start);
    m_loopEnd = end;
    m_loopCue = n;
    m_pendingLoopEnd = -1;
    m_looping = true;
    // The ring may already hold bytes read past the new end while the heard position is still
    // inside it. Rewriting from the rewrite point lets the loop take hold there.
    if (Before(Position(), end) && !Before(StreamPosition(), end)) RereadFromRewritePoint();
    else ApplyLoop();
}

std::int64_t TStreamerPlayer::LoopStart()
{
    std::lock_guard lock(Lock());
    std::int64_t start = 0, end = 0;
    return LoopBounds(start, end) ? start : 0;
}

std::int64_t TStreamerPlayer::LoopBytes()
{
    std::lock_guard lock(Lock());
    std::int64_t start = 0, end = 0;
    return LoopBounds(start, end) ? std::llabs(end - start) : 0;
}

void TStreamerPlayer::ResizeLoop(std::int64_t end)
{
    std::lock_guard lock(Lock());
    std::int64_t start = 0, oldEnd = 0;
    end = Align(end);
    if (!LoopBounds(start, oldEnd) || !Before(start, end)) return;
    // An idle deck, or one still before the loop start, takes the new end at once. Otherwise
    // ReadRaw applies it at the next seam.
    if (!IsActiveState() || Before(Position(), start)) {
        m_loopEnd = end;
        m_pendingLoopEnd = -1;
        if (Before(Position(), end) && !Before(StreamPosition(), end)) RereadFromRewritePoint();
        return;
    }
    m_pendingLoopEnd = end;
}

void TStreamerPlayer::LeaveLoopUnrolled(std::int64_t unrolled)
{
    std::lock_guard lock(Lock());
    std::int64_t start = 0, end = 0;
    if (!LoopBounds(start, end)) {
        m_looping = false;
        return;
    }
    m_looping = false;
    m_pendingLoopEnd = -1;
    const std::int64_t lap = std::llabs(end - start);
    if (!CanJumpInRing()) {
        Seek(Align(unrolled));
        return;
    }
    const std::int64_t here = JumpPosition();
    // Song bytes between what is heard and the rewrite point: the ring runs (1 + tempo adjust)
    // song bytes a byte through the time stretch.
    const double ahead = double(Buffer()->RewriteLead()) * (1.0 + m_tempoAdjust.load());
    // The number of whole laps that unrolled playback would have gone past. For example, forwards
    // with here 10000, lap 4000, ahead 2000 and unrolled 19000: (19000 + 2000 - 10000) / 4000 =
    // 2.75, which rounds to 3, so the jump goes to 22000.
    const double laps = (double(unrolled) + Direction() * ahead - double(here)) / double(lap) * Direction();
    const std::int64_t whole = std::max<std::int64_t>(0, std::llround(laps));
    JumpInRing(Align(here + Direction() * whole * lap), TJump::Fade);
}

bool TStreamerPlayer::CanReloop()
{
    std::lock_guard lock(Lock());
    // A loop can be taken up again when it is off, its cue still exists before its end, and the
    // heard position has gone past that end.
    return !m_looping && CueExists(m_loopCue) && Before(CuePosition(m_loopCue), m_loopEnd) &&
           Before(m_loopEnd, Position());
}

void TStreamerPlayer::ClearLoopAndCues()
{
    std::lock_guard lock(Lock());
    m_looping = false;
    m_loopEnd = 0;
    m_pendingLoopEnd = -1;
    if (m_cuePoints) m_cuePoints->Clear();
    m_cues.clear();
}

// ---- States --------------------------------------------------------------------------------

void TStreamerPlayer::EnterPlaying()
{
    RequireSong();
    // From a stopped state, a seek at the heard position fills a fresh ring before playing.
    if (State() == psStopped) SetPosition(Position());
    TBaseStreamerPlayer::EnterPlaying();
}

void TStreamerPlayer::EnterPaused()
{
    RequireSong();
    if (State() == psStopped) SetPosition(Position());
    // Pausing a scrub sets cue 0 where the scrub stopped.
    if (State() == psScrubbing) CueSet(0);
    TBaseStreamerPlayer::EnterPaused();
}

void TStreamerPlayer::EnterScrubbing()
{
    RequireSong();
    if (State() == psStopped) SetPosition(Position());
    TBaseStreamerPlayer::EnterScrubbing();
    // The target starts at the heard position, and the scrub seek timing starts now.
    m_scrubTarget = Position();
    m_looping = false;
    m_lastScrubSeek = ClockMs();
}

void TStreamerPlayer::StoppedEntered()
{
    // A stop rewinds the song to its start.
    if (m_reader) SetPosition(0);
}

void TStreamerPlayer::SetEndWatch(bool on)
{
    std::lock_guard lock(Lock());
    m_endWatch = on;
    m_lastAudible = -1;
    m_stuckCount = 0;
}

void TStreamerPlayer::AfterFill()
{
    TStreamingBuffer* buffer = Buffer();
    if (!buffer) return;
    if (State() == psScrubbing) {
        const std::uint32_t now = ClockMs();
        // Scrub seeks happen at most once per kScrubSeekMs, and only when the ring is not already
        // at the target. The unsigned difference survives the clock wrapping.
        if (now - m_lastScrubSeek >= kScrubSeekMs && buffer->AudiblePosition() != m_scrubTarget) {
            Seek(m_scrubTarget);
            m_lastScrubSeek = now;
        }
        return;
    }
    // A lost device pauses the deck and then notifies the owner.
    if (State() == psPlaying && buffer->DeviceLost()) {
        m_stuckCount = 0;
        Pause();
        if (m_deviceLost) m_deviceLost(*this);
        return;
    }
    if (!m_endWatch || !buffer->IsPlaying()) return;
    const std::int64_t position = buffer->AudiblePosition();
    // A reader waiting for its source is stalled, not at the end.
    // A standing position is the song's end only while the device plays on: an output that has
    // not started pulling yet (a sound server opening its stream) or that stalls is no end.
    const std::int64_t devicePoint = buffer->DeviceReadPoint();
    const bool deviceMoved = devicePoint != m_lastDevicePoint;
    m_lastDevicePoint = devicePoint;
    // Each pass with the reader not pending, the heard position unmoved and the device read point
    // moved counts as stuck. More than kStuckLimit such passes in a row means the song has ended.
    if (m_pending.load() || position != m_lastAudible) m_stuckCount = 0;
    else if (deviceMoved) ++m_stuckCount;
    m_lastAudible = position;
    if (m_stuckCount > kStuckLimit) {
        m_stuckCount = 0;
        Stop();
        if (m_endReached) m_endReached(*this);
    }
}

// ---- The read chain ------------------------------------------------------------------------

void TStreamerPlayer::SetEqualiser(TInPlaceProcessor* stage)
{
    std::lock_guard lock(Lock());
    m_equaliser = stage;
    if (m_equaliser && Format()) m_equaliser->SetFormat(Format());
}

std::uint32_t TStreamerPlayer::EqualisedThunk(void* self, void* destination, std::uint32_t bytes, TSeekData& entries)
{
    auto* me = static_cast<TStreamerPlayer*>(self);
    // The equaliser pulls its input from the stretch stage.
    return me->m_equaliser->Process(static_cast<std::uint8_t*>(destination), bytes, &StretchedThunk, me, entries);
}

std::uint32_t TStreamerPlayer::StretchedThunk(void* self, void* destination, std::uint32_t bytes, TSeekData& entries)
{
    return static_cast<TStreamerPlayer*>(self)->ReadStretched(destination, bytes, entries);
}

std::uint32_t TStreamerPlayer::AnalysedThunk(void* self, void* destination, std::uint32_t bytes, TSeekData& entries)
{
    return static_cast<TStreamerPlayer*>(self)->ReadAnalysed(destination, bytes, entries);
}

std::uint32_t TStreamerPlayer::RawThunk(void* self, void* destination, std::uint32_t bytes, TSeekData& entries)
{
    return static_cast<TStreamerPlayer*>(self)->ReadRaw(destination, bytes, entries);
}

std::uint32_t TStreamerPlayer::Read(void* destination, std::uint32_t bytes, TSeekData& entries)
{
    // Entries are rebuilt on each call, relative to this block.
    entries.SeekClear();
    auto* out = static_cast<std::uint8_t*>(destination);
    // With no fade being served, the chain runs directly.
    if (m_fadeServed >= m_fadeBytes)
        return m_effects.Process(out, bytes, m_equaliser ? &EqualisedThunk : &StretchedThunk, this, entries);
    // A jump's crossfade comes first, with the positions its new sound came from.
    const std::uint32_t n = std::min(bytes, m_fadeBytes - m_fadeServed);
    std::memcpy(out, m_fadeMix.data() + m_fadeServed, n);
    TSeekEntry entry{};
    // The entry in force at the first byte served is pinned at offset 0, and later entries are
    // shifted back by m_fadeServed. With 400 served, an entry at 1000 lands at 600 when n exceeds
    // 600.
    if (m_fadeEntries.SeekAt(static_cast<std::int32_t>(m_fadeServed), entry)) entries.SeekPut(0, entry.step, entry.position);
    for (std::size_t i = 0; i < m_fadeEntries.Count(); ++i) {
        const TSeekEntry& e = m_fadeEntries[i];
        if (e.offset > static_cast<std::int32_t>(m_fadeServed) && e.offset < static_cast<std::int32_t>(m_fadeServed + n))
            entries.SeekPut(e.offset - static_cast<std::int32_t>(m_fadeServed), e.step, e.position);
    }
    m_fadeServed += n;
    if (n == bytes) return n;
    const std::uint32_t got =
        m_effects.Process(out + n, bytes - n, m_equaliser ? &EqualisedThunk : &StretchedThunk, this, m_tailEntries);
    // The chain's entries for the rest of the block are shifted by the n fade bytes in front of
    // them.
    entries.SeekMerge(m_tailEntries, static_cast<std::int32_t>(n));
    return n + got;
}

std::uint32_t TStreamerPlayer::ReadStretched(void* destination, std::uint32_t bytes, TSeekData& entries)
{
    // Without a warper, the stretch stage is skipped.
    if (!m_warper) return ReadAnalysed(destination, bytes, entries);
    return m_warper->Process(static_cast<std::uint8_t*>(destination), bytes, &AnalysedThunk, this,
                             m_tempoAdjust.load(), entries);
}

std::uint32_t TStreamerPlayer::ReadAnalysed(void* destination, std::uint32_t bytes, TSeekData& entries)
{
    return m_analyser.Process(static_cast<std::uint8_t*>(destination), bytes, &RawThunk, this, entries);
}

std::uint32_t TStreamerPlayer::ReadDirection(void* destination, std::uint32_t bytes)
{
    if (!m_reader || bytes == 0) return 0;
    std::int64_t got = 0;
    const HRESULT hr = Direction() > 0 ? m_reader->Read(destination, bytes, &got)
                                       : m_reader->ReadBackward(destination, bytes, &got);
    // A failing read delivers nothing; the pass pads silence and the next one tries again.
    if (hr < 0) return 0;
    // The pending flag follows each successful read, and AfterFill uses it to tell a stalled
    // reader from the song's end.
    m_pending.store(hr == S_STREAMER_PENDING);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(got, 0, bytes));
}

std::uint32_t TStreamerPlayer::ServeSeam(std::uint8_t* out, std::uint32_t bytes)
{
    // Serves as much of the rest of the seam mix as fits in bytes.
    const std::uint32_t n = std::min(bytes, m_seamBytes - m_seamServed);
    std::memcpy(out, m_seamMix.data() + m_seamServed, n);
    m_seamServed += n;
    return n;
}

std::uint32_t TStreamerPlayer::ReadRaw(void* destination, std::uint32_t bytes, TSeekData& entries)
{
    entries.SeekClear();
    auto* out = static_cast<std::uint8_t*>(destination);
    const std::int32_t direction = Direction();
    // The reader's position is that of the next byte it delivers.
    std::int64_t position = StreamPosition();
    std::uint32_t done = 0;
    if (m_seamServed < m_seamBytes) {
        // The rest of a loop seam; the reader already stands after it.
        entries.SeekPut(0, direction, position - direction * std::int64_t(m_seamBytes - m_seamServed));
        done = ServeSeam(out, bytes);
        if (done == bytes) return done;
    }
    entries.SeekPut(static_cast<std::int32_t>(done), direction, position);
    bool loopRead = false;
    if (m_looping && CueExists(m_loopCue)) {
        const std::int64_t cue = CuePosition(m_loopCue);
        const std::int64_t start = direction > 0 ? std::min(m_loopEnd, cue) : std::max(m_loopEnd, cue);
        std::int64_t end = direction > 0 ? std::max(m_loopEnd, cue) : std::min(m_loopEnd, cue);
        if (Before(start, end)) {
            loopRead = true;
            std::int64_t lap = std::llabs(end - start);
            const std::uint32_t align = std::max<std::uint16_t>(Format()->nBlockAlign, 1);
            // Seams crossfade only for 16-bit stereo once the seam buffers exist.
            const bool fades = Format()->wBitsPerSample == 16 && align == 4 && !m_seamMix.empty();
            std::int64_t lapFrom = -1; // where the lap that began at the last jump starts in out
            while (done < bytes) {
                // A full lap has come from the reader since the last jump back, the reader stands
                // at the end, and no resize is pending. Then the lap already in out is copied
                // forward to fill the block.
                if (lapFrom >= 0 && std::int64_t(done) - lapFrom == lap && !Before(position, end) &&
                    m_pendingLoopEnd < 0) {
                    // A whole lap is in the block already: a short loop repeats it from there
                    // instead of asking the reader for every lap.
                    std::uint32_t n = 0;
                    while (done < bytes) {
                        n = static_cast<std::uint32_t>(std::min<std::int64_t>(lap, bytes - done));
                        std::memcpy(out + done, out + lapFrom, n);
                        entries.SeekPut(static_cast<std::int32_t>(done), direction, start);
                        done += n;
                    }
                    // The reader goes on where the last copy ended; inside the seam the rest of
                    // the seam comes from its mix.
                    std::int64_t next = start + direction * std::int64_t(n);
                    if (n < m_seamBytes) {
                        m_seamServed = n;
                        next = start + direction * std::int64_t(m_seamBytes);
                    }
                    std::int64_t now = 0;
                    m_reader->Seek(next, &now);
                    break;
                }
                if (Before(position, end)) {
                    // Never reads past the loop end: want is the smaller of the space left and the
                    // distance to end.
                    const auto want = static_cast<std::uint32_t>(
                        std::min<std::int64_t>(bytes - done, std::llabs(end - position)));
                    const std::uint32_t got = ReadDirection(out + done, want);
                    position += direction * std::int64_t(got);
                    done += got;
                    // A short read (reader pending or song end) ends this block.
                    if (got < want) break;
                } else {
                    // The seam: what follows the loop's end fades into the loop's start.
                    std::uint32_t seam = 0;
                    if (fades) {
                        // The seam is at most half a lap, in whole blocks.
                        seam = std::min<std::uint32_t>(FadeBytes(), static_cast<std::uint32_t>(lap / 2));
                        seam -= seam % align;
                    }
                    std::uint32_t tail = 0;
                    if (seam > 0) {
                        // The tail is what follows the loop end, padded with silence if the reader
                        // gives less.
                        tail = ReadDirection(m_seamTail.data(), seam);
                        std::memset(m_seamTail.data() + tail, 0, seam - tail);
                    }
                    std::int64_t now = 0;
                    // A failed seek ends the loop read; the rest of the block gets a filler entry
                    // below.
                    if (m_reader->Seek(start, &now) < 0) break;
                    position = now;
                    // A reader that cannot get back into the loop ends the loop read.
                    if (m_pendingLoopEnd >= 0) {
                        // A resized loop: the next lap ends at its new end.
                        m_loopEnd = m_pendingLoopEnd;
                        m_pendingLoopEnd = -1;
                        end = direction > 0 ? std::max(m_loopEnd, cue) : std::min(m_loopEnd, cue);
                        lap = std::llabs(end - start);
                    }
                    if (!Before(position, end)) break;
                    entries.SeekPut(static_cast<std::int32_t>(done), direction, position);
                    // A lap counts for repetition only when the reader landed exactly on start.
                    lapFrom = position == start ? std::int64_t(done) : -1;
                    if (seam > 0) {
                        const std::uint32_t head = ReadDirection(m_seamMix.data(), seam);
                        position += direction * std::int64_t(head);
                        if (head > 0) {
                            CrossfadeInto(reinterpret_cast<const std::int16_t*>(m_seamTail.data()),
                                          reinterpret_cast<std::int16_t*>(m_seamMix.data()), head / align,
                                          Format()->nChannels);
                            // The crossfaded head is served now, and anything that does not fit is
                            // left for the next call through m_seamServed.
                            m_seamBytes = head;
                            m_seamServed = 0;
                            done += ServeSeam(out + done, bytes - done);
                        }
                        // A short head means the reader gave out, so this block ends here.
                        if (head < seam) break;
                    }
                }
            }
        }
    }
    // Without a loop, the block is one plain read in the play direction.
    if (!loopRead) done += ReadDirection(out + done, bytes - done);
    // Bytes not filled get a step-0 filler entry at the reader's position.
    if (done < bytes) entries.SeekPut(static_cast<std::int32_t>(done), 0, StreamPosition());
    return done;
}

} // namespace tornel::engine
