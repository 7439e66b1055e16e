#pragma once
// The logic behind both decks at once: crossfader levels, tempo synchronisation of one deck to
// the other, the beat threshold and the EKG (beat-energy) display of both decks.

#include <array>
#include <cmath>
#include <cstdint>

#include "deck/PlayerUIObject.h"
#include "foundation/BindingInterfaces.h"

namespace tornel::deck {

// The pitch in percent that brings a song of baseBpm to targetBpm, half or double time
// included: of the three, the smallest change.
double SyncPitchPercent(double baseBpm, double targetBpm);

class TPlayersUIObject
{
public:
    static constexpr std::int32_t kPhaseWindowMs = 2000;
    static constexpr double kSettleLimitMs = 60;
    static constexpr double kMinBeatThreshold = 5;

    // The decks are not owned. The EKG switch is read from the settings and given to both.
    TPlayersUIObject(TPlayerUIObject& deck1, TPlayerUIObject& deck2);
    // Writes the EKG switch back to the settings.
    ~TPlayersUIObject();
    TPlayersUIObject(const TPlayersUIObject&) = delete;
    TPlayersUIObject& operator=(const TPlayersUIObject&) = delete;

    double GetCrossfader() const { return m_crossfader; }
    // Stores the position (clamped to -100..100) and sets both decks' crossfade levels.
    void SetCrossfader(double& position);

    double GetBeatThreshold();
    // At least 5, rounded, to the beat engine of each deck that has a song.
    void SetBeatThreshold(double& value);

    void SyncDeck1() { Sync(m_deck1, m_deck2); }
    void SyncDeck2() { Sync(m_deck2, m_deck1); }

    // Sync lock: a locked deck (n = 1, 2) follows the leader's tempo on every tick, at the tempo
    // multiple (half, same, double) it was locked at, and keeps its beats on the leader's with
    // nudges of at most kMaxNudge, never a jump (only locking lines the beats up at once, as
    // sync does). Unlocking keeps the tempo it had.
    static constexpr double kMaxNudge = 0.002;
    void SetSyncLock(std::int32_t n, bool on);
    bool SyncLock(std::int32_t n) const { return n == 1 ? m_lock[0].on : n == 2 && m_lock[1].on; }
    // The leader the DJ chose (1, 2), or 0: the deck that has been playing longest (the other
    // deck while only one is locked).
    void SetSyncLeader(std::int32_t n) { m_chosenLeader = n == 1 || n == 2 ? n : 0; }
    std::int32_t ChosenLeader() const { return m_chosenLeader; }
    // The deck the locked decks follow now (1, 2; 0 when no deck is locked).
    std::int32_t Leader() const;
    // The display tick: a sync's phase is checked once more a moment after its jump (below).
    void Tick();

    void GetEKGData(foundation::TEKGArray& left, foundation::TEKGArray& right);
    void SetEKGWidth(std::int32_t pixels);
    bool ToggleEKG();
    bool IsEKGEnabled() const { return m_ekgEnabled; }

    TPlayerUIObject& Deck1() { return m_deck1; }
    TPlayerUIObject& Deck2() { return m_deck2; }

    // The crossfade levels (0..100) of deck 1 and deck 2 for position x.
    static std::int32_t Level1(double x) { return x >= 0 ? static_cast<std::int32_t>(std::lround(100 - x)) : 100; }
    static std::int32_t Level2(double x) { return x < 0 ? static_cast<std::int32_t>(std::lround(100 + x)) : 100; }

private:
    // Matches deck a's tempo and phase to deck b's; b is never changed.
    void Sync(TPlayerUIObject& a, TPlayerUIObject& b);
    // A jump is heard only after the sound the device has already taken, so the jump goes that
    // much further in the song. A few ticks after it the two decks' beats are compared again and
    // what is left (a device that took more meanwhile) is made up for.
    static constexpr std::int32_t kSettleTicks = 4;
    TPlayerUIObject* m_settling = nullptr;
    TPlayerUIObject* m_settleTo = nullptr;
    std::int32_t m_settleTicks = 0;
    void ApplyEKG();
    struct TLock
    {
        bool on = false;
        double multiple = 1;      // of the leader's tempo
        double phaseErrorMs = 0;  // smoothed: key lock's positions swing between attacks
        bool phaseKnown = false;
    };
    void Follow(TPlayerUIObject& follower, TLock& lock, TPlayerUIObject& leader);
    TPlayerUIObject& DeckOf(std::int32_t n) { return n == 1 ? m_deck1 : m_deck2; }
    std::array<TLock, 2> m_lock;
    std::int32_t m_chosenLeader = 0;
    // The tick each deck started playing on (0 while it does not play).
    std::array<std::uint64_t, 2> m_playingSince{};
    std::uint64_t m_ticks = 0;

    TPlayerUIObject& m_deck1;
    TPlayerUIObject& m_deck2;
    double m_crossfader = 0;
    bool m_ekgEnabled = true;
    bool m_ekgAsRead = true; // as the settings held it at start
};

} // namespace tornel::deck
