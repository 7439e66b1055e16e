#include "deck/PlayersUIObject.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "settings/Settings.h"

namespace tornel::deck {

TPlayersUIObject::TPlayersUIObject(TPlayerUIObject& deck1, TPlayerUIObject& deck2)
    : m_deck1(deck1), m_deck2(deck2), m_ekgEnabled(settings::EkgEnabled()), m_ekgAsRead(m_ekgEnabled)
{
    ApplyEKG();
}

TPlayersUIObject::~TPlayersUIObject()
{
    // Only a switch this program changed is written: another program running beside this one
    // may have changed it meanwhile.
    if (m_ekgEnabled == m_ekgAsRead) return;
    try {
        settings::SetEkgEnabled(m_ekgEnabled);
    } catch (...) {
        // The switch is not worth failing shutdown for.
    }
}

void TPlayersUIObject::SetCrossfader(double& position)
{
    if (!std::isfinite(position)) position = m_crossfader;
    position = std::clamp(position, -100.0, 100.0);
    m_crossfader = position;
    m_deck1.SetCrossfaderGain(Level1(position));
    m_deck2.SetCrossfaderGain(Level2(position));
}

double TPlayersUIObject::GetBeatThreshold()
{
    if (!m_deck1.Player().HasSong()) return 50;
    return m_deck1.Player().Analyser().BeatThreshold();
}

void TPlayersUIObject::SetBeatThreshold(double& value)
{
    if (!std::isfinite(value)) return;
    value = std::round(std::clamp(value, kMinBeatThreshold, 100.0));
    const auto percent = static_cast<std::int32_t>(value);
    // Only a deck with a song has a beat engine worth setting; the other takes its own default
    // when a song is loaded.
    for (TPlayerUIObject* deck : {&m_deck1, &m_deck2})
        if (deck->Player().HasSong()) deck->Player().Analyser().SetBeatThreshold(percent);
}

namespace {

bool Running(TPlayerUIObject& deck) { return deck.Player().State() == engine::psPlaying; }

// Bytes of the deck's song per millisecond heard at its present rate (0 when it stands still).
double BytesPerHeardMs(TPlayerUIObject& deck)
{
    engine::TStreamerPlayer& player = deck.Player();
    const engine::WAVEFORMATEX* format = player.Format();
    if (!format) return 0;
    return format->nAvgBytesPerSec / 1000.0 * std::fabs(player.Speed()) * (1.0 + player.TempoAdjust());
}

// Milliseconds heard from the play position to the first beat after it (ahead) or since the
// last before it (behind, negative), within the window; none when the deck is not running or
// has no beat there. In heard time, not song bytes: two decks at different rates meet in time.
std::optional<double> BeatOffsetMs(TPlayerUIObject& deck, bool ahead)
{
    if (!Running(deck)) return std::nullopt;
    engine::TStreamerPlayer& player = deck.Player();
    const double perMs = BytesPerHeardMs(deck);
    if (perMs <= 0) return std::nullopt;
    const std::int64_t position = player.Position();
    const std::int64_t window = player.MsToBytes(false, TPlayersUIObject::kPhaseWindowMs);
    const auto beats = ahead ? player.Analyser().BeatsBetween(position, position + window)
                             : player.Analyser().BeatsBetween(position - window, position);
    if (beats.empty()) return std::nullopt;
    const std::int64_t beat = ahead ? *std::min_element(beats.begin(), beats.end())
                                    : *std::max_element(beats.begin(), beats.end());
    return double(beat - position) / perMs;
}

// How far A's beat is behind B's, in heard milliseconds (A's next beat minus B's, or the last
// beats' when there is no next one in the window); none unless both run and have beats there.
std::optional<double> PhaseErrorMs(TPlayerUIObject& a, TPlayerUIObject& b)
{
    const auto nextA = BeatOffsetMs(a, true), nextB = BeatOffsetMs(b, true);
    if (nextA && nextB) return *nextA - *nextB;
    const auto lastA = BeatOffsetMs(a, false), lastB = BeatOffsetMs(b, false);
    if (lastA && lastB) return *lastA - *lastB;
    return std::nullopt;
}

// Moves the deck's sound by ms heard (later in the song for positive ms). The jump is heard only
// once the sound the device has already taken has played, so it goes that much further.
void MoveHeard(TPlayerUIObject& deck, double ms)
{
    engine::TStreamerPlayer& player = deck.Player();
    const double lead = player.JumpLeadMs();
    player.SetPosition(player.Position() + std::llround((ms + lead) * BytesPerHeardMs(deck)));
}

} // namespace

double SyncPitchPercent(double baseBpm, double targetBpm)
{
    // Half and double time are the same beat to a dancer: a 160 BPM song meets an 82 BPM one at
    // 164 with a small change rather than at 82 with half its speed gone.
    double best = targetBpm * 100.0 / baseBpm - 100.0;
    for (const double multiple : {0.5, 2.0}) {
        const double p = targetBpm * multiple * 100.0 / baseBpm - 100.0;
        if (std::fabs(p) < std::fabs(best)) best = p;
    }
    return best;
}

void TPlayersUIObject::Sync(TPlayerUIObject& a, TPlayerUIObject& b)
{
    const double bpmA = a.BpmDisplay(), bpmB = b.BpmDisplay();
    if (bpmA <= 0 || bpmB <= 0) return;
    // Tempos already equal: only the phase is aligned (pressing sync again lines the beats up).
    if (bpmA != bpmB) {
        const double baseA = a.Player().Analyser().Bpm();
        if (baseA <= 0) return;
        const double p = std::clamp(SyncPitchPercent(baseA, bpmB), -50.0, 50.0);
        for (int steps = 0; steps < 3 && std::fabs(p) > TPlayerUIObject::kPitchRanges[a.PitchRange()]; ++steps)
            a.CyclePitchRange();
        a.SetPitchSlider(static_cast<float>(p / TPlayerUIObject::kPitchRanges[a.PitchRange()]));
    }

    // The phase: A moves by the difference of the two offsets, in A's song at A's new rate.
    m_settling = nullptr;
    const auto error = PhaseErrorMs(a, b);
    if (!error) return;
    MoveHeard(a, *error);
    m_settling = &a;
    m_settleTo = &b;
    m_settleTicks = kSettleTicks;
}

std::int32_t TPlayersUIObject::Leader() const
{
    if (!m_lock[0].on && !m_lock[1].on) return 0;
    if (m_chosenLeader != 0) return m_chosenLeader;
    if (m_lock[0].on != m_lock[1].on) return m_lock[0].on ? 2 : 1;
    // Both locked: the deck playing longest leads; deck 1 when neither plays.
    if (m_playingSince[1] != 0 && (m_playingSince[0] == 0 || m_playingSince[1] < m_playingSince[0])) return 2;
    return 1;
}

void TPlayersUIObject::SetSyncLock(std::int32_t n, bool on)
{
    if (n != 1 && n != 2) return;
    TLock& lock = m_lock[static_cast<std::size_t>(n - 1)];
    TPlayerUIObject& deck = DeckOf(n);
    if (lock.on == on) return;
    lock = TLock{};
    lock.on = on;
    if (!on) {
        // The tempo stays where the lock held it; only the phase nudge goes.
        deck.SetSyncPitch(deck.PitchSlider(), 0);
        return;
    }
    const std::int32_t leader = Leader();
    if (leader == n || leader == 0) return;
    TPlayerUIObject& to = DeckOf(leader);
    // The multiple sync would take, kept while locked so the deck never flips between them.
    const double base = deck.Player().Analyser().Bpm(), target = to.BpmDisplay();
    if (base > 0 && target > 0) {
        const double wanted = base * (1 + SyncPitchPercent(base, target) / 100) / target;
        lock.multiple = wanted < 0.75 ? 0.5 : wanted > 1.5 ? 2.0 : 1.0;
    }
    Sync(deck, to);
}

void TPlayersUIObject::Follow(TPlayerUIObject& follower, TLock& lock, TPlayerUIObject& leader)
{
    if (!follower.Player().HasSong()) return;
    const double base = follower.Player().Analyser().Bpm();
    const double target = leader.BpmDisplay() * lock.multiple;
    if (base <= 0 || target <= 0) return;
    const double percent = std::clamp((target / base - 1) * 100, -50.0, 50.0);
    for (int steps = 0; steps < 3 && std::fabs(percent) > TPlayerUIObject::kPitchRanges[follower.PitchRange()]; ++steps)
        follower.CyclePitchRange();
    const float range = TPlayerUIObject::kPitchRanges[follower.PitchRange()];

    // The phase, in heard milliseconds, taken to within half the shorter beat (a deck at double
    // time has two beats to the leader's one).
    double nudge = 0;
    const auto error = PhaseErrorMs(follower, leader);
    if (error) {
        const double beatMs = 60000.0 / std::max(target, leader.BpmDisplay());
        const double folded = std::remainder(*error, beatMs);
        constexpr double kSmoothing = 0.1;
        lock.phaseErrorMs = lock.phaseKnown ? lock.phaseErrorMs + kSmoothing * (folded - lock.phaseErrorMs) : folded;
        lock.phaseKnown = true;
        // A deck behind (its beat later) plays a little faster: 1 ms beyond the dead band, 0.05 %
        // faster. Under key lock the positions swing by a few milliseconds between attacks, so
        // the dead band is wider there; with the tempo held equal the phase hardly moves anyway.
        constexpr double kNudgePerMs = 0.0005;
        const bool swinging = follower.Player().TempoAdjust() != 0 || leader.Player().TempoAdjust() != 0;
        const double deadBandMs = swinging ? 3.0 : 0.5;
        const double beyond = std::copysign(std::max(0.0, std::fabs(lock.phaseErrorMs) - deadBandMs), lock.phaseErrorMs);
        nudge = std::clamp(beyond * kNudgePerMs, -kMaxNudge, kMaxNudge);
    } else {
        lock.phaseKnown = false;
    }
    follower.SetSyncPitch(static_cast<float>(percent / range), static_cast<float>(nudge));
}

void TPlayersUIObject::Tick()
{
    ++m_ticks;
    for (std::int32_t n = 1; n <= 2; ++n) {
        std::uint64_t& since = m_playingSince[static_cast<std::size_t>(n - 1)];
        if (!Running(DeckOf(n))) since = 0;
        else if (since == 0) since = m_ticks;
    }
    if (const std::int32_t leader = Leader())
        for (std::int32_t n = 1; n <= 2; ++n)
            if (n != leader && m_lock[static_cast<std::size_t>(n - 1)].on)
                Follow(DeckOf(n), m_lock[static_cast<std::size_t>(n - 1)], DeckOf(leader));
    if (!m_settling || --m_settleTicks > 0) return;
    TPlayerUIObject& a = *m_settling;
    TPlayerUIObject& b = *m_settleTo;
    m_settling = nullptr;
    // Under key lock the position a deck reports is right at its attacks but swings by half a
    // segment's drift between them, so one reading cannot tell what is left; the jump, which
    // already counted the device's sound, stays as it is.
    if (a.Player().TempoAdjust() != 0 || b.Player().TempoAdjust() != 0) return;
    const auto error = PhaseErrorMs(a, b);
    // Only the jump's own lateness is corrected: a large error means the DJ moved a deck since.
    if (!error || std::fabs(*error) < 0.5 || std::fabs(*error) > kSettleLimitMs) return;
    MoveHeard(a, *error);
}

void TPlayersUIObject::GetEKGData(foundation::TEKGArray& left, foundation::TEKGArray& right)
{
    m_deck1.Player().Analyser().Envelope(left);
    m_deck2.Player().Analyser().Envelope(right);
}

void TPlayersUIObject::SetEKGWidth(std::int32_t pixels)
{
    m_deck1.Player().Analyser().SetEnvelopeLength(pixels);
    m_deck2.Player().Analyser().SetEnvelopeLength(pixels);
}

bool TPlayersUIObject::ToggleEKG()
{
    m_ekgEnabled = !m_ekgEnabled;
    ApplyEKG();
    return m_ekgEnabled;
}

void TPlayersUIObject::ApplyEKG()
{
    m_deck1.Player().Analyser().SetEnvelopeEnabled(m_ekgEnabled);
    m_deck2.Player().Analyser().SetEnvelopeEnabled(m_ekgEnabled);
}

} // namespace tornel::deck
