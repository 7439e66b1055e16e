// The controller device: the mapping file, the HID output capabilities, and the simulated device
// with its unplug and replug as the device layer sees them.

#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <set>

#include "platform/input/ControllerMapping.h"
#include "platform/input/DInputEvents.h"
#include "platform/input/HidReportDescriptor.h"
#include "platform/input/SimulatedController.h"
#include "platform/registry/Folders.h"
#include "tests/support/TestFolders.h"

namespace tornel::test {
namespace {

using namespace platform::input;

TEST(ControllerMapping, TheShippedMappingFillsEverySlotOnce)
{
    // The second argument names the source and is used in error messages.
    const TControllerMapping m = ParseControllerMapping(DefaultMappingText(), "built-in");
    std::set<std::int32_t> axes, buttons;
    for (const auto& a : m.axes) {
        axes.insert(a.slot);
        // The jog wheels (axes 2 and 3) are centred on 0, every other axis reads 0..255.
        const bool jog = a.slot == 2 || a.slot == 3;
        EXPECT_EQ(a.min, jog ? -128 : 0) << "axis " << a.slot;
        EXPECT_EQ(a.max, jog ? 127 : 255) << "axis " << a.slot;
    }
    for (const auto& b : m.buttons)
        buttons.insert(b.slot);
    // The set sizes equal the slot counts, so the mapping covers as many distinct slots as the
    // state block has.
    EXPECT_EQ(axes.size(), static_cast<std::size_t>(kAxisCount));
    EXPECT_EQ(buttons.size(), static_cast<std::size_t>(kButtonCount));
    EXPECT_EQ(m.axes.front().type, EV_ABS);
    EXPECT_EQ(m.axes.front().code, ABS_Z);
    // The shipped text gives this button as a TYPE:NUMBER code rather than a name.
    EXPECT_EQ(m.buttons[12].code, 0x12c) << "TYPE:NUMBER codes are read";
}

// Each bad text must throw EMappingError whose message starts with the source name, then the line
// number if there is one, e.g. "m:2:" for a fault on the second line. The ranges in the messages
// follow from 15 axis slots and 30 button slots.
TEST(ControllerMapping, BadLinesAreRefusedWithTheirLine)
{
    const struct
    {
        const char* text;
        const char* message;
    } cases[] = {
        {"axis 0 ABS_X\nknob 1 ABS_Y\n", "m:2: \"knob\" is neither axis nor button"},
        {"axis 15 ABS_X\n", "m:1: axis slot \"15\" is not 0..14"},
        {"button -1 BTN_A\n", "m:1: button slot \"-1\" is not 0..29"},
        {"button 30 BTN_A\n", "m:1: button slot \"30\" is not 0..29"},
        {"axis 0 ABS_NOPE\n", "m:1: unknown event code \"ABS_NOPE\""},
        {"axis 0 ABS:0x999\n", "m:1: unknown event code \"ABS:0x999\""},
        {"axis 0 ABS_X\naxis 1 ABS_X\n", "m:2: \"ABS_X\" is mapped twice"},
        {"axis 0 ABS_X\naxis 0 ABS_Y\n", "m:2: axis 0 is mapped twice"},
        {"axis 0 BTN_A\n", "m:1: axis 0 needs an ABS or REL code, not \"BTN_A\""},
        {"button 0 ABS_X\n", "m:1: button 0 needs a key or button code, not \"ABS_X\""},
        {"axis 0 ABS_X 10 5\n", "m:1: axis 0: \"10 5\" is not a range"},
        {"axis 0 ABS_X 10\n", "m:1: axis 0: a range is MIN MAX"},
        {"axis 0\n", "m:1: axis needs a slot and an event code"},
        {"# nothing but comments\n\n", "m: maps no axis and no button"},
    };
    for (const auto& c : cases) {
        try {
            ParseControllerMapping(c.text, "m");
            // Reached only if the parser did not throw.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EMappingError& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.text;
        }
    }
    // A valid mapping may use a REL code for an axis, give an explicit range, end a line with a #
    // comment, and give a KEY:NUMBER button code.
    const TControllerMapping m =
        ParseControllerMapping("axis 2 REL_DIAL -128 127 # jog\nbutton 29 KEY:300\n", "m");
    ASSERT_EQ(m.axes.size(), 1u);
    EXPECT_EQ(m.axes[0].type, EV_REL);
    EXPECT_EQ(m.buttons[0].code, 300);
}

// LoadControllerMapping reports through source where its mapping came from: the text "built-in
// mapping" or the path of the file it read.
TEST(ControllerMapping, AFileInTheUserFolderTakesThePlaceOfTheBuiltInOne)
{
    std::string source;
    EXPECT_EQ(LoadControllerMapping("Velkor Deckpad", source).axes.size(),
              static_cast<std::size_t>(kAxisCount));
    EXPECT_EQ(source, "built-in mapping");

    const auto folder = std::filesystem::path(platform::UserConfigFolder()) / "Controllers";
    std::filesystem::create_directories(folder);
    WriteTextFile(folder / "my pad.map", "axis 8 ABS_X\nbutton 7 BTN_SOUTH\n");
    // The file is "my pad.map" and the name is "My PAD", so the lookup matches without regard to
    // case.
    const TControllerMapping mine = LoadControllerMapping("My PAD", source);
    EXPECT_EQ(source, (folder / "my pad.map").string());
    EXPECT_EQ(mine.axes.size(), 1u);
    EXPECT_EQ(mine.buttons.size(), 1u);

    WriteTextFile(folder / "broken.map", "axis 0 ABS_X\naxis 99 ABS_Y\n");
    // A user file that exists but does not parse throws instead of falling back to the built-in
    // mapping.
    EXPECT_THROW(LoadControllerMapping("Broken", source), EMappingError);
    // A name that would leave the folder is not a file name: the built-in mapping answers.
    EXPECT_NO_THROW(LoadControllerMapping("../Controllers/broken", source));
    EXPECT_EQ(source, "built-in mapping");
}

// Across these cases reportBytes is one more than the output bits in whole bytes. 8 LED and
// padding bits give 1 + 1 = 2, 32 bits give 4 + 1 = 5, and 8 eight-bit fields give 8 + 1 = 9.
// Input items are not counted.
TEST(HidReportDescriptor, OutputReportLengthAndLedUsages)
{
    // Keyboard-style LED output: usage page LED, 5 one-bit LEDs and 3 bits of padding.
    const std::vector<std::uint8_t> keyboardLeds{0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x75, 0x01, 0x95,
                                                 0x05, 0x91, 0x02, 0x75, 0x03, 0x95, 0x01, 0x91, 0x01};
    // A report ID 1 with 32 bits of LED output after a 16-bit input on the button page.
    const std::vector<std::uint8_t> withId{0x85, 0x01, 0x05, 0x09, 0x75, 0x08, 0x95, 0x02, 0x81,
                                           0x02, 0x05, 0x08, 0x75, 0x01, 0x95, 0x20, 0x91, 0x02};
    // Output on a vendor page only.
    const std::vector<std::uint8_t> vendor{0x06, 0x00, 0xFF, 0x75, 0x08, 0x95, 0x08, 0x91, 0x02};
    const struct
    {
        const char* name;
        std::vector<std::uint8_t> descriptor;
        std::size_t reportBytes;
        bool leds;
    } cases[] = {
        {"keyboard LEDs", keyboardLeds, 2, true},
        {"report ID and 32 LEDs", withId, 5, true},
        {"vendor output", vendor, 9, false},
        {"empty", {}, 0, false},
        {"truncated item", {0x05, 0x08, 0x75, 0x01, 0x96, 0x20}, 0, false},
    };
    for (const auto& c : cases) {
        const TOutputCaps caps = ParseOutputCaps(c.descriptor);
        EXPECT_EQ(caps.reportBytes, c.reportBytes) << c.name;
        EXPECT_EQ(caps.ledUsages, c.leds) << c.name;
    }
}

// The rig is shared by the device layer and the simulated device. Clock reads now at each call, so
// a test moves time by changing now. The lambdas capture this, so the rig must outlive everything
// that holds them.
struct TClockRig
{
    std::uint32_t now = 5000;
    std::vector<std::string> log;
    TDInputEvents::TClock Clock()
    {
        return [this] { return now; };
    }
    TDInputEvents::TLog Log()
    {
        return [this](const std::string& text) { log.push_back(text); };
    }
};

TEST(SimulatedController, ReplaysItsScriptAndRecordsTheLedWords)
{
    TClockRig rig;
    const auto folder = MakeTempFolder("sim");
    // Script times are counted from the clock at Open (5000). "at 100" takes effect when now
    // reaches 5100.
    auto sim = std::make_unique<TSimulatedController>(
        "at 0 axis 3 250\nat 100 axis 3 5\nat 100 button 7 down\nat 150 button 7 up\n", "s", "Velkor Deckpad",
        rig.Clock(), (folder / "leds").string());
    // The reference is kept before ownership moves into events, so the test can still read the
    // recorded words.
    TSimulatedController& device = *sim;
    TDInputEvents events(std::move(sim), rig.Clock(), rig.Log());
    ASSERT_TRUE(events.Open());
    TStateBlock block{};
    ASSERT_TRUE(events.GetState(block));
    EXPECT_EQ(AxisValue(block, 3), 250);
    EXPECT_EQ(ButtonByte(block, 7), 0);
    rig.now += 100;
    ASSERT_TRUE(events.GetState(block));
    EXPECT_EQ(AxisValue(block, 3), 5);
    EXPECT_EQ(ButtonByte(block, 7), kButtonDown);
    rig.now += 50;
    ASSERT_TRUE(events.GetState(block));
    EXPECT_EQ(ButtonByte(block, 7), 0);

    // The word reaches the device and is appended to the leds file with the time since Open: 5150
    // - 5000 = 150.
    EXPECT_TRUE(events.WriteWord(0x010C0004));
    EXPECT_EQ(device.Words(), std::vector<std::uint32_t>{0x010C0004});
    const auto text = ReadFile(folder / "leds");
    EXPECT_EQ(std::string(text.begin(), text.end()), "150 0x010C0004\n");
    // Nothing was unplugged or refused, so nothing is logged.
    EXPECT_TRUE(rig.log.empty());
}

TEST(SimulatedController, AnUnpluggedDeviceIsSoughtAgainWithoutWaiting)
{
    TClockRig rig;
    // Axis 8 changes at 1500, while the device is out, so the value read after the replug shows
    // whether the state is fresh.
    TDInputEvents events(
        std::make_unique<TSimulatedController>("at 0 axis 8 200\nat 100 unplug\nat 1500 axis 8 30\n"
                                               "at 2000 replug\n",
                                               "s", "velkor DECKPAD", rig.Clock(), ""),
        rig.Clock(), rig.Log());
    ASSERT_TRUE(events.Open()) << "the name matches without regard to case";
    TStateBlock block{};
    ASSERT_TRUE(events.GetState(block));
    rig.now += 100;
    EXPECT_FALSE(events.GetState(block)) << "pulled out";
    EXPECT_EQ(block, TStateBlock{}) << "no device reads a zero block";
    EXPECT_FALSE(events.IsOpen());
    // Writes fail while no device is open.
    EXPECT_FALSE(events.WriteWord(1));
    // Until the replug at 2000 every read fails, however often the device is sought.
    for (std::uint32_t t = 150; t < 2000; t += 50) {
        rig.now = 5000 + t;
        EXPECT_FALSE(events.GetState(block)) << t;
    }
    // Nothing has reopened yet.
    EXPECT_FALSE(events.TakeReopened());
    // Plugged in at 2000; sought again at most once a second: found by 3100 at the latest.
    bool back = false;
    for (std::uint32_t t = 2000; t <= 3100 && !back; t += 50) {
        rig.now = 5000 + t;
        back = events.GetState(block);
    }
    ASSERT_TRUE(back);
    // TakeReopened reports a reopen once and then clears it.
    EXPECT_TRUE(events.TakeReopened());
    EXPECT_FALSE(events.TakeReopened()) << "told once";
    // The reading is 30, set while unplugged, and not the 200 from before.
    EXPECT_EQ(AxisValue(block, 8), 30) << "the state as it is now";
    EXPECT_EQ(rig.log, (std::vector<std::string>{"Controller was unplugged", "Controller is back"}));
}

// A layout line gives the device's axis and button counts, and opening needs 15 and 30. A script
// fault is reported with its line, counted from 1 including blank lines. A name that differs, or a
// device unplugged at time 0, is Absent with no message rather than Refused.
TEST(SimulatedController, AShortLayoutOrABadScriptIsRefusedWithAMessage)
{
    const struct
    {
        const char* script;
        TOpenResult result;
        const char* message;
    } cases[] = {
        {"layout 12 30\n", TOpenResult::Refused,
         "Controller \"Velkor Deckpad\" refused: it has 12 of the 15 axes and 30 of the 30 buttons the state "
         "block needs"},
        {"layout 15 20\n", TOpenResult::Refused,
         "Controller \"Velkor Deckpad\" refused: it has 15 of the 15 axes and 20 of the 30 buttons the state "
         "block needs"},
        {"at 0 axis 15 1\n", TOpenResult::Refused,
         "s:1: expected \"at MS axis I V\", \"at MS button J down|up\", \"at MS unplug\" or \"at MS "
         "replug\""},
        {"\nat x unplug\n", TOpenResult::Refused, "s:2: cannot read \"at x unplug\""},
        {"name Other Pad\n", TOpenResult::Absent, ""},
        {"at 0 unplug\n", TOpenResult::Absent, ""},
    };
    for (const auto& c : cases) {
        TClockRig rig;
        TSimulatedController device(c.script, "s", "Velkor Deckpad", rig.Clock(), "");
        std::string message;
        EXPECT_EQ(device.Open(message), c.result) << c.script;
        EXPECT_EQ(message, c.message) << c.script;
        TStateBlock block{};
        EXPECT_FALSE(device.GetState(block)) << "a device that did not open is never read";
    }
    // The refusal reaches the log once, however often the device is sought.
    TClockRig rig;
    TDInputEvents events(
        std::make_unique<TSimulatedController>("layout 3 3\n", "s", "Velkor Deckpad", rig.Clock(), ""),
        rig.Clock(), rig.Log());
    TStateBlock block{};
    // 100 reads 50 ms apart cover 5 seconds, so the refusing device is sought several times but
    // logged only once.
    for (int i = 0; i < 100; ++i, rig.now += 50)
        EXPECT_FALSE(events.GetState(block));
    ASSERT_EQ(rig.log.size(), 1u);
    EXPECT_NE(rig.log[0].find("refused"), std::string::npos);
}

} // namespace
} // namespace tornel::test
