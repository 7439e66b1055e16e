// The streamer player heard through the file device under the test clock.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/deck/DeckRig.h"

namespace tornel::test {
namespace {

using engine::TStreamerPlayer;

struct TPlayerRig
{
    TSoundRig sound;
    TStreamerPlayer player{0};
    int endEvents = 0;

    explicit TPlayerRig(const std::string& path)
    {
        player.SetExternalTick(true);
        player.SetSoundSet(sound.Set());
        player.SetBeforeChange([this](engine::TPlayerState, engine::TPlayerState state) {
            player.SetEndWatch(state == engine::psPlaying);
        });
        player.SetEndReached([this](TStreamerPlayer&) { ++endEvents; });
        auto song = streams::OpenSongForPlayback(path);
        player.Load(song.Get());
    }
};

float Expected(std::int16_t v) { return v * (1.0f / 32768.0f); }

TEST(Player, PlaysTheFirstTwoSecondsExactly)
{
    const TStereo song = Ramp(3 * kRate);
    TPlayerRig rig(WriteSong("ramp.wav", song));
    ASSERT_TRUE(rig.player.HasSong());
    EXPECT_EQ(rig.player.Size(), std::int64_t(song.Frames() * 4));
    rig.player.Play();
    rig.sound.Run(rig.player, 100);
    ASSERT_GE(rig.sound.CapturedFrames(), std::size_t(2 * kRate));
    for (std::size_t i = 0; i < 2 * kRate; ++i) {
        ASSERT_EQ(rig.sound.Left(i), Expected(song.left[i])) << "frame " << i;
        ASSERT_EQ(rig.sound.Right(i), Expected(song.right[i])) << "frame " << i;
    }
    const std::int64_t heard = rig.player.Position() / 4;
    EXPECT_NEAR(double(heard), 2.0 * kRate, kTickFrames) << "the position follows what is heard";
}

TEST(Player, ALoopRepeatsWithoutASeam)
{
    // 441 Hz: a period of 100 frames divides the 10000-frame loop, so a byte-exact jump is smooth.
    const TStereo song = Sine(441, 2.0);
    int largestStep = 0;
    for (std::size_t i = 1; i < song.Frames(); ++i) largestStep = std::max(largestStep, std::abs(song.left[i] - song.left[i - 1]));
    TPlayerRig rig(WriteSong("loop.wav", song));
    rig.player.CueSetAt(0, 10000);
    rig.player.LoopTo(50000, 0);
    ASSERT_TRUE(rig.player.Looping());
    rig.player.Play();
    rig.sound.Run(rig.player, 75); // 1.5 s: more than four laps of the 227 ms loop
    float worst = 0;
    for (std::size_t i = 1; i < rig.sound.CapturedFrames(); ++i)
        worst = std::max(worst, std::fabs(rig.sound.Left(i) - rig.sound.Left(i - 1)));
    EXPECT_LE(worst, Expected(static_cast<std::int16_t>(largestStep)) + 1e-6f);
    const std::int64_t position = rig.player.Position();
    EXPECT_GE(position, 10000);
    EXPECT_LT(position, 50000);
    // The captured sound repeats with the loop's period once the loop runs.
    const std::size_t period = 10000, at = 20000;
    for (std::size_t i = at; i < at + 2000; ++i) ASSERT_EQ(rig.sound.Left(i), rig.sound.Left(i + period)) << i;

    // Played backwards the same loop runs from 50000 down to 10000.
    rig.player.SetSpeed(-1);
    rig.sound.Run(rig.player, 50);
    EXPECT_GE(rig.player.Position(), 10000);
    EXPECT_LE(rig.player.Position(), 50000);
}

TEST(Player, AOneCycleLoopRepeatsExactly)
{
    // One period of the 441 Hz sine (100 frames): every lap of the ring is the same 400 bytes.
    const TStereo song = Sine(441, 1.0);
    TPlayerRig rig(WriteSong("tiny.wav", song));
    rig.player.CueSetAt(0, 4000);
    rig.player.LoopTo(4400, 0);
    rig.player.SetPosition(4000);
    rig.player.Play();
    // The position heard stays inside the loop at every pass, not only where the last one ends.
    rig.sound.Run(rig.player, 30, [&](int pass) {
        const std::int64_t position = rig.player.Position();
        EXPECT_TRUE(position >= 4000 && position < 4400) << "pass " << pass << ": " << position;
    });
    for (std::size_t i = 0; i < rig.sound.CapturedFrames(); ++i)
        ASSERT_EQ(rig.sound.Left(i), Expected(song.left[1000 + i % 100])) << i;
    EXPECT_GE(rig.player.Position(), 4000);
    EXPECT_LT(rig.player.Position(), 4400);
}

TEST(Player, ReversePlaysTheRampDescending)
{
    const TStereo song = Ramp(40000);
    TPlayerRig rig(WriteSong("reverse.wav", song));
    rig.player.SetPosition(30000 * 4);
    rig.player.SetSpeed(-1);
    EXPECT_EQ(rig.player.Position(), 30000 * 4);
    rig.player.Play();
    rig.sound.Run(rig.player, 30);
    // The first frame heard is the one before the start, then every frame in turn downwards.
    for (std::size_t i = 0; i < 20000; ++i) {
        const std::size_t frame = 29999 - i;
        ASSERT_EQ(rig.sound.Left(i), Expected(song.left[frame])) << i;
        ASSERT_EQ(rig.sound.Right(i), Expected(song.right[frame])) << i;
    }
}

TEST(Player, TheEndOfAShortSongIsReportedOnce)
{
    TPlayerRig rig(WriteSong("short.wav", Sine(1000, 0.1)));
    rig.player.Play();
    rig.sound.Run(rig.player, 60);
    EXPECT_EQ(rig.endEvents, 1);
    EXPECT_EQ(rig.player.State(), engine::psStopped);
    EXPECT_EQ(rig.player.Position(), 0) << "stopping returns to the start";
    // Silence after the song: nothing stale plays.
    for (std::size_t i = kRate / 5; i < rig.sound.CapturedFrames(); ++i) ASSERT_EQ(rig.sound.Left(i), 0.0f) << i;
}

TEST(Player, SpeedZeroIsStillAndSilent)
{
    const TStereo song = Ramp(2 * kRate);
    TPlayerRig rig(WriteSong("still.wav", song));
    rig.player.Play();
    rig.sound.Run(rig.player, 10);
    rig.player.SetSpeed(0);
    const std::size_t stillFrom = rig.sound.CapturedFrames();
    const std::int64_t position = rig.player.Position();
    rig.sound.Run(rig.player, 20);
    EXPECT_EQ(rig.player.Position(), position);
    EXPECT_EQ(rig.endEvents, 0) << "a still deck has not reached its end";
    EXPECT_EQ(rig.player.State(), engine::psPlaying);
    // The old ring runs out (50 ms) and then nothing plays.
    for (std::size_t i = stillFrom + kRate / 10; i < rig.sound.CapturedFrames(); ++i) ASSERT_EQ(rig.sound.Left(i), 0.0f) << i;
    // Moving again plays on from where it stood.
    rig.player.SetSpeed(1);
    const std::size_t movingFrom = rig.sound.CapturedFrames();
    rig.sound.Run(rig.player, 5);
    const float first = rig.sound.Left(movingFrom);
    EXPECT_EQ(first, Expected(song.left[position / 4]));
}

TEST(Player, CommandsWithoutASongSayThereIsNone)
{
    TSoundRig sound;
    TStreamerPlayer player(0);
    player.SetSoundSet(sound.Set());
    EXPECT_THROW(player.Play(), engine::EStreamerPlayer);
    try {
        player.Seek(0);
        FAIL();
    } catch (const engine::EStreamerPlayer& e) {
        EXPECT_STREQ(e.what(), "No streamer present.");
    }
    EXPECT_EQ(player.Position(), 0);
    EXPECT_EQ(player.Size(), 0);
    EXPECT_EQ(player.BytesToMs(true, 1000), 0);
}

} // namespace
} // namespace tornel::test
