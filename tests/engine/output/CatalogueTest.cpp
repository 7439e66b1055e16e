// The device catalogue, device keys and the players' channel sets.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "settings/Settings.h"
#include "engine/AppParams.h"
#include "platform/registry/VRegistry.h"

namespace tornel::engine {
namespace {

using namespace platform::sound;
using settings::TDeviceRole;

// Installs a catalogue built on a test-clocked device of the given channels.
struct TCatalogue
{
    // A name selects the wav backend writing to that file in the temp directory; no name gives the
    // null backend. Both run on the test clock.
    explicit TCatalogue(std::uint32_t channels, const std::string& name = {})
    {
        TClockedOptions options;
        options.channels = channels;
        options.testClock = true;
        if (!name.empty()) options.path = (std::filesystem::temp_directory_path() / name).string();
        system = std::make_shared<TSoundSystem>(name.empty() ? MakeNullBackend(options) : MakeWavBackend(options));
        // Installs the catalogue globally. The destructor removes it, so each test starts with
        // none.
        SetAppSoundDevices(std::make_unique<TAppSoundDevices>(system));
    }
    ~TCatalogue() { SetAppSoundDevices(nullptr); }
    std::shared_ptr<TSoundSystem> system;
};

TEST(DeviceKeys, TextFormsAndLenientReading)
{
    const com::GUID guid = com::MakeGuid("{12345678-9ABC-DEF0-1234-56789ABCDEF0}");
    // The text form is the GUID in braces, a blank, then the pair index in square brackets.
    EXPECT_EQ(KeyToText({guid, 1}), "{12345678-9ABC-DEF0-1234-56789ABCDEF0} [1]");
    struct TCase
    {
        const char* text;
        TDeviceKey key;
    };
    // Reading is lenient. A missing or unreadable index gives 0. Text that is no GUID gives the
    // null GUID, while a bracketed index is still read.
    const TCase cases[] = {
        {"{12345678-9ABC-DEF0-1234-56789ABCDEF0} [2]", {guid, 2}},
        {"{12345678-9ABC-DEF0-1234-56789ABCDEF0}", {guid, 0}},
        {"{12345678-9ABC-DEF0-1234-56789ABCDEF0} [x]", {guid, 0}},
        {"not a guid [3]", {com::GUID_NULL, 3}}, // no GUID before the first blank: the null GUID
        {"nonsense", {com::GUID_NULL, 0}},
        {"", {com::GUID_NULL, 0}},
    };
    for (const TCase& c : cases) {
        const TDeviceKey key = TextToKey(c.text);
        EXPECT_EQ(key.guid, c.key.guid) << c.text;
        EXPECT_EQ(key.index, c.key.index) << c.text;
    }
    // Text written by KeyToText reads back to the same key.
    EXPECT_EQ(TextToKey(KeyToText({guid, 7})), (TDeviceKey{guid, 7}));
}

TEST(AppSoundDevices, ASixChannelDeviceListsThreePairs)
{
    TCatalogue catalogue(6);
    TAppSoundDevices& devices = AppSoundDevices();
    // Six channels make three stereo pairs, and each pair is listed as its own entry.
    ASSERT_EQ(devices.DeviceCount(), 3);
    const com::GUID guid = catalogue.system->Devices()[0].guid;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(devices.KeyOf(i), (TDeviceKey{guid, i}));
        // A name is the 1-based entry number, the device description and the 0-based pair.
        EXPECT_EQ(devices.DisplayName(i), std::to_string(i + 1) + " - Null output [" + std::to_string(i) + "]");
        EXPECT_EQ(devices.ChannelOf(i)->GetIndex(), i);
        EXPECT_EQ(devices.ChannelOf(i)->GetPairCount(), 3);
        EXPECT_EQ(devices.IndexOfKey({guid, i}), i);
    }
    // A bare GUID with no index reads as pair 0.
    EXPECT_EQ(devices.IndexOfKey(TextToKey(com::GuidToString(guid))), 0) << "a bare GUID is pair 0";
    EXPECT_EQ(devices.IndexOfKey(TextToKey("garbage")), -1);
    // Pair 3 does not exist on a six-channel device, so this key is not found.
    EXPECT_EQ(devices.IndexOfKey({guid, 3}), -1);
    EXPECT_TRUE(devices.HasDirectSound8());
    // With the null backend, no device is preferred.
    EXPECT_EQ(devices.PreferredDevice(), com::GUID_NULL);
    EXPECT_EQ(AllChannelsSet()->GetCount(), 3);
}

TEST(AppSoundDevices, PlayerSetsFollowTheSettings)
{
    TCatalogue catalogue(4);
    TAppSoundDevices& devices = AppSoundDevices();
    // Nothing stored: output on entry 0, monitor on entry 1.
    auto set = PlayerSoundSet(0);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->GetCount(), 2);
    EXPECT_EQ(ChannelAt(set.Get(), 0).Get(), devices.ChannelOf(0).Get());
    EXPECT_EQ(ChannelAt(set.Get(), 1).Get(), devices.ChannelOf(1).Get());

    // The same channel for output and monitor: it is in the set twice.
    WriteDeviceKey(TDeviceRole::Player2Output, devices.KeyOf(1));
    set = PlayerSoundSet(1);
    ASSERT_EQ(set->GetCount(), 2);
    EXPECT_EQ(ChannelAt(set.Get(), 0).Get(), ChannelAt(set.Get(), 1).Get());

    // An output key that names no channel falls back to entry 0; the monitor has no fallback.
    settings::SetDeviceKey(TDeviceRole::MicroOutput, "{00000000-0000-0000-0000-000000000001} [0]");
    settings::SetDeviceKey(TDeviceRole::Monitor, "nonsense");
    set = PlayerSoundSet(2);
    // Only the fallback output is in the set, because the unreadable monitor key adds no channel.
    ASSERT_EQ(set->GetCount(), 1);
    EXPECT_EQ(ChannelAt(set.Get(), 0).Get(), devices.ChannelOf(0).Get());
    EXPECT_EQ(AllOutputsSet()->GetCount(), 3);
    // Players run from 0 to 2; any other index throws invalid_argument.
    EXPECT_THROW(PlayerSoundSet(3), std::invalid_argument);
    try {
        PlayerSoundSet(-1);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Unknown Device ID");
    }
    // Removes the stored keys from the machine registry so later tests start from the defaults.
    for (TDeviceRole role : {TDeviceRole::Player2Output, TDeviceRole::MicroOutput, TDeviceRole::Monitor})
        platform::MachineRegistry().DeleteValue(settings::DevicePath(role));
}

TEST(AppSoundDevices, OneStereoDeviceGivesNoMonitor)
{
    TCatalogue catalogue(2);
    auto set = PlayerSoundSet(0);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->GetCount(), 1) << "the default monitor names a second entry that does not exist";
}

TEST(AppSoundDevices, TheControllerCardIsPreferred)
{
    // A wav device's description carries its file name: name it after the controller's card.
    TCatalogue catalogue(4, "deckpad-out.wav");
    TAppSoundDevices& devices = AppSoundDevices();
    ASSERT_NE(devices.PreferredDevice(), com::GUID_NULL);
    // With nothing stored, player 1 plays on pair 0 of the preferred device and the monitor uses
    // its pair 1.
    EXPECT_EQ(ReadOutputKey(TDeviceRole::Player1Output), (TDeviceKey{devices.PreferredDevice(), 0}));
    EXPECT_EQ(ReadMonitorKey(), (TDeviceKey{devices.PreferredDevice(), 1}));
}

} // namespace
} // namespace tornel::engine
