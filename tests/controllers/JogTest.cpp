// The jog wheel's speed measurement and the stick, against a recording deck and a hand clock.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "controllers/JogController.h"

namespace tornel::test {
namespace {

using controllers::TJogController;
using controllers::TSoftenFilter;
using controllers::TStick;

// Test deck that records every jog speed and every search speed it is sent, in order, so a test
// can check the whole sequence; jogMode is what JogMode reports, and the tests flip it to choose
// between scratching and searching.
struct TDeckDouble : controllers::IJogTarget
{
    bool jogMode = true;
    std::vector<float> jog;
    std::vector<double> search;
    bool JogMode() const override { return jogMode; }
    void SetJogSpeed(float v) override { jog.push_back(v); }
    void SetSearchSpeed(double v) override { search.push_back(v); }
};

// Bundles the recording deck, a hand clock and the controller under test; members are built in
// declaration order, so deck and now exist before jog takes a reference to deck and a lambda that
// reads now.
struct TRig
{
    TDeckDouble deck;
    std::uint32_t now = 1000;
    // The controller reads the time only through this lambda, so a test moves time forward by
    // adding milliseconds to now.
    TJogController jog{deck, [this] { return now; }};
};

TEST(Jog, TheFilterAveragesFiveValues)
{
    TSoftenFilter filter(5);
    // The filter divides by its full size even before it holds five values: 10 alone averages to
    // 10 / 5 = 2, and the four zeros keep 10 in the window, so every result is 2.
    for (double in : {10.0, 0.0, 0.0, 0.0, 0.0}) EXPECT_DOUBLE_EQ(filter.Add(in), 2);
    // A sixth value pushes the 10 out of the window, leaving five zeros.
    EXPECT_DOUBLE_EQ(filter.Add(0), 0);
    filter.Add(5);
    filter.Clear();
    // Clear empties the window, so 5 again counts as 5 / 5 = 1.
    EXPECT_DOUBLE_EQ(filter.Add(5), 1) << "after a clear the average climbs again";
}

TEST(Jog, RatesAreMeasuredOverMoreThanTenMilliseconds)
{
    TRig rig;
    // This first call sets the starting point in time; the search count is taken after it so that
    // only the later calls are compared.
    rig.jog.Measure();
    const auto before = rig.deck.search.size();
    rig.now += 10;
    rig.jog.Measure();
    EXPECT_EQ(rig.deck.search.size(), before) << "10 ms later nothing is measured";
    rig.now += 1;
    rig.jog.Measure();
    EXPECT_EQ(rig.deck.search.size(), before + 1) << "11 ms later it measures";
}

TEST(Jog, TurnsMoveTheWheelInTheirDirection)
{
    // At 46 steps a unit, a turn moves the wheel one to one up to half a unit, and only half of
    // the remainder beyond that: 46 steps give 0.5 + 0.5 / 2 = 0.75, 92 steps give 0.5 + 1.5 / 2 =
    // 1.25, and negative steps mirror the same values.
    const struct
    {
        std::int32_t steps;
        double moved;
    } cases[] = {
        {23, 0.5},                       // half a unit: as turned
        {-23, -0.5},
        {10, 10.0 / 46},
        {30, 0.5 + (30.0 / 46 - 0.5) / 2}, // compressed, and still forwards
        {-30, -(0.5 + (30.0 / 46 - 0.5) / 2)},
        {46, 0.75},
        {92, 1.25},                      // past a whole unit the direction holds
        {-200, -(0.5 + (200.0 / 46 - 0.5) / 2)},
    };
    for (const auto& c : cases) {
        // A fresh rig for each case, so the position starts from zero every time.
        TRig rig;
        rig.jog.Turn(c.steps);
        EXPECT_NEAR(rig.jog.WheelPosition(), c.moved, 1e-12) << c.steps;
    }
}

TEST(Jog, AFastForwardSpinNeverScratchesBackwards)
{
    TRig rig;
    // The steps climb up to 255 and fall back, a Measure comes before each turn, and each 50 ms
    // apart; the speed must stay forwards at every point, including the ones reported to the deck.
    for (std::int32_t steps : {5, 20, 40, 60, 100, 150, 200, 255, 200, 100}) {
        rig.now += 50;
        rig.jog.Measure();
        rig.jog.Turn(steps);
        EXPECT_GE(rig.jog.JogSpeed(), 0) << steps;
    }
    for (float v : rig.deck.jog) EXPECT_GE(v, 0);
    EXPECT_GT(rig.deck.jog.back(), 0);
}

TEST(Jog, TurningBackFlipsTheSpeedAtOnceAndRestartsTheFilter)
{
    TRig rig;
    for (int i = 0; i < 4; ++i) {
        rig.now += 50;
        rig.jog.Turn(10);
    }
    // Four forward turns of 10 steps, 50 ms apart, are needed to build a positive speed before the
    // reversal.
    ASSERT_GT(rig.jog.JogSpeed(), 0);
    rig.now += 50;
    rig.jog.Turn(-1);
    EXPECT_LT(rig.jog.JogSpeed(), 0) << "one step back is enough";
    EXPECT_LT(rig.deck.jog.back(), 0);
    // The filter starts from empty: the next measurement of the backward movement is a fifth of it.
    rig.now += 50;
    rig.jog.Turn(-10);
    // The full backward rate for 10 steps in 50 ms; only a fifth of it shows, since the filter of
    // five holds this one value after the restart.
    const double rate = -10.0 / 46 * 10 * 1000 / 50;
    EXPECT_NEAR(rig.jog.JogSpeed(), rate / 5, 1e-9);
}

TEST(Jog, AfterTheWheelStopsTheSpeedDiesOverFiveMeasurements)
{
    TRig rig;
    rig.now += 50;
    rig.jog.Turn(20);
    ASSERT_NE(rig.jog.JogSpeed(), 0);
    // Clearing the record leaves only what the quiet measurements send.
    rig.deck.jog.clear();
    int measurements = 0;
    // The bound of 20 stops the loop should the speed never reach zero.
    while (rig.jog.JogSpeed() != 0 && measurements < 20) {
        rig.now += 50;
        rig.jog.Measure();
        ++measurements;
    }
    // One turn and then five quiet measurements: each adds a zero, and the fifth pushes the turn's
    // value out of the five-value filter.
    EXPECT_EQ(measurements, 5);
    EXPECT_EQ(rig.deck.jog, std::vector<float>{0}) << "SetJogSpeed(0) once, when it reaches 0";
    rig.now += 50;
    rig.jog.Measure();
    // A further quiet tick at zero sends nothing more to the deck.
    EXPECT_EQ(rig.deck.jog.size(), 1u);
}

TEST(Jog, OutsideJogModeTheWheelSearches)
{
    TRig rig;
    rig.deck.jogMode = false;
    rig.jog.Turn(-20);
    ASSERT_EQ(rig.deck.search.size(), 1u);
    // Outside jog mode the search speed is the raw turn, -20 / 46 of a unit, sent at once without
    // the 0.25 limit.
    EXPECT_NEAR(rig.deck.search.back(), -20.0 / 46, 1e-12) << "unclamped until the next tick";
    EXPECT_TRUE(rig.deck.jog.empty()) << "no scratching outside jog mode";
    rig.now += 50;
    rig.jog.Measure();
    // The following quiet Measure sends a search speed of exactly 0.
    EXPECT_EQ(rig.deck.search.back(), 0) << "a quiet tick: back to 0";
}

TEST(Jog, AFilterOfFastMovementGivesTheLargestSearchSpeed)
{
    TRig rig;
    // Jog-mode movement builds a filtered rate well above 0.25 ...
    for (int i = 0; i < 5; ++i) {
        rig.now += 50;
        rig.jog.Turn(2);
    }
    ASSERT_GT(rig.jog.JogSpeed(), 0.25);
    // ... and the first tick outside jog mode turns it into the largest search speed.
    rig.deck.jogMode = false;
    rig.now += 50;
    rig.jog.Measure();
    // The filtered speed is capped at 0.25 when it becomes a search speed, and the jog speed is
    // set back to 0 in the same tick.
    EXPECT_EQ(rig.deck.search.back(), 0.25);
    EXPECT_EQ(rig.deck.jog.back(), 0);
}

TEST(Stick, HeldBeyondTheThresholdItStepsOncePerInterval)
{
    const struct
    {
        std::int32_t interval, value;
        // Each case lists the step that Tick returns on six calls in a row.
        std::vector<std::int32_t> steps; // over six ticks
    } cases[] = {
        {100, 128 + 26, {0, 1, 0, 1, 0, 1}},
        {100, 128 - 26, {0, -1, 0, -1, 0, -1}},
        {100, 128 + 25, {0, 0, 0, 0, 0, 0}}, // inside the threshold
        {100, 128, {0, 0, 0, 0, 0, 0}},      // at rest
        {100, 255, {0, 1, 0, 1, 0, 1}},
        {100, 0, {0, -1, 0, -1, 0, -1}},
        {50, 128 + 40, {1, 1, 1, 1, 1, 1}},
    };
    // Centre is 128 and a value must differ by at least 26 to count: 128 + 26 steps, 128 + 25 does
    // not. With an interval of 100 a step comes on every second tick, and with 50 it comes on
    // every tick.
    for (const auto& c : cases) {
        // A new stick for each case, so no earlier timing carries over.
        TStick stick(c.interval, 80);
        stick.Axis(0, c.value);
        std::vector<std::int32_t> steps;
        for (int i = 0; i < 6; ++i) steps.push_back(stick.Tick());
        EXPECT_EQ(steps, c.steps) << c.interval << " " << c.value;
    }
    TStick stick(100, 80);
    stick.Axis(0, 200);
    stick.Tick();
    stick.Axis(0, 128); // let go
    // Moving the axis back to the centre stops the steps at once, even in the middle of an
    // interval.
    EXPECT_EQ(stick.Tick(), 0) << "a stick let back stops at once";
    stick.Axis(1, 0);
    // Axis 1 at 0 is beyond the threshold on the low side, so the Beyond flag is set and the
    // Forward flag is clear.
    EXPECT_EQ(stick.Flags() & (TStick::kAxis1Beyond | TStick::kAxis1Forward), TStick::kAxis1Beyond);
}

} // namespace
} // namespace tornel::test
