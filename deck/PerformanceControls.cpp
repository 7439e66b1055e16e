// The deck logic's performance controls: quantize, beat loops and rolls, beat jumps and hot
// cues. Every place is worked out on the song's beat grid (BeatGrid.h) in frames and handed to
// the player in bytes; jumps go through the player's click-free jump.

#include <algorithm>
#include <cmath>
#include <mutex>

#include "deck/PlayerUIObject.h"
#include "engine/MsClock.h"

namespace tornel::deck {

using engine::psPlaying;
using engine::WAVEFORMATEX;

namespace {

// The smallest and largest loops halving and doubling reach, in beats.
constexpr double kShortestLoopBeats = 1.0 / 32;
constexpr double kLongestLoopBeats = 64;
// A new hot cue's colour, by its number.
constexpr std::array<std::uint32_t, TPlayerUIObject::kHotCues> kHotCueColours{
    0xE53935, 0xFB8C00, 0xFDD835, 0x43A047, 0x00ACC1, 0x1E88E5, 0x8E24AA, 0xD81B60};

} // namespace

TBeatGrid TPlayerUIObject::Grid() const
{
    const WAVEFORMATEX* format = m_player->Format();
    if (!format) return {};
    const engine::TBPMEngine& analyser = m_player->Analyser();
    // Taps override the analysis: then only the tapped tempo is known.
    const bool analysed = analyser.Automatic() && m_tempo && m_tempo->Found();
    // The set or tapped tempo is always passed; TBeatGrid uses it only when it gets no analysis or
    // the analysis gives no usable period.
    return TBeatGrid(analysed ? &*m_tempo : nullptr, analyser.Bpm(), format->nSamplesPerSec);
}

std::int64_t TPlayerUIObject::FramesToBytes(double frames) const
{
    const WAVEFORMATEX* format = m_player->Format();
    if (!format) return 0;
    // Rounds to a whole frame first so every byte offset is frame-aligned: 100.6 frames at an
    // nBlockAlign of 4 gives 101 x 4 = 404 bytes. No format gives 0.
    return std::llround(frames) * format->nBlockAlign;
}

double TPlayerUIObject::BytesToFrames(std::int64_t bytes) const
{
    const WAVEFORMATEX* format = m_player->Format();
    // Integer division drops a partial frame before the conversion to double; a missing format or
    // a zero block size gives 0.
    return format && format->nBlockAlign ? double(bytes / format->nBlockAlign) : 0;
}

std::int64_t TPlayerUIObject::Quantized(std::int64_t position) const
{
    if (!m_quantize) return position;
    const TBeatGrid grid = Grid();
    if (!grid.HasGrid()) return position;
    return FramesToBytes(grid.Nearest(BytesToFrames(position)));
}

double TPlayerUIObject::PositionMs()
{
    const WAVEFORMATEX* format = m_player->Format();
    if (!format || format->nAvgBytesPerSec == 0) return 0;
    return double(m_player->Position()) * 1000.0 / format->nAvgBytesPerSec;
}

// ---- Beat loops ------------------------------------------------------------------------------

void TPlayerUIObject::BeatLoop(double beats)
{
    engine::TStreamerPlayer& player = *m_player;
    if (!player.HasSong() || !(beats > 0)) return;
    // Pressing the size of the running beat loop again switches it off; a roll is excluded, so a
    // roll pad never ends the roll this way.
    if (player.Looping() && m_loopBeats > 0 && std::fabs(m_loopBeats - beats) < 1e-9 && !m_rolling) {
        player.SetLooping(false);
        m_loopBeats = 0;
        return;
    }
    const TBeatGrid grid = Grid();
    if (!grid.HasTempo()) return;
    std::lock_guard lock(player.Lock());
    const double here = BytesToFrames(player.Position());
    // With quantize and a grid the loop begins at the next beat, or here when here is on a beat,
    // so it starts in phase; otherwise it starts at the current frame.
    const double start = m_quantize && grid.HasGrid() ? grid.NextFrom(here) : here;
    // The length is rounded to whole frames: 4 beats at 22050 frames a beat is 88200 frames.
    const double length = std::round(beats * grid.BeatFrames());
    const std::int64_t from = FramesToBytes(start);
    player.LoopBetween(from, from + FramesToBytes(length), kBeatLoopCue);
    // Beats are remembered only when the player accepted the loop, so LoopBeats and the pad lamps
    // never show a loop that does not run.
    m_loopBeats = player.Looping() ? beats : 0;
}

double TPlayerUIObject::LoopBeats()
{
    if (!m_player->Looping()) return 0;
    if (m_loopBeats > 0) return m_loopBeats;
    const TBeatGrid grid = Grid();
    if (!grid.HasTempo()) return 0;
    // A loop set by hand has no beat count; its size is worked out from its length in frames over
    // the beat period.
    return BytesToFrames(m_player->LoopBytes()) / grid.BeatFrames();
}

namespace {

// The loop's new length: from its size in beats where it has one (so a beat loop halved and
// doubled back is the same loop to the frame), else half or twice its frames.
double ResizedFrames(double beats, double frames, double factor, double beatFrames)
{
    // Working from beats keeps halving and doubling exact: 1 beat at 22050 frames halves to 11025
    // and doubles back to 22050, while from frames 22051 would halve to 11026 and double to 22052.
    if (beats > 0 && beatFrames > 0) return std::round(beats * factor * beatFrames);
    return std::round(frames * factor);
}

} // namespace

void TPlayerUIObject::HalveLoop()
{
    engine::TStreamerPlayer& player = *m_player;
    if (!player.HasSong() || !player.Looping()) return;
    const double beats = LoopBeats();
    // The shortest-loop limit applies only when the loop's beats are known; a loop without a tempo
    // halves until it would be under one frame.
    if (beats > 0 && beats / 2 < kShortestLoopBeats - 1e-9) return;
    std::lock_guard lock(player.Lock());
    const double frames = ResizedFrames(m_loopBeats, BytesToFrames(player.LoopBytes()), 0.5, Grid().BeatFrames());
    if (frames < 1) return;
    // The new end is measured from the loop's start along the player's direction, so the start
    // stays put and only the end moves.
    player.ResizeLoop(player.LoopStart() + player.Direction() * FramesToBytes(frames));
    if (m_loopBeats > 0) m_loopBeats /= 2;
}

void TPlayerUIObject::DoubleLoop()
{
    engine::TStreamerPlayer& player = *m_player;
    if (!player.HasSong() || !player.Looping()) return;
    const double beats = LoopBeats();
    // A loop longer than the longest is refused; a loop with no beat count (LoopBeats 0) always
    // passes this check.
    if (beats * 2 > kLongestLoopBeats + 1e-9) return;
    std::lock_guard lock(player.Lock());
    const double frames = ResizedFrames(m_loopBeats, BytesToFrames(player.LoopBytes()), 2, Grid().BeatFrames());
    const std::int64_t end = player.LoopStart() + player.Direction() * FramesToBytes(frames);
    // A doubled loop that would end past the song is refused; a size of 0 skips the check.
    if (end > player.Size() && player.Size() > 0) return;
    player.ResizeLoop(end);
    if (m_loopBeats > 0) m_loopBeats *= 2;
}

void TPlayerUIObject::RollPress(double beats)
{
    engine::TStreamerPlayer& player = *m_player;
    if (m_rolling || !player.HasSong() || !Grid().HasTempo()) return;
    std::lock_guard lock(player.Lock());
    // Origin and start time are kept so the release can put the song where it would have been had
    // the loop not played.
    m_rollOrigin = player.Position();
    m_rollStartMs = engine::ClockMs();
    // Any running loop is ended and its beats forgotten first, so BeatLoop below starts a new loop
    // rather than taking this press as the off-press of the same size.
    m_loopBeats = 0;
    player.SetLooping(false);
    BeatLoop(beats);
    // A loop the player refused leaves m_rolling false, so the release does nothing.
    m_rolling = player.Looping();
}

void TPlayerUIObject::RollRelease()
{
    if (!m_rolling) return;
    m_rolling = false;
    m_loopBeats = 0;
    engine::TStreamerPlayer& player = *m_player;
    if (!player.HasSong()) return;
    std::lock_guard lock(player.Lock());
    // Where the song would be now: it went on at the deck's speed while the loop played.
    const double elapsed = double(engine::ClockMs() - m_rollStartMs);
    // A deck that is not playing did not move, so the song returns to the roll's origin.
    const std::int64_t moved = player.State() == psPlaying ? player.MsToBytes(true, elapsed) : 0;
    player.LeaveLoopUnrolled(m_rollOrigin + moved);
}

// ---- Beat jumps ------------------------------------------------------------------------------

void TPlayerUIObject::BeatJump(double beats)
{
    engine::TStreamerPlayer& player = *m_player;
    if (!player.HasSong()) return;
    const TBeatGrid grid = Grid();
    if (!grid.HasTempo()) return;
    std::lock_guard lock(player.Lock());
    const bool heard = player.State() == psPlaying;
    const double from = BytesToFrames(heard ? player.JumpPosition() : player.Position());
    double to = grid.Shift(from, beats);
    // Snapping to the nearest beat happens only while not playing; a playing deck keeps its phase,
    // as Shift moves the frame along the grid by the given beats.
    if (m_quantize && !heard && grid.HasGrid()) to = grid.Nearest(to);
    const std::int64_t size = player.Size();
    std::int64_t target = FramesToBytes(to);
    // The target is clamped into the song, 0 to size - 1; with a size of 0 only the lower bound
    // holds.
    target = std::max<std::int64_t>(0, size > 0 ? std::min(target, size - 1) : target);
    const std::int64_t moved = target - FramesToBytes(from);
    if (player.Looping()) {
        const std::int64_t start = player.LoopStart(), length = player.LoopBytes();
        const std::int32_t cue = m_loopBeats > 0 || m_rolling ? kBeatLoopCue : 0;
        // A running loop moves with the jump by the same byte distance, so the deck lands inside
        // it; it keeps the beat-loop cue when it is a beat loop or a roll.
        player.LoopBetween(start + moved, start + moved + player.Direction() * length, cue);
    }
    player.SetPosition(target);
}

// ---- Hot cues --------------------------------------------------------------------------------

const THotCue& TPlayerUIObject::HotCue(std::int32_t n) const
{
    static const THotCue kNone{};
    // Numbers outside 1..kHotCues answer a static empty cue, so callers can read any number.
    return n >= 1 && n <= kHotCues ? m_hotCues[static_cast<std::size_t>(n - 1)] : kNone;
}

double TPlayerUIObject::HotCueMs(std::int32_t n) const
{
    const WAVEFORMATEX* format = m_player->Format();
    const THotCue& cue = HotCue(n);
    if (!cue.set || !format || format->nSamplesPerSec == 0) return -1;
    return double(cue.frame) * 1000.0 / format->nSamplesPerSec;
}

void TPlayerUIObject::PressHotCue(std::int32_t n)
{
    engine::TStreamerPlayer& player = *m_player;
    if (n < 1 || n > kHotCues || !player.HasSong()) return;
    THotCue& cue = m_hotCues[static_cast<std::size_t>(n - 1)];
    std::lock_guard lock(player.Lock());
    if (!cue.set) {
        cue.set = true;
        const std::int64_t position = Quantized(player.Position());
        // The cue is kept in frames, at the nearest beat when quantize is on and there is a grid.
        cue.frame = static_cast<std::int64_t>(BytesToFrames(position));
        if (cue.colour == 0) cue.colour = kHotCueColours[static_cast<std::size_t>(n - 1)];
        player.CueSetAt(kHotCueCue + n - 1, position);
        KeepHotCues();
        return;
    }
    const std::int64_t at = FramesToBytes(double(cue.frame));
    std::int64_t target = at;
    if (player.State() == psPlaying && m_quantize) {
        // The beat goes on: the jump lands as far from the cue as the deck is from its beat.
        const TBeatGrid grid = Grid();
        if (grid.HasGrid()) {
            const double from = BytesToFrames(player.JumpPosition());
            // The deck 300 frames past its nearest beat lands 300 frames past the cue; a deck
            // before its beat gives a negative offset, and the target is clamped at 0.
            target = std::max<std::int64_t>(0, at + FramesToBytes(from - grid.Nearest(from)));
        }
    }
    // A hot cue jump leaves a normal loop but not a running roll, which the roll's release ends.
    if (player.Looping() && !m_rolling) player.SetLooping(false);
    player.SetPosition(target);
}

void TPlayerUIObject::ClearHotCue(std::int32_t n)
{
    if (n < 1 || n > kHotCues) return;
    THotCue& cue = m_hotCues[static_cast<std::size_t>(n - 1)];
    if (!cue.set) return;
    cue = THotCue{};
    if (m_player->HasSong()) m_player->CueClear(kHotCueCue + n - 1);
    KeepHotCues();
}

void TPlayerUIObject::SetHotCueLabel(std::int32_t n, const std::string& label)
{
    if (n < 1 || n > kHotCues || !m_hotCues[static_cast<std::size_t>(n - 1)].set) return;
    m_hotCues[static_cast<std::size_t>(n - 1)].label = label;
    KeepHotCues();
}

void TPlayerUIObject::SetHotCueColour(std::int32_t n, std::uint32_t colour)
{
    if (n < 1 || n > kHotCues || !m_hotCues[static_cast<std::size_t>(n - 1)].set) return;
    // Only the low 24 bits are kept, so the colour always fits the 0xFFFFFF range the skin binding
    // clamps to.
    m_hotCues[static_cast<std::size_t>(n - 1)].colour = colour & 0xFFFFFF;
    KeepHotCues();
}

void TPlayerUIObject::SetHotCueStore(THotCueLookup lookup, THotCueKeep keep)
{
    m_hotCueLookup = std::move(lookup);
    m_hotCueKeep = std::move(keep);
}

void TPlayerUIObject::LoadHotCues()
{
    m_hotCues = {};
    // Cues are emptied first, so a missing store, song or file name leaves none from the previous
    // song.
    if (!m_hotCueLookup || m_songFile.empty() || !m_player->HasSong()) return;
    try {
        m_hotCues = m_hotCueLookup(m_songFile);
    } catch (const std::exception&) {
        // A store that cannot answer: the song plays without its cues.
        m_hotCues = {};
        return;
    }
    const std::int64_t size = m_player->Size();
    for (std::size_t i = 0; i < m_hotCues.size(); ++i) {
        THotCue& cue = m_hotCues[i];
        const std::int64_t at = FramesToBytes(double(cue.frame));
        // A cue beyond the song (the file was replaced) is dropped.
        if (cue.set && (cue.frame < 0 || (size > 0 && at >= size))) cue = THotCue{};
        if (cue.set) m_player->CueSetAt(kHotCueCue + static_cast<std::int32_t>(i), at);
    }
}

void TPlayerUIObject::KeepHotCues()
{
    // Without a store or a file name the cues live only in this object.
    if (!m_hotCueKeep || m_songFile.empty()) return;
    try {
        m_hotCueKeep(m_songFile, m_hotCues);
    } catch (const std::exception&) {
        // Kept for this session; the store reports its own trouble.
    }
}

} // namespace tornel::deck
