#pragma once
// The deck's player: one song streamer played on the channels of one channel set.
//
// Design note. The song is read through the reverse reader (forwards or backwards, with cue
// ranges kept loaded) and handed up a read chain that runs inside the fill pass, on the timer
// thread, under the player's lock: reading with loops applied, then the tempo analysis (which
// only looks), then the time stretch (key lock), then the deck's effects. Every stage answers
// seek entries with its bytes, so the streaming buffer always knows which song position is
// being heard. Pitch is the buffers' playback frequency; reverse play reads backwards.
//
// A jump while the deck is heard (a seek, a cue, a search step, a loop's first pass) rewrites the
// ring from the first byte no device has read yet: the old sound goes on there for a few
// milliseconds, fading out while the new one fades in (JumpFade.h), so a jump never waits for the
// ring to drain, never clicks and never sounds twice. Loop seams get the same fade inside the
// read. A change of direction (reverse, a scratch turning) rewrites the ring from the same point
// without a fade, so the samples run back exactly the way they came. Pausing fades the playing
// buffer out on the output while a fresh one waits at the position heard. Without sound (paused,
// stopped, a still deck) a seek takes a fresh buffer filled from the new position. A speed of 0 keeps
// the buffer stopped (a still record is silent); the first non-zero speed refills from where the
// deck stands. The reader answering "not there yet" (a copy or download that lags) pads silence
// and is retried on the next pass; it never counts as the song's end.
//
// Positions are byte positions of the song's format. Every public operation takes the lock;
// the user-interface thread calls them, the timer thread runs the fill.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/DMOEngine.h"
#include "engine/BPMEngine.h"
#include "engine/BaseStreamerPlayer.h"
#include "engine/StreamerWarper.h"
#include "streams/StreamerInterfaces.h"

namespace tornel::engine {

class TStreamerPlayer : public TBaseStreamerPlayer
{
public:
    using TEndReachedEvent = std::function<void(TStreamerPlayer& player)>;

    // Stuck passes (about 220 ms) after which a standing position is the song's end.
    static constexpr std::int32_t kStuckLimit = 10;
    static constexpr std::uint32_t kScrubSeekMs = 100;
    static constexpr std::uint32_t kRetireMs = 50;

    explicit TStreamerPlayer(std::int32_t kind);
    ~TStreamerPlayer() override;

    // Loads a song streamer (none unloads); raises and leaves no song when it cannot.
    void Load(streams::IInStreamer* streamer);
    bool HasSong() const { return m_reader != nullptr; }
    // The streamer the reader wraps (none without a song).
    com::TComPtr<streams::IInStreamer> GetSource();
    void SetMemCache(std::int32_t bytes);
    void SetDiskCache(std::int32_t bytes);
    std::int32_t MemCache() const { return m_memCache; }
    std::int32_t DiskCache() const { return m_diskCache; }

    // The position being heard (the scrub target while scrubbing).
    std::int64_t Position();
    void SetPosition(std::int64_t position);
    // Milliseconds heard before a jump made now is heard: a jump while the deck is heard
    // rewrites the ring only beyond what the device has taken (0 when a jump takes a fresh
    // buffer).
    double JumpLeadMs();
    // The song position a jump made now replaces: where the ring is rewritten while the deck is
    // heard, the position otherwise. A jump by a whole number of beats from it keeps the beat.
    std::int64_t JumpPosition();
    // The song's length in bytes; 0 when unknown.
    std::int64_t Size();
    void Seek(std::int64_t position);
    virtual std::int64_t StreamPosition();
    virtual std::int64_t SeekStream(std::int64_t position);

    float Speed() const { return m_speed.load(); }
    float TempoAdjust() const { return m_tempoAdjust.load(); }
    void SetSpeed(float speed);
    void SetTempoAdjust(float adjust);
    std::int32_t Direction() const { return Speed() >= 0 ? 1 : -1; }

    void CueSet(std::int32_t n);
    void CueSetAt(std::int32_t n, std::int64_t position);
    bool CueExists(std::int32_t n);
    void CueClear(std::int32_t n);
    std::int64_t CuePosition(std::int32_t n);
    void CueJump(std::int32_t n);
    void LoopTo(std::int64_t end, std::int32_t n);
    void LoopFromCue(std::int32_t n);
    void SetLooping(bool on);
    bool Looping() const { return m_looping; }
    std::int64_t LoopEnd() const { return m_loopEnd; }
    bool CanReloop();
    void ClearLoopAndCues();
    // A loop from start to end (bytes, start before end in the play direction) on cue n: the
    // deck plays on to start (a loop that begins on a coming beat) and laps from there. A loop
    // set while what the read chain holds already runs past its end is read again from the
    // point a jump would be heard, so its first lap is as exact as the next.
    void LoopBetween(std::int64_t start, std::int64_t end, std::int32_t n);
    // The loop's start (its cue) and length in bytes; 0 without a loop.
    std::int64_t LoopStart();
    std::int64_t LoopBytes();
    // A new end for the active loop: the lap being heard ends where it would have, the next one
    // ends at end. A loop not entered yet takes it at once.
    void ResizeLoop(std::int64_t end);
    // Leaves the loop for where the song would have been had it never looped. unrolled is that
    // place at the position heard now, known to a fraction of the lap; the whole laps are
    // counted from it and the place within the lap taken exactly from what is heard.
    void LeaveLoopUnrolled(std::int64_t unrolled);

    std::int64_t MsToBytes(bool scaled, double ms) const;
    std::int64_t BytesToMs(bool scaled, std::int64_t bytes) const;
    void ReleaseUnprotected();

    void SetEndReached(TEndReachedEvent event) { m_endReached = std::move(event); }
    // Timer thread, under the lock: an output device of the set went away while playing. The
    // player has paused where the sound stopped (so the frozen position is never taken for the
    // song's end); Play opens the device again when it is back.
    void SetDeviceLost(TEndReachedEvent event) { m_deviceLost = std::move(event); }
    void SetEndWatch(bool on);

    effects::TDMOEngine& Effects() { return m_effects; }
    // A stage between the time stretch and the effects (the deck's equaliser), borrowed: it
    // outlives the player's use of it. None takes it out.
    void SetEqualiser(TInPlaceProcessor* stage);
    TBPMEngine& Analyser() { return m_analyser; }

    // The read chain (timer thread, under the lock).
    std::uint32_t Read(void* destination, std::uint32_t bytes, TSeekData& entries) override;
    virtual std::uint32_t ReadStretched(void* destination, std::uint32_t bytes, TSeekData& entries);
    virtual std::uint32_t ReadAnalysed(void* destination, std::uint32_t bytes, TSeekData& entries);
    virtual std::uint32_t ReadRaw(void* destination, std::uint32_t bytes, TSeekData& entries);

    void AfterFill() override;

    void SetActive(bool on) override;

protected:
    void EnterPlaying() override;
    void EnterPaused() override;
    void EnterScrubbing() override;
    void StoppedEntered() override;
    bool CanSound() const override { return Speed() != 0; }
    void Rebuild() override;

private:
    enum class TJump
    {
        Fade, // the old sound fades into the new
        Turn  // the direction changed: no fade, the ring runs back from where it is
    };
    void RequireSong() const;
    // A seek with a fresh buffer (the old one retired).
    void SeekFresh(std::int64_t position);
    // Whether a jump now is heard and can be made inside the ring.
    bool CanJumpInRing() const;
    void JumpInRing(std::int64_t position, TJump kind);
    // Song bytes of a jump's fade at the current speed.
    std::uint32_t FadeBytes() const;
    // Pausing while heard: the buffer fades out on the output; a fresh one waits at the position.
    void FadeAway();
    // Loop seams: the crossfaded start of the lap, served from m_seamMix.
    std::uint32_t ServeSeam(std::uint8_t* out, std::uint32_t bytes);
    void Unload();
    void Reload();
    void ApplyLoop();
    // The loop's bounds in the play direction; false without a loop to read.
    bool LoopBounds(std::int64_t& start, std::int64_t& end);
    // Reads the ring again from the point a jump would be heard (the read chain's look-ahead
    // held sound a loop change has to replace).
    void RereadFromRewritePoint();
    std::uint32_t RingBytes() const;
    // Reads in the play direction; notes a pending answer.
    std::uint32_t ReadDirection(void* destination, std::uint32_t bytes);
    // a before b in the play direction.
    bool Before(std::int64_t a, std::int64_t b) const { return Direction() > 0 ? a < b : a > b; }
    std::int64_t Align(std::int64_t position) const;
    void ApplyRate();

    static std::uint32_t EqualisedThunk(void* self, void* destination, std::uint32_t bytes, TSeekData& entries);
    static std::uint32_t StretchedThunk(void* self, void* destination, std::uint32_t bytes, TSeekData& entries);
    static std::uint32_t AnalysedThunk(void* self, void* destination, std::uint32_t bytes, TSeekData& entries);
    static std::uint32_t RawThunk(void* self, void* destination, std::uint32_t bytes, TSeekData& entries);

    std::vector<streams::TCueHandle> m_cues;
    std::int64_t m_loopEnd = 0;
    // The end the next lap takes (-1: none pending).
    std::int64_t m_pendingLoopEnd = -1;
    std::int32_t m_loopCue = 0;
    bool m_looping = false;
    bool m_endWatch = false;
    std::int64_t m_lastAudible = -1;
    std::int64_t m_lastDevicePoint = -1;
    std::int32_t m_stuckCount = 0;
    // The last read found the source still on its way (not the song's end): the standing
    // position is a wait, until a read delivers or meets the end. Set by reads on the fill pass
    // and on jumps from the command thread.
    std::atomic<bool> m_pending{false};
    std::int64_t m_scrubTarget = 0;
    std::uint32_t m_lastScrubSeek = 0;
    TEndReachedEvent m_endReached;
    TEndReachedEvent m_deviceLost;
    com::TComPtr<streams::IReverseStreamer> m_reader;
    com::TComPtr<streams::ICuePoints> m_cuePoints;
    std::int32_t m_memCache = 2097152;
    std::int32_t m_diskCache = 0;
    std::unique_ptr<TStreamerWarper> m_warper;
    effects::TDMOEngine m_effects;
    TInPlaceProcessor* m_equaliser = nullptr;
    TBPMEngine m_analyser;
    std::atomic<float> m_speed{1.0f};
    std::atomic<float> m_tempoAdjust{0.0f};

    // A jump's fade: the old sound, then the crossfade served first by the next reads.
    std::vector<std::uint8_t> m_fadeOld;
    std::vector<std::uint8_t> m_fadeMix;
    std::uint32_t m_fadeBytes = 0;
    std::uint32_t m_fadeServed = 0;
    TSeekData m_fadeEntries;
    TSeekData m_spareEntries;
    TSeekData m_tailEntries;
    // A loop seam's fade: what follows the loop's end, and the lap's crossfaded start.
    std::vector<std::uint8_t> m_seamTail;
    std::vector<std::uint8_t> m_seamMix;
    std::uint32_t m_seamBytes = 0;
    std::uint32_t m_seamServed = 0;
};

} // namespace tornel::engine
