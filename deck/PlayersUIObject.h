#pragma once
// The logic behind both decks at once: crossfader levels, tempo synchronisation of one deck to
// the other, the beat threshold and the EKG (beat-energy) display of both decks.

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

    TPlayerUIObject& m_deck1;
    TPlayerUIObject& m_deck2;
    double m_crossfader = 0;
    bool m_ekgEnabled = true;
    bool m_ekgAsRead = true; // as the settings held it at start
};

} // namespace tornel::deck
