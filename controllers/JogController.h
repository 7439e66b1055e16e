#pragma once
// Turns a controller's jog steps into the speeds a deck wants: a scratch or nudge speed in jog
// mode, a search speed otherwise. One per deck, ticked with the display tick. And the stick that
// browses the media library. User-interface thread only.

#include <cstdint>
#include <functional>

#include "deck/SoftenFilter.h"

namespace tornel::deck {
class TPlayerUIObject;
}

namespace tornel::controllers {

// What a jog controller needs of a deck.
class IJogTarget
{
public:
    virtual bool JogMode() const = 0;
    virtual void SetJogSpeed(float value) = 0;
    virtual void SetSearchSpeed(double value) = 0;

protected:
    ~IJogTarget() = default;
};

// The deck logic as a jog target.
class TDeckJogTarget final : public IJogTarget
{
public:
    explicit TDeckJogTarget(deck::TPlayerUIObject& deck) : m_deck(deck) {}
    bool JogMode() const override;
    void SetJogSpeed(float value) override;
    void SetSearchSpeed(double value) override;

private:
    deck::TPlayerUIObject& m_deck;
};

class TJogController
{
public:
    static constexpr double kStepsPerUnit = 46;
    static constexpr std::uint32_t kMeasureMs = 10;
    static constexpr double kMaxSearch = 0.25;
    static constexpr double kJogScale = 10;
    static constexpr double kJogDivisor = 40;
    static constexpr std::int32_t kFilterLength = 5;

    // clock: milliseconds (none: the program's clock).
    explicit TJogController(IJogTarget& target, std::function<std::uint32_t()> clock = {});

    // Every display tick (and from Jog).
    void Measure();
    // The wheel turned by steps (the rounded circular difference of its axis).
    void Turn(std::int32_t steps);

    double JogSpeed() const { return m_jogSpeed; }
    double WheelPosition() const { return m_wheel; }
    // How far one report of b units moves the wheel: beyond half a unit a report is compressed,
    // always in the direction the wheel turned and growing with the turn.
    static double Shape(double b);

private:
    void Jog(double position);
    std::uint32_t Now() const;

    IJogTarget& m_target;
    std::function<std::uint32_t()> m_clock;
    TSoftenFilter m_filter{kFilterLength};
    std::uint32_t m_lastTime = 0;
    double m_accumulator = 0;
    double m_jogSpeed = 0;
    double m_wheel = 0;
    double m_lastWheel = 0;
};

// The stick: axis values as the controller reports them (0..255, 128 at rest).
class TStick
{
public:
    static constexpr std::int32_t kCentre = 128;
    static constexpr std::int32_t kTickMs = 50;
    enum TFlags : std::uint32_t
    {
        kAxis1Beyond = 1,
        kAxis1Forward = 2,
        kAxis0Beyond = 4,
        kAxis0Forward = 8
    };

    // interval: ms between steps while held; sensibility: percent (the threshold is 100 - it).
    TStick(std::int32_t intervalMs, std::int32_t sensibility) : m_interval(intervalMs), m_sensibility(sensibility) {}

    void Axis(std::int32_t axis, std::int32_t value);
    // One 50 ms tick: +1 (next), -1 (previous) or 0.
    std::int32_t Tick();
    std::uint32_t Flags() const { return m_flags; }

private:
    std::int32_t m_interval;
    std::int32_t m_sensibility;
    std::uint32_t m_flags = 0;
    std::int32_t m_timer = 0;
};

} // namespace tornel::controllers
