// The beat grid behind quantize, beat jumps and beat loops: a steady grid answered at any beat,
// tracked beats with their own spacing, and a tempo without beats (tapped) that only counts.

#include <gtest/gtest.h>

#include "deck/BeatGrid.h"

namespace tornel::deck {
namespace {

TEST(BeatGrid, AGridAnswersEveryBeatAlsoBeyondTheBeatsFound)
{
    engine::TTempoAnalysis a;
    a.bpm = 120;
    a.steady = true;
    a.beats = {0.1, 0.6, 1.1, 1.6};
    const TBeatGrid grid(&a, 0, 1000); // 1000 frames a second: a beat is 500 frames from 100
    ASSERT_TRUE(grid.HasGrid());
    EXPECT_DOUBLE_EQ(grid.BeatFrames(), 500);
    struct
    {
        double frame, nearest, next;
    } cases[] = {{100, 100, 100}, {340, 100, 600}, {360, 600, 600}, {5000, 5100, 5100}, {-300, -400, 100}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(grid.Nearest(c.frame), c.nearest) << c.frame;
        EXPECT_DOUBLE_EQ(grid.NextFrom(c.frame), c.next) << c.frame;
    }
    EXPECT_DOUBLE_EQ(grid.NextFrom(95, 10), 100) << "within the tolerance before a beat counts as on it";
    EXPECT_DOUBLE_EQ(grid.NextFrom(101, 2), 100);
    EXPECT_DOUBLE_EQ(grid.Shift(100, 16), 8100) << "a beat plus 16 is a beat";
    EXPECT_DOUBLE_EQ(grid.Shift(350, -1), -150) << "off the beat by 250, still off by 250";
}

TEST(BeatGrid, TrackedBeatsKeepTheirSpacingAndGoOnWithTheTempo)
{
    engine::TTempoAnalysis a;
    a.bpm = 120; // 500 frames
    a.steady = false;
    a.beats = {0.0, 0.4, 1.0, 1.5};
    const TBeatGrid grid(&a, 0, 1000);
    ASSERT_TRUE(grid.HasGrid());
    EXPECT_DOUBLE_EQ(grid.BeatIndex(700), 1.5);
    EXPECT_DOUBLE_EQ(grid.Shift(700, 1), 1250) << "halfway to the next beat, one beat on";
    EXPECT_DOUBLE_EQ(grid.Nearest(1380), 1500);
    EXPECT_DOUBLE_EQ(grid.FrameOf(5), 2500) << "after the last beat, at the tempo";
    EXPECT_DOUBLE_EQ(grid.NextFrom(1501), 2000);
}

TEST(BeatGrid, ATempoWithoutBeatsCountsButDoesNotSnap)
{
    const TBeatGrid tapped(nullptr, 100, 1000); // 600 frames a beat
    EXPECT_TRUE(tapped.HasTempo());
    EXPECT_FALSE(tapped.HasGrid());
    EXPECT_DOUBLE_EQ(tapped.Nearest(1234), 1234);
    EXPECT_DOUBLE_EQ(tapped.NextFrom(1234), 1234);
    EXPECT_DOUBLE_EQ(tapped.Shift(1234, 4), 3634);
    engine::TTempoAnalysis silent; // no beat found: the tempo given is used
    const TBeatGrid none(&silent, 0, 1000);
    EXPECT_FALSE(none.HasTempo());
    EXPECT_DOUBLE_EQ(none.Shift(10, 4), 10);
}

} // namespace
} // namespace tornel::deck
