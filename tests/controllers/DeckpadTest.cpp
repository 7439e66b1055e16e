// The hardware controller's LED word and its arithmetic, against the simulated device.

#include <gtest/gtest.h>

#include <memory>

#include "controllers/VelkorDeckpadController.h"
#include "controllers/VelkorDeckpadHardwareComm.h"
#include "platform/input/SimulatedController.h"
#include "tests/support/TestFolders.h"

namespace tornel::test {
namespace {

using controllers::kLedBlink;
using controllers::kLedOff;
using controllers::kLedOn;
using controllers::TVelkorDeckpadController;
using controllers::TVelkorDeckpadHardwareComm;
using platform::input::TDInputEvents;
using platform::input::TSimulatedController;

// Wraps a simulated device in input events and a hardware comm. It keeps a raw pointer to the
// device, so tests can still read what it received after ownership has moved into the comm.
struct TCommRig
{
    // Starts at 1000 and moves only when a test adds to it.
    std::uint32_t now = 1000;
    TSimulatedController* device = nullptr;
    std::unique_ptr<TVelkorDeckpadHardwareComm> comm;

    explicit TCommRig(const std::string& script = "")
    {
        auto clock = [this] { return now; };
        auto sim = std::make_unique<TSimulatedController>(script, "s", "Velkor Deckpad", clock, "");
        device = sim.get();
        comm = std::make_unique<TVelkorDeckpadHardwareComm>(
            std::make_unique<TDInputEvents>(std::move(sim), clock, [](const std::string&) {}));
    }
    // The words the device actually received, as opposed to Word(), the comm's current word, which
    // may not have been written yet.
    const std::vector<std::uint32_t>& Words() const { return device->Words(); }
};

TEST(DeckpadLeds, EachLedOwnsItsBit)
{
    // LED n -> bit of the word.
    const int bits[16] = {17, 16, 23, 20, 15, 21, 22, 14, 8, 9, 10, 11, 12, 13, 18, 19};
    TCommRig rig;
    ASSERT_TRUE(rig.comm->Open());
    EXPECT_EQ(rig.Words(), std::vector<std::uint32_t>{0x1000004}) << "opening writes the initial word";
    for (int n = 0; n < 16; ++n) {
        rig.comm->SetLed(n, kLedOn);
        // Each LED adds only its own bit on top of the initial word. LED 0, for example, gives
        // 0x1000004 | 1<<17 = 0x1020004.
        EXPECT_EQ(rig.comm->Word(), 0x1000004u | (1u << bits[n])) << "LED " << n;
        EXPECT_EQ(rig.comm->LedState(n), kLedOn);
        rig.comm->SetLed(n, kLedOff);
        EXPECT_EQ(rig.comm->Word(), 0x1000004u) << "LED " << n;
    }
    // Indexes outside 0 to 15 are ignored, on both sides of the range.
    rig.comm->SetLed(16, kLedOn);
    rig.comm->SetLed(-1, kLedOn);
    EXPECT_EQ(rig.comm->Word(), 0x1000004u) << "no such LED";
}

TEST(DeckpadLeds, OnlyLedsSixAndEightBlink)
{
    const struct
    {
        int led;
        std::int32_t state;
        std::uint32_t word; // after on, then this state
        std::int32_t remembered;
    } cases[] = {
        {6, kLedBlink, 0x1000005, kLedBlink}, // bit 22 cleared, bit 0 set
        {8, kLedBlink, 0x1000006, kLedBlink}, // bit 8 cleared, bit 1 set
        {3, kLedBlink, 0x1100004, kLedOn},    // no blink bit: unchanged
        {6, kLedOff, 0x1000004, kLedOff},
    };
    // A fresh rig for each case, so no LED state carries over between cases.
    for (const auto& c : cases) {
        TCommRig rig;
        rig.comm->SetLed(c.led, kLedOn);
        // For LED 3, switching on gives 0x1000004 | 1<<20 = 0x1100004. A blink request for an LED
        // without a blink bit leaves that word and is remembered as on.
        rig.comm->SetLed(c.led, c.state);
        EXPECT_EQ(rig.comm->Word(), c.word) << "LED " << c.led << " state " << c.state;
        EXPECT_EQ(rig.comm->LedState(c.led), c.remembered);
        // Switching on again clears the blink bit.
        rig.comm->SetLed(c.led, kLedOn);
        // LedBit returns the LED's bit as a mask, the same bit the table in the first test lists.
        EXPECT_EQ(rig.comm->Word(), 0x1000004u | TVelkorDeckpadHardwareComm::LedBit(c.led));
    }
}

TEST(DeckpadLeds, FlushWritesChangesOnceAndAPulseIsSeenLit)
{
    TCommRig rig;
    ASSERT_TRUE(rig.comm->Open());
    rig.comm->Flush();
    // Open wrote the initial word, and a Flush with nothing changed adds nothing.
    EXPECT_EQ(rig.Words().size(), 1u) << "an unchanged word is not written again";

    // On then off between flushes leaves Word() unchanged, yet the comm still keeps the pulse for
    // the next flush.
    rig.comm->SetLed(12, kLedOn); // the beat: on and off again before the flush
    rig.comm->SetLed(12, kLedOff);
    EXPECT_EQ(rig.comm->Word(), 0x1000004u);
    // The first flush writes the pulse lit, 0x1000004 | 1<<12 = 0x1001004. The second writes it
    // dark again, and the third has nothing new to write.
    rig.comm->Flush();
    rig.comm->Flush();
    rig.comm->Flush();
    EXPECT_EQ(rig.Words(), (std::vector<std::uint32_t>{0x1000004, 0x1001004, 0x1000004}))
        << "lit for one flush, then dark";

    // Each toggle writes at once, without Flush. The first toggle clears bit 2, writing 0x1000000,
    // and the second restores it, so the earlier word is second to last.
    rig.comm->ToggleControlBit();
    rig.comm->ToggleControlBit();
    EXPECT_EQ(rig.Words().back(), 0x1000004u);
    EXPECT_EQ(rig.Words()[rig.Words().size() - 2], 0x1000000u) << "the control bit is written at once";
}

TEST(DeckpadLeds, ADeviceThatComesBackGetsTheCurrentWord)
{
    TCommRig rig("at 100 unplug\nat 200 replug\n");
    ASSERT_TRUE(rig.comm->Open());
    platform::input::TStateBlock block{};
    rig.now += 100;
    // A read while the device is out fails.
    EXPECT_FALSE(rig.comm->ReadState(block));
    // A change made while the device is out stays in the comm's word but is not written.
    rig.comm->SetLed(10, kLedOn);
    rig.comm->Flush();
    EXPECT_EQ(rig.Words(), std::vector<std::uint32_t>{0x1000004}) << "nothing reaches a device that is out";
    // Advances past the retry delay, so the next read reconnects.
    rig.now += TDInputEvents::kRetryMs + 100;
    EXPECT_TRUE(rig.comm->ReadState(block));
    // Reconnecting writes the current word at once: LED 10 on gives 0x1000004 | 1<<10 = 0x1000404.
    // The Flush that follows has nothing left to write.
    EXPECT_EQ(rig.Words(), (std::vector<std::uint32_t>{0x1000004, 0x1000404}));
    rig.comm->Flush();
    EXPECT_EQ(rig.Words().size(), 2u);
}

TEST(DeckpadLeds, ClosingDarkensTheDeviceAndNoDeviceIsQuiet)
{
    // The device's record outlives the comm that owns the device.
    const auto leds = MakeTempFolder("leds") / "record";
    {
        // This clock never moves. With a record path, the simulated device appends each word it
        // receives to that file, stamped with the time 0.
        std::uint32_t now = 0;
        auto clock = [&now] { return now; };
        TVelkorDeckpadHardwareComm comm(std::make_unique<TDInputEvents>(
            std::make_unique<TSimulatedController>("", "s", "Velkor Deckpad", clock, leds.string()), clock,
            [](const std::string&) {}));
        comm.Open();
        comm.SetLed(9, kLedOn);
        // The comm goes out of scope after this flush, and destroying it writes the closing word.
        // That word lacks LED 9's bit and also bit 2 of the initial word.
        comm.Flush();
    }
    const auto text = ReadFile(leds);
    EXPECT_EQ(std::string(text.begin(), text.end()), "0 0x01000004\n0 0x01000204\n0 0x01000000\n")
        << "closing writes all LEDs off";

    // Without a device nothing is written and nothing fails.
    TCommRig absent("name Some Other Pad\n");
    EXPECT_FALSE(absent.comm->Open());
    absent.comm->SetLed(9, kLedOn);
    absent.comm->Flush();
    platform::input::TStateBlock block{};
    // The block is filled with 7s, so the test can see the failed read clear it to zeros.
    block.fill(7);
    EXPECT_FALSE(absent.comm->ReadState(block));
    EXPECT_EQ(block, platform::input::TStateBlock{});
    EXPECT_TRUE(absent.Words().empty());
}

TEST(DeckpadController, CircularDifferenceTakesTheShortWayRound)
{
    // Each row holds from, to and the expected difference. Values wrap around 256, so 250 to 5 is
    // +11 rather than -245, and -128 to 127 is -1. A half turn of 128 keeps the sign of plain
    // subtraction.
    const int cases[][3] = {{250, 5, 11}, {5, 250, -11},   {0, 128, 128},  {128, 0, -128},
                            {10, 20, 10}, {-128, 127, -1}, {127, -128, 1}, {100, 100, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TVelkorDeckpadController::CircularDifference(c[0], c[1]), c[2]) << c[0] << " -> " << c[1];
}

} // namespace
} // namespace tornel::test
