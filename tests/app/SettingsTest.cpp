/*
 * Tests the settings layer on top of the user and machine stores. It checks that every listed
 * setting reads its default from empty stores, and that written values land only in the user's
 * file. User values win over machine defaults, and reads create the user's keys without touching
 * the machine store. The special getters and setters keep their guards and fixed defaults, and
 * derived folders follow TORNEL_INSTALL_DIR. The stream password moves out of the settings into a
 * file only the user can read. Every test relies on the fixture clearing the base key in both
 * stores first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "settings/Settings.h"
#include "platform/registry/Folders.h"
#include "platform/registry/RegistryStore.h"
#include "tests/support/TestFolders.h"

using namespace tornel;
using namespace tornel::settings;

namespace {
// Each test starts from empty stores (the machine store keeps its plug-in registrations).
class Settings : public ::testing::Test
{
protected:
    // Runs before every test. The whole base key is deleted rather than single values, so a value
    // written by one test cannot pass for another test's default.
    void SetUp() override
    {
        platform::MachineStore().DeleteKey(platform::kTornelBaseKey);
        platform::UserStore().DeleteKey(platform::kTornelBaseKey);
    }
};
} // namespace

// Walks the list twice. The first pass checks each default and writes a value that differs from
// it: text gets a suffix, and an integer default of 5 is written as 8. The second pass can then
// tell a written value from a default.
TEST_F(Settings, EveryDefaultReadsFromEmptyStoresAndEveryValueRoundTripsThroughTheFiles)
{
    for (const TSetting& setting : AllSettings()) {
        // One loop covers every setting, so each failure is tagged with the path of the setting
        // that failed.
        SCOPED_TRACE(setting.path);
        if (setting.kind == TKind::Text) {
            const std::string fallback = TextDefault(setting);
            EXPECT_EQ(ReadText(setting), fallback);
            // The new text is built from the default, so it differs from it even when the default
            // is empty.
            WriteText(setting, fallback + "|changed");
        } else {
            EXPECT_EQ(ReadInteger(setting), setting.integerDefault);
            WriteInteger(setting, setting.integerDefault + 3);
        }
    }
    // A fresh store on the same files sees every value written, in the user's file: what a user
    // chooses never goes into the installation's store, which keeps giving the defaults.
    const std::string machineFile = platform::MachineStore().Main().Path();
    const std::string userFile = platform::UserStore().Main().Path();
    // New stores are opened on the same file paths, so the checks see what the writes left in the
    // files rather than what the shared store objects report.
    platform::TRegistryStore machine(machineFile), user(userFile);
    // Both views are rooted at the base key, so setting paths resolve against it just as the
    // settings functions use them.
    platform::TVRegistry users(user, platform::kTornelBaseKey), machines(machine, platform::kTornelBaseKey);
    for (const TSetting& setting : AllSettings()) {
        SCOPED_TRACE(setting.path);
        if (setting.kind == TKind::Text) {
            EXPECT_EQ(users.ReadString(setting.path, ""), TextDefault(setting) + "|changed");
            // Getting the fallback back shows that the path is absent from the machine file.
            EXPECT_EQ(machines.ReadString(setting.path, "none"), "none");
            // The settings layer itself must also report the user's value, not the default.
            EXPECT_EQ(ReadText(setting), TextDefault(setting) + "|changed");
        } else {
            EXPECT_EQ(users.ReadInteger(setting.path, -999), setting.integerDefault + 3);
            EXPECT_EQ(machines.ReadInteger(setting.path, -999), -999);
            EXPECT_EQ(ReadInteger(setting), setting.integerDefault + 3);
        }
    }
}

// A machine value is written directly, then the getter must prefer it to the built-in default and
// prefer the user's value to it.
TEST_F(Settings, TheInstallationGivesDefaultsTheUserOverrides)
{
    // An installation may ship its own machine defaults; the user's choice wins over them, and
    // the list of file types the first versions stored as their default reads as today's.
    platform::MachineRegistry().WriteInteger("System\\BufferMs", 480);
    EXPECT_EQ(BufferMs(), 480);
    SetBufferMs(300);
    EXPECT_EQ(BufferMs(), 300);
    // The user's setter leaves the machine's 480 in place.
    EXPECT_EQ(platform::MachineRegistry().ReadInteger("System\\BufferMs", 0), 480);
    // A stored list equal to the old default reads back as the current list, which holds *.flac
    // and *.m4a. Any other list, such as the lone *.mp3, reads back exactly as written.
    SetFileTypes("*.mp3;*.wma;*.wav");
    EXPECT_NE(FileTypes().find("*.flac"), std::string::npos);
    EXPECT_NE(FileTypes().find("*.m4a"), std::string::npos);
    SetFileTypes("*.mp3");
    EXPECT_EQ(FileTypes(), "*.mp3");
}

TEST_F(Settings, ReadingDefaultsCreatesTheUsersKeysLeavesTheInstallationAndLanguageLivesInTheBaseKey)
{
    // These getters are called only for their effect on the stores; their values are ignored.
    BufferMs();
    CoastUpTime();
    Language();
    const std::string base = platform::kTornelBaseKey;
    EXPECT_FALSE(platform::MachineStore().KeyExists(base + "\\System")) << "a read changed the installation's store";
    // The user's store, by contrast, gains the Player key from the reads alone.
    EXPECT_TRUE(platform::UserStore().KeyExists(base + "\\Player"));
    SetLanguage("Spanish");
    // Language is a value of the base key itself, not of a subkey. The result of Read is
    // dereferenced here without a check.
    EXPECT_EQ(platform::UserStore().Read(base, "Language")->text, "Spanish");
    EXPECT_EQ(Language(), "Spanish");
}

TEST_F(Settings, GuardedWritersFamiliesAndFixedDefaults)
{
    // A negative format is refused. On empty stores the default 0 stays, and after a valid 2 a
    // later -1 leaves the 2.
    SetRecorderFormat(-1);
    EXPECT_EQ(RecorderFormat(), 0);
    SetRecorderFormat(2);
    SetRecorderFormat(-1);
    EXPECT_EQ(RecorderFormat(), 2);

    const std::string defaultFile = RecorderFileName();
    EXPECT_EQ(defaultFile, platform::UserDataFolder() + "Recording/Tornel %Y-%m-%d %H-%M.wav");
    // An empty name is refused, so the default comes back.
    SetRecorderFileName("");
    EXPECT_EQ(RecorderFileName(), defaultFile);

    // Buttons 1 to 4 have fixed defaults and button 5 has none until one is set.
    EXPECT_EQ(FxButton(1), "Flanger");
    EXPECT_EQ(FxButton(4), "GraphicEq");
    EXPECT_EQ(FxButton(5), "");
    SetFxButton(5, "Echo");
    EXPECT_EQ(FxButton(5), "Echo");

    // The second argument is the caller's fallback, returned until a frequency is stored for that
    // controller.
    EXPECT_EQ(ControllerFrequency(1, 170), 170);
    SetControllerFrequency(1, 80);
    EXPECT_EQ(ControllerFrequency(1, 170), 80);

    // A shortcut that was never set reads as 0.
    EXPECT_EQ(KeyboardShortcut("Player1.Play"), 0);
    SetKeyboardShortcut("Player1.Play", 0x20);
    EXPECT_EQ(KeyboardShortcut("Player1.Play"), 0x20);

    EXPECT_EQ(DeviceKey(TDeviceRole::Monitor, "fallback"), "fallback");
    SetDeviceKey(TDeviceRole::Monitor, "Card [1]");
    EXPECT_EQ(DeviceKey(TDeviceRole::Monitor, "fallback"), "Card [1]");

    // The preset key joins Effects, the deck name and the effect name with backslashes.
    EXPECT_EQ(EffectPresetKey("Player1", "Echo"), "Effects\\Player1\\Echo");
    EXPECT_EQ(kJogFilterLength, 5);
}

// The variable points the derived paths at a fresh temp folder, so the expected paths are known in
// advance.
TEST_F(Settings, FoldersDeriveFromTheInstallationAndTheSkinListHoldsEverySkinFolder)
{
    const std::filesystem::path install = test::MakeTempFolder("install");
    ::setenv("TORNEL_INSTALL_DIR", install.c_str(), 1);
    EXPECT_EQ(SkinsFolder(), install.string() + "/Skins/");
    // The song number goes into the file name, so 2 gives Welcome2.wma.
    EXPECT_EQ(WelcomeSong(2), install.string() + "/Audio/Welcome2.wma");
    EXPECT_TRUE(SkinList().empty());
    for (const char* name : {"Velkor", "Dark", "Compact", "Wide"})
        std::filesystem::create_directories(install / "Skins" / name);
    test::WriteTextFile(install / "Skins" / "notes.txt", "not a skin");
    auto skins = SkinList();
    std::sort(skins.begin(), skins.end());
    // Only subfolders count, so notes.txt is left out. The sort is needed because the order
    // SkinList returns is not relied on.
    EXPECT_EQ(skins, (std::vector<std::string>{"Compact", "Dark", "Velkor", "Wide"}));
    ::unsetenv("TORNEL_INSTALL_DIR");
}

// The stream's password is kept in a file only the user may read, never among the settings; one
// an earlier version kept there moves to the file at the next save.
TEST_F(Settings, TheStreamPasswordIsKeptApartWhereOnlyTheUserReadsIt)
{
    // The password file is removed first, so a file left by an earlier run cannot satisfy the
    // checks.
    const std::filesystem::path secret = std::filesystem::path(platform::UserConfigFolder()) / "Tornel" / "stream-password";
    std::filesystem::remove(secret);
    // Finds the Stream\Password entry so the test can store a password the way an earlier version
    // did. The dereference assumes the entry exists.
    const TSetting& kept = *std::find_if(AllSettings().begin(), AllSettings().end(),
                                         [](const TSetting& s) { return std::string(s.path) == "Stream\\Password"; });
    WriteText(kept, "from-before");
    // With no password file present, StreamSetup falls back on the value kept among the settings.
    EXPECT_EQ(StreamSetup().password, "from-before");

    TStreamSetup setup = StreamSetup();
    setup.password = "s3cret pass";
    // Saving writes the password to the file and empties the setting.
    SetStreamSetup(setup);
    EXPECT_EQ(StreamSetup().password, "s3cret pass");
    EXPECT_EQ(ReadText(kept), "") << "the password stays among the settings";
    ASSERT_TRUE(std::filesystem::exists(secret));
    const auto perms = std::filesystem::status(secret).permissions();
    // Neither the group nor others may hold any permission bit on the file.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all), std::filesystem::perms::none);
    std::filesystem::remove(secret);
}
