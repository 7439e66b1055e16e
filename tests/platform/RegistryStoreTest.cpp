/*
 * Tests TRegistryStore, which keeps registry keys and values in a text file with a REGEDIT4
 * header, and TVRegistry, which reads and writes paths below a base key through such a store.
 * Stores on one file see each other's writes, and a damaged or oversized file is reported once,
 * read as far as it goes and copied aside before it is rewritten. An overlay file takes writes the
 * main file refuses and is read first, forked processes write at once without losing changes, and
 * a write failure is reported once with its cause. The reporters are global, so each test that
 * sets one clears it with nullptr before it ends.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/registry/RegistryStore.h"
#include "platform/registry/VRegistry.h"
#include "tests/support/TestFolders.h"

using namespace tornel::platform;
namespace fs = std::filesystem;

namespace {

// Copies the file's bytes into a string so the tests can compare text and hand it to
// TRegTree::Parse.
std::string ReadText(const fs::path& path)
{
    const auto bytes = tornel::test::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(RegistryStore, WritesReachTheFileAndAreSeenByAnotherStoreOnTheSameFile)
{
    const fs::path file = tornel::test::MakeTempFolder("store") / "user.reg";
    TRegistryStore first(file), second(file);
    EXPECT_FALSE(second.Read("K", "V").has_value());
    ASSERT_TRUE(first.Write("K", "V", TRegValue::Dword(7)));
    // The second store was built before the first one wrote, yet it sees the value, and it finds
    // it even though the key and value names are given in lower case.
    EXPECT_EQ(second.Read("k", "v")->dword, 7u);
    ASSERT_TRUE(second.Write("K", "W", TRegValue::String("x")));
    EXPECT_EQ(first.Read("K", "W")->text, "x");
    EXPECT_EQ(first.Read("K", "V")->dword, 7u); // the second writer kept the first one's value
    EXPECT_TRUE(ReadText(file).starts_with("REGEDIT4\n"));
    EXPECT_TRUE(first.DeleteKey("K"));
    EXPECT_FALSE(second.KeyExists("K"));
}

TEST(RegistryStore, AMalformedFileIsReportedOnceReadAsFarAsItGoesAndKeptBeforeARewrite)
{
    const fs::path folder = tornel::test::MakeTempFolder("malformed");
    const fs::path file = folder / "user.reg";
    // The fourth line is not a valid entry; A lies before it and B after it, so reading has to go
    // on past it.
    const std::string original = "REGEDIT4\n[K]\n\"A\"=dword:00000001\ngarbage here\n\"B\"=\"two\"\n";
    tornel::test::WriteTextFile(file, original);
    std::vector<std::string> reports;
    SetRegistryReporter([&](const std::string& message) { reports.push_back(message); });
    TRegistryStore store(file.string());
    EXPECT_EQ(store.Read("K", "A")->dword, 1u);
    EXPECT_EQ(store.Read("K", "B")->text, "two");
    EXPECT_EQ(store.Read("K", "A")->dword, 1u);
    // Three reads gave one report: a repeated lookup does not report the same damage again.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("line 4"), std::string::npos) << reports[0];

    ASSERT_TRUE(store.Write("K", "C", TRegValue::Dword(3)));
    // The first write keeps the damaged original byte for byte beside the file, under the
    // .malformed suffix, before rewriting it.
    EXPECT_EQ(ReadText(folder / "user.reg.malformed"), original);
    std::vector<std::string> problems;
    TRegTree::Parse(ReadText(file), &problems);
    // The rewritten file parses without problems, so the bad line was not carried over.
    EXPECT_TRUE(problems.empty());
    SetRegistryReporter(nullptr);
}

// Files no program of ours writes (a key nested thousands deep, megabytes of keys) are damaged
// files: reported once, read up to the limits, kept aside before a rewrite.
TEST(RegistryStore, AFileBeyondTheLimitsIsDamagedAndReadUpToThem)
{
    struct TCase
    {
        const char* name;
        std::string text;
        const char* report;
    };
    // A key path nested 5000 levels deep follows the readable A value, and B is given under that
    // deep key.
    std::string deep = "REGEDIT4\n[K]\n\"A\"=dword:00000001\n[";
    for (int i = 0; i < 5000; ++i) deep += "k\\";
    deep += "end]\n\"B\"=dword:00000002\n";
    std::string large = "REGEDIT4\n[K]\n\"A\"=dword:00000001\n";
    // Filler keys, each with a 100-character value, are added until the text reaches 10 MiB, well
    // past the 4 MB limit named in the expected report.
    for (int i = 0; large.size() < 10 * 1024 * 1024; ++i)
        large += "[Filler\\" + std::to_string(i) + "]\n\"V\"=\"" + std::string(100, 'x') + "\"\n";
    const TCase cases[] = {{"deep", deep, "nested too deep"}, {"large", large, "larger than 4 MB"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = tornel::test::MakeTempFolder(c.name);
        const fs::path file = folder / "user.reg";
        tornel::test::WriteTextFile(file, c.text);
        std::vector<std::string> reports;
        SetRegistryReporter([&](const std::string& message) { reports.push_back(message); });
        TRegistryStore store(file.string());
        EXPECT_EQ(store.Read("K", "A")->dword, 1u);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
        ASSERT_TRUE(store.Write("K", "C", TRegValue::Dword(3)));
        EXPECT_LT(fs::file_size(file), kMaxRegistryFileBytes) << "the rewrite keeps only what was read";
        ASSERT_TRUE(store.Write("K", "D", TRegValue::Dword(4)));
        EXPECT_FALSE(fs::exists(folder / "user.reg.malformed.1")) << "the file written back is not damaged";
        // In REGEDIT4 text a binary value takes more than one character per byte, so half the
        // limit in bytes already exceeds the limit once written.
        EXPECT_FALSE(store.Write("K", "E", TRegValue::Binary(std::vector<std::uint8_t>(kMaxRegistryFileBytes / 2, 7))))
            << "a change that would make the file too large to read back is refused";
        // The refused write changed nothing that was already kept.
        EXPECT_EQ(store.Read("K", "D")->dword, 4u);
        EXPECT_EQ(fs::file_size(folder / "user.reg.malformed"), c.text.size()) << "the original is kept whole";
        SetRegistryReporter(nullptr);
    }
}

TEST(RegistryStore, WritesRefusedByTheMainFileGoToTheOverlayWhichIsReadFirst)
{
    if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere; a read-only folder cannot be simulated";
    const fs::path install = tornel::test::MakeTempFolder("install");
    const fs::path overlay = tornel::test::MakeTempFolder("config") / "machine.reg";
    tornel::test::WriteTextFile(install / "machine.reg", "REGEDIT4\n[S]\n\"V\"=dword:00000001\n\"W\"=\"main\"\n");
    ::chmod(install.c_str(), 0555);
    TRegistryStore store((install / "machine.reg").string(), overlay.string());
    EXPECT_TRUE(store.Write("S", "V", TRegValue::Dword(2)));
    // The new V is read back from the overlay; W, never written, still comes from the read-only
    // main file.
    EXPECT_EQ(store.Read("S", "V")->dword, 2u);
    EXPECT_EQ(store.Read("S", "W")->text, "main");
    ::chmod(install.c_str(), 0755);
}

TEST(RegistryStore, TheOverlayTakesWritesWhenTheMainFileIsSuperseded)
{
    // Root can write anywhere, so exercise the overlay's reading order directly.
    const fs::path folder = tornel::test::MakeTempFolder("overlay");
    tornel::test::WriteTextFile(folder / "overlay.reg", "REGEDIT4\n[S]\n\"V\"=dword:00000009\n");
    tornel::test::WriteTextFile(folder / "main.reg", "REGEDIT4\n[S]\n\"V\"=dword:00000001\n\"X\"=\"m\"\n");
    TRegistryStore store((folder / "main.reg").string(), (folder / "overlay.reg").string());
    // The overlay's 9 wins over the main file's 1.
    EXPECT_EQ(store.Read("S", "V")->dword, 9u);
    // The names merge both files: V, present in each, is listed once, and X comes from the main
    // file alone.
    EXPECT_EQ(*store.ValueNames("S"), (std::vector<std::string>{"V", "X"}));
    // A write that reaches the main file removes the stale overlay value.
    ASSERT_TRUE(store.Write("S", "V", TRegValue::Dword(5)));
    EXPECT_EQ(store.Read("S", "V")->dword, 5u);
    // A store on the overlay alone no longer finds V there.
    EXPECT_EQ(TRegistryStore((folder / "overlay.reg").string()).Read("S", "V"), std::nullopt);
}

// Two processes write at once while a third is killed in the middle of its writes: no write of
// the survivors is lost and every version of the file that a reader sees parses completely.
TEST(RegistryStore, ConcurrentProcessesLoseNoWriteAndReadersNeverSeeAHalfFile)
{
    const fs::path file = tornel::test::MakeTempFolder("race") / "user.reg";
    constexpr int kWrites = 60;
    // Runs only in a forked child and ends it with _exit, so the child never returns into the test
    // or runs exit handlers; status 3 marks a refused write.
    auto writer = [&](const std::string& name, std::size_t payload) {
        TRegistryStore store(file.string());
        for (int i = 0; i < kWrites; ++i) {
            std::vector<std::uint8_t> bytes(payload, static_cast<std::uint8_t>(i));
            if (!store.Write("W\\" + name, "V" + std::to_string(i), TRegValue::Binary(bytes))) ::_exit(3);
        }
        ::_exit(0);
    };
    std::vector<pid_t> children;
    for (const char* name : {"one", "two"}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child never returns from writer, so only the parent records the pid.
        if (pid == 0) writer(name, 512);
        children.push_back(pid);
    }
    const pid_t victim = ::fork();
    ASSERT_GE(victim, 0);
    if (victim == 0) {
        TRegistryStore store(file.string());
        // Writes a 200000-byte value in an endless loop with a changing fill byte, so a kill at
        // any moment can land inside a write.
        for (std::uint8_t i = 0;; ++i) store.Write("Victim", "V", TRegValue::Binary(std::vector<std::uint8_t>(200000, i)));
    }

    // Read while they write: every file seen parses without a problem.
    int reads = 0, bad = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream in(file, std::ios::binary);
        // The file does not exist until the first write lands.
        if (!in) continue;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<std::string> problems;
        TRegTree::Parse(text, &problems);
        ++reads;
        // A read is bad if parsing reports a problem or a non-empty text lacks the header; an
        // empty file is let through.
        if (!problems.empty() || (!text.empty() && !text.starts_with("REGEDIT4"))) ++bad;
    }
    ::kill(victim, SIGKILL);
    ::waitpid(victim, nullptr, 0);
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Each writer must exit with 0, which it does only after all 60 of its writes succeeded.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_GT(reads, 0);
    EXPECT_EQ(bad, 0);

    // A write after the kill still goes through (the lock died with its holder).
    TRegistryStore store(file.string());
    ASSERT_TRUE(store.Write("After", "V", TRegValue::Dword(1)));
    std::vector<std::string> problems;
    const TRegTree tree = TRegTree::Parse(ReadText(file), &problems);
    EXPECT_TRUE(problems.empty());
    // All 120 values of the two writers survive, each holding 512 bytes equal to its own index.
    for (const char* name : {"one", "two"})
        for (int i = 0; i < kWrites; ++i) {
            const TRegValue* value = tree.Find(std::string("W\\") + name, "V" + std::to_string(i));
            ASSERT_NE(value, nullptr) << name << " " << i;
            EXPECT_EQ(value->bytes, std::vector<std::uint8_t>(512, static_cast<std::uint8_t>(i)));
        }
}

TEST(VRegistry, PathsTypesDefaultsAndKeyCreation)
{
    const fs::path file = tornel::test::MakeTempFolder("vreg") / "user.reg";
    TRegistryStore store(file.string());
    TVRegistry registry(store, "Software\\Quellan\\Tornel\\1.0");

    // The value is missing, so the default comes back.
    EXPECT_EQ(registry.ReadInteger("System\\BufferMs", 200), 200);
    EXPECT_TRUE(store.KeyExists("Software\\Quellan\\Tornel\\1.0\\System")); // reading opened (created) the key
    EXPECT_EQ(registry.ReadString("Language", "English"), "English");

    registry.WriteString("Language", "French");
    EXPECT_EQ(store.Read("Software\\Quellan\\Tornel\\1.0", "Language")->text, "French"); // in the base key
    registry.WriteString("System\\BufferMs", "not a number");
    EXPECT_EQ(registry.ReadInteger("System\\BufferMs", 200), 200); // the wrong type reads as the default
    // A negative integer is kept as written.
    registry.WriteInteger("System\\BufferMs", -5);
    EXPECT_EQ(registry.ReadInteger("System\\BufferMs", 200), -5);
    // An integer read as a string also gives the default, so the type check works both ways.
    EXPECT_EQ(registry.ReadString("System\\BufferMs", "d"), "d");

    // A key that was never made has no list at all, rather than an empty one.
    EXPECT_FALSE(registry.GetValueNames("Nothing").has_value());
    EXPECT_EQ(*registry.GetValueNames("System"), std::vector<std::string>{"BufferMs"});
    registry.DeleteValue("System\\BufferMs");
    // Once the value is deleted, the default is read again.
    EXPECT_EQ(registry.ReadInteger("System\\BufferMs", 1), 1);
}

TEST(VRegistry, StreamsWriteOnlyWhatWasWritten)
{
    const fs::path file = tornel::test::MakeTempFolder("stream") / "user.reg";
    TRegistryStore store(file.string());
    TVRegistry registry(store, "Software\\Quellan\\Tornel\\1.0");
    // A write stream released without a byte written leaves no value behind.
    registry.OpenStream("Effects\\Player1\\Echo\\Empty", TVRegistry::TStreamMode::Write).reset();
    EXPECT_FALSE(registry.ReadBinary("Effects\\Player1\\Echo\\Empty").has_value());
    {
        auto stream = registry.OpenStream("Effects\\Player1\\Echo\\Long", TVRegistry::TStreamMode::Write);
        const std::uint32_t values[] = {1, 2, 3};
        stream->Write(values, sizeof values);
    }
    auto stream = registry.OpenStream("Effects\\Player1\\Echo\\Long", TVRegistry::TStreamMode::Read);
    std::uint32_t read[4] = {};
    // Sixteen bytes are asked for, and the 12 that were written come back.
    EXPECT_EQ(stream->Read(read, sizeof read), 12u);
    EXPECT_EQ(read[2], 3u);
    // Only Long is listed, since the Empty stream stored nothing.
    EXPECT_EQ(*registry.GetValueNames("Effects\\Player1\\Echo"), std::vector<std::string>{"Long"});
}

namespace tornel::platform {
namespace {

// A change that cannot be written is reported once, with its cause, until a write succeeds.
TEST(RegistryWriteFailure, IsReportedOnceWithItsCause)
{
    std::vector<std::pair<TRegistryWriteProblem, std::string>> reports;
    // Collects each report's problem and path.
    SetRegistryWriteReporter([&](TRegistryWriteProblem problem, const std::string& path) {
        reports.emplace_back(problem, path);
    });
    const std::filesystem::path folder = tornel::test::MakeTempFolder("unwritable");
    // A folder where the file should be.
    std::filesystem::create_directories(folder / "user.reg");
    {
        TRegistryStore store((folder / "user.reg").string());
        EXPECT_FALSE(store.Write("Software\\Test", "A", TRegValue::Dword(1)));
        EXPECT_FALSE(store.Write("Software\\Test", "B", TRegValue::Dword(2)));
        // Two refused writes gave one report.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, TRegistryWriteProblem::IsFolder);
        EXPECT_EQ(reports[0].second, (folder / "user.reg").string());
    }
    // A folder that cannot be written (a read-only mount, which holds for root too).
    reports.clear();
    const std::filesystem::path readOnly = folder / "ro";
    std::filesystem::create_directories(readOnly);
    // Mounting needs privilege; where it fails, this part of the test is skipped.
    if (::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0) {
        TRegistryStore store((readOnly / "user.reg").string());
        EXPECT_FALSE(store.Write("Software\\Test", "A", TRegValue::Dword(1)));
        ::umount2(readOnly.c_str(), MNT_DETACH);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].first, TRegistryWriteProblem::FolderNotWritable);
    }
    // Clears the global reporter so later tests run without it.
    SetRegistryWriteReporter(nullptr);
}

} // namespace
} // namespace tornel::platform
