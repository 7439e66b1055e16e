// The recorder: names, the format setting, the library entry, and recordings that survive a
// killed process and a full disk.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <span>
#include <cstring>
#include <filesystem>
#include <thread>

#include "RecordingTestSupport.h"
#include "settings/Settings.h"
#include "recording/FileWaveWriter.h"
#include "recording/RecorderObject.h"
#include "foundation/BindingInterfaces.h"
#include "foundation/InterfacedObject.h"
#include "tests/support/TestFolders.h"

namespace tornel::recording {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Pcm;
using test::TToneSink;

// The take's name from its pattern: date and time filled in, and nothing the fields give leaves
// the folder.
TEST(ExpandTakeName, FillsTheDateAndTimeAndNeverLeavesTheFolder)
{
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 17;
    when.tm_hour = 21;
    when.tm_min = 4;
    when.tm_isdst = -1;
    // A fixed local time; tm_isdst -1 lets mktime decide on daylight saving, so the expansion
    // matches the local fields whatever the zone.
    const std::time_t start = std::mktime(&when);
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {
        {"/rec/Tornel %Y-%m-%d %H-%M.flac", "/rec/Tornel 2026-12-17 21-04.flac"},
        {"/rec/Mix.wav", "/rec/Mix.wav"},
        {"/rec/%D set.mp3", "/rec/12-17-26 set.mp3"}, // %D gives slashes
        {"/rec/..%Y...ogg", "/rec/.2026.ogg"},
        {"/rec/%%", "/rec/%"},
        {"/rec/%p%%..", "/rec/PM%."},
    };
    // The expected names show that a slash produced by a field becomes a dash and that dot runs
    // are shortened, so no ".." can come out of the pattern; "%%" gives a single percent sign.
    for (const auto& c : cases) EXPECT_EQ(ExpandTakeName(c.name, start), c.expected) << c.name;
}

TEST(UniqueRecordingName, NeverNamesAFileThatExists)
{
    struct TCase
    {
        std::vector<std::string> present;
        std::string name;
        std::int32_t format;
        std::string expected;
    };
    // Worked cases: existing names push the suffix up through -1, -2; the format picks the
    // extension (0 .wav, 1 and 3 .wma, 4 .flac, 5 .mp3, 6 .ogg, 7 .opus), and format 8 keeps the
    // name as given.
    const TCase cases[] = {
        {{}, "Mix.wav", 0, "Mix.wav"},
        {{"Mix.wav", "Mix-1.wav"}, "Mix.wav", 0, "Mix-2.wav"},
        {{"Mix.wav"}, "Mix", 0, "Mix-1.wav"},
        {{}, "Mix.wav", 1, "Mix.wma"},
        {{"Mix.wma"}, "Mix.wav", 3, "Mix-1.wma"},
        {{"Mix.wav"}, "Mix.wma", 0, "Mix-1.wav"},
        {{}, "Mix.wav", 4, "Mix.flac"},
        {{"Mix.mp3"}, "Mix.wav", 5, "Mix-1.mp3"},
        {{}, "Mix", 6, "Mix.ogg"},
        {{}, "Mix.wav", 7, "Mix.opus"},
        {{}, "Mix.wav", 8, "Mix.wav"}, // no format: never a ".wma" name
    };
    for (const TCase& c : cases) {
        const fs::path folder = tornel::test::MakeTempFolder("names");
        for (const auto& file : c.present) tornel::test::WriteTextFile(folder / file, "keep");
        EXPECT_EQ(fs::path(UniqueRecordingName((folder / c.name).string(), c.format)).filename(), c.expected)
            << c.name << " format " << c.format;
        // The files already there still hold their four bytes of "keep": choosing a name never
        // overwrites.
        for (const auto& file : c.present) EXPECT_EQ(tornel::test::ReadFile(folder / file).size(), 4u);
    }
}

// Stands in for the library: it records each call with its tags and answers refusal, which stays
// empty to accept and holds the reason to refuse.
class TLibraryDouble final : public IRecordingLibrary
{
public:
    std::string AddRecording(const std::string& fileName, const TRecordingTags& tags) override
    {
        calls.emplace_back(fileName, tags);
        return refusal;
    }
    std::string refusal;
    std::vector<std::pair<std::string, TRecordingTags>> calls;
};

struct TRecorderFixture : ::testing::Test
{
    fs::path folder = tornel::test::MakeTempFolder("rec");
    TLibraryDouble library;
    std::vector<std::string> messages;
    std::int32_t format = 0;

    TRecorderObjectOptions Options()
    {
        TRecorderObjectOptions options;
        options.fileName = (folder / "Mix.wav").string();
        options.bufferMs = 200;
        // Read on each call, so a test can change format after the options are made.
        options.format = [this] { return format; };
        options.library = &library;
        options.deviceFromSettings = false;
        options.showMessage = [this](const std::string& text) { messages.push_back(text); };
        // A fixed clock, so the take's title carries a known time, 21:05:09.
        options.now = [] {
            std::tm at{};
            at.tm_year = 126;
            at.tm_mon = 11;
            at.tm_mday = 16;
            at.tm_hour = 21;
            at.tm_min = 5;
            at.tm_sec = 9;
            at.tm_isdst = -1;
            return std::mktime(&at);
        };
        return options;
    }
};

// Feeds a recorder's mixer like a player on the recorded channel would.
struct TFeed
{
    com::TComPtr<platform::sound::IDirectSoundBuffer> buffer;
    std::uint32_t offset = 0;
    // A one-second ring of the default format, playing and looping, made by the recorder's own
    // mixer so it is tapped.
    explicit TFeed(TBufferMixer& mixer) : buffer(mixer.CreateTapBuffer())
    {
        auto pcm = Pcm();
        platform::sound::DSBUFFERDESC description;
        description.dwBufferBytes = 44100 * 4;
        description.lpwfxFormat = &pcm;
        EXPECT_EQ(buffer->Initialize(nullptr, &description), com::S_OK);
        buffer->Play(0, 0, platform::sound::DSBPLAY_LOOPING);
    }
    void Write(std::uint32_t frames)
    {
        void* p1 = nullptr;
        void* p2 = nullptr;
        std::uint32_t n1 = 0, n2 = 0;
        ASSERT_EQ(buffer->Lock(offset, frames * 4, &p1, &n1, &p2, &n2, 0), com::S_OK);
        std::memset(p1, 0x22, n1);
        // The second part is non-null only when the region wraps past the ring's end.
        if (p2) std::memset(p2, 0x22, n2);
        buffer->Unlock(p1, n1, p2, n2);
        // The write position moves on modulo the ring size, so successive writes follow one
        // another around the ring.
        offset = (offset + frames * 4) % (44100 * 4);
    }
};

// Polls every 5 ms until done holds; answers false once limit has passed, so a test can fail
// instead of hanging.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST_F(TRecorderFixture, RecordingTwiceMakesMixThenMix1AndEachGoesToTheLibrary)
{
    auto recorderRef = foundation::NewObject<TRecorderObject>(Options());
    TRecorderObject& recorder = *recorderRef;
    TFeed feed(*recorder.GetMixer());
    // DisplayTick answers the names of the properties that changed since the last tick, so the
    // second call is empty.
    EXPECT_EQ(recorder.DisplayTick(), std::vector<std::string>{"ViewRecord"}) << "the first tick reports the state";
    EXPECT_TRUE(recorder.DisplayTick().empty());
    for (const char* expected : {"Mix.wav", "Mix-1.wav"}) {
        recorder.Record();
        ASSERT_EQ(recorder.RecordIndex(), 1) << (messages.empty() ? "" : messages.back());
        EXPECT_EQ(recorder.DisplayTick(), (std::vector<std::string>{"Elapsed", "ViewRecord"})) << "the time shows";
        feed.Write(4410);
        auto* player = &recorder.Player();
        // The recorder writes on its own thread, so the test waits for 44 header bytes plus 4410
        // frames of 4 bytes, 17684 bytes in all.
        ASSERT_TRUE(WaitFor([&] { return fs::exists(folder / expected) && fs::file_size(folder / expected) >= 44 + 4410 * 4; }));
        EXPECT_EQ(fs::path(player->FileName()).filename(), expected);
        recorder.Record();
        EXPECT_EQ(recorder.RecordIndex(), 0);
        EXPECT_EQ(recorder.DisplayTick(), (std::vector<std::string>{"Elapsed", "ViewRecord"})) << "and goes";
        // 4410 frames of stereo come back as 8820 samples: everything fed was kept.
        EXPECT_EQ(test::ReadSamples((folder / expected).string()).size(), 4410u * 2) << expected;
    }
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(library.calls.size(), 2u);
    EXPECT_EQ(fs::path(library.calls[1].first).filename(), "Mix-1.wav");
    const TRecordingTags& tags = library.calls[0].second;
    // The title comes from the fixed clock in the options.
    EXPECT_EQ(tags.title, "DJ Mix - 21:05:09");
    EXPECT_EQ(tags.album, "Personal Collection");
    EXPECT_EQ(tags.artist, "Personal");
    EXPECT_EQ(tags.genre, "DJ Mix");
    EXPECT_EQ(tags.info, "Recorded with Tornel");
}

// A recording the program did not live to finish is told about and catalogued at the next
// start; one that was finished leaves nothing behind.
TEST_F(TRecorderFixture, AnInterruptedRecordingIsCataloguedAtTheNextStart)
{
    std::string recorded;
    {
        auto recorderRef = foundation::NewObject<TRecorderObject>(Options());
        TFeed feed(*recorderRef->GetMixer());
        recorderRef->Record();
        ASSERT_EQ(recorderRef->RecordIndex(), 1);
        recorded = recorderRef->Player().FileName();
        feed.Write(4410);
        ASSERT_TRUE(WaitFor([&] { return fs::file_size(recorded) >= 44 + 4410 * 4; }));
        // What a crash leaves: the marker of the recording under way, which an orderly end removes.
        ASSERT_TRUE(fs::exists(fs::path(settings::RecordingFolder()) / ".unfinished"));
        // Copied aside because destroying the recorder at the end of the scope removes the marker,
        // as an orderly end does.
        fs::copy_file(fs::path(settings::RecordingFolder()) / ".unfinished", folder / "marker");
    }
    EXPECT_FALSE(fs::exists(fs::path(settings::RecordingFolder()) / ".unfinished"));
    // Destroying a recorder that was still recording adds nothing to the library and shows
    // nothing.
    ASSERT_TRUE(library.calls.empty());
    ASSERT_TRUE(messages.empty());
    // Putting the marker back recreates what a crash leaves before the next start.
    fs::copy_file(folder / "marker", fs::path(settings::RecordingFolder()) / ".unfinished");

    // Constructing the next recorder is enough to find the marker, catalogue the take, show one
    // message and remove the marker.
    auto next = foundation::NewObject<TRecorderObject>(Options());
    ASSERT_EQ(library.calls.size(), 1u);
    EXPECT_EQ(library.calls[0].first, recorded);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("was interrupted"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(recorded), std::string::npos) << messages[0];
    EXPECT_FALSE(fs::exists(fs::path(settings::RecordingFolder()) / ".unfinished")) << "told once";
}

// What a program killed between two header updates leaves: sound on disk past the sizes in the
// header. The repair at the next start brings the sizes up to the whole frames there.
TEST(RepairWaveHeader, SizesFollowTheWholeFramesOnDisk)
{
    auto u32At = [](const std::vector<std::uint8_t>& bytes, std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    const struct
    {
        const char* name;
        std::uint32_t claimedBytes; // the data size the header says
        std::uint32_t onDiskBytes;  // data bytes on disk
        bool repaired;              // RepairWaveHeader's answer
        std::uint32_t dataBytes;    // the data size afterwards
    } cases[] = {
        {"header behind", 4000, 40000, true, 40000},
        {"half a frame at the end", 4000, 40002, true, 40000},
        {"header right", 40000, 40000, true, 40000},
        {"header zero", 0, 8, true, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = tornel::test::MakeTempFolder("repair") / "cut.wav";
        // Data bytes on disk are all 0x11; only the header's two size fields are varied.
        std::vector<std::uint8_t> bytes(44 + c.onDiskBytes, 0x11);
        auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
        std::memcpy(bytes.data(), "RIFF", 4);
        // The RIFF size is 36 plus the claimed data size, as a consistent header would have it.
        put(4, 36 + c.claimedBytes);
        std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
        put(16, 16);
        const std::uint8_t fmt[] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
        std::memcpy(bytes.data() + 20, fmt, sizeof fmt);
        std::memcpy(bytes.data() + 36, "data", 4);
        put(40, c.claimedBytes);
        tornel::test::WriteFile(file, bytes);
        EXPECT_EQ(RepairWaveHeader(file.string()), c.repaired);
        // In every case the data size becomes the whole frames on disk, the RIFF size follows it,
        // and a trailing partial frame is cut from the file: 40002 bytes of data become 40000.
        const std::vector<std::uint8_t> after = tornel::test::ReadFile(file);
        EXPECT_EQ(u32At(after, 40), c.dataBytes);
        EXPECT_EQ(u32At(after, 4), 36 + c.dataBytes);
        EXPECT_EQ(after.size(), 44 + c.dataBytes);
    }
    const fs::path text = tornel::test::MakeTempFolder("repair") / "text.wav";
    tornel::test::WriteTextFile(text, "not a wave file at all, only words");
    EXPECT_FALSE(RepairWaveHeader(text.string()));
    // A file that is not a WAV file is not repaired and keeps all 34 bytes.
    EXPECT_EQ(tornel::test::ReadFile(text).size(), 34u) << "left as it was";
}

// A finished recording the library refuses is named to the user with the library's reason.
TEST_F(TRecorderFixture, ARecordingTheLibraryRefusesIsNamedWithTheReason)
{
    library.refusal = "the disk is full";
    auto recorder = foundation::NewObject<TRecorderObject>(Options());
    TFeed feed(*recorder->GetMixer());
    recorder->Record();
    const std::string recorded = recorder->Player().FileName();
    feed.Write(4410);
    ASSERT_TRUE(WaitFor([&] { return fs::file_size(recorded) >= 44 + 4410 * 4; }));
    recorder->Record();
    ASSERT_EQ(messages.size(), 1u);
    // The message names the kept file and ends with the library's reason followed by a full stop.
    EXPECT_EQ(messages[0], "The recording " + recorded + " is kept, but it was not added to the library: the disk is full.");
}

// With no room left on the disk a recording says it cannot start, and makes no empty file. (A
// small memory file system stands for the disk; skipped where mounts are not allowed.)
TEST_F(TRecorderFixture, OnAFullDiskARecordingSaysItCannotStart)
{
    const fs::path disk = tornel::test::MakeTempFolder("fulldisk");
    // Mounting needs privileges, so the test is skipped where the mount fails.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) GTEST_SKIP() << "no mounts here";
    // 252 KB of filler on a 256 KB file system leave 4 KB.
    tornel::test::WriteFile(disk / "filler", std::vector<std::uint8_t>(252 * 1024, 0)); // 4 KB left
    for (std::int32_t f : {0, 1}) {
        format = f;
        messages.clear();
        TRecorderObjectOptions options = Options();
        options.fileName = (disk / "Mix.wav").string();
        auto recorder = foundation::NewObject<TRecorderObject>(std::move(options));
        recorder->Record();
        EXPECT_EQ(recorder->RecordIndex(), 0);
        ASSERT_EQ(messages.size(), 1u);
        // The message names the file with the extension of the format asked for, and that file
        // must not exist afterwards.
        const std::string expected = (disk / (f ? "Mix.wma" : "Mix.wav")).string();
        EXPECT_EQ(messages[0], "The recording cannot start: the disk that holds " + expected + " is full.");
        EXPECT_FALSE(fs::exists(expected));
    }
    ::umount2(disk.c_str(), MNT_DETACH);
}

// A skin button bound to "Record", and an observer of the recorder's property channel.
class TButton final : public foundation::TInterfaced<foundation::TInterfacedObject, foundation::IPressBinding,
                                                     foundation::IIndexBinding, foundation::IObserver,
                                                     foundation::IPropertyObserver>
{
public:
    // Bind passes the recorder's handlers in; the test keeps them to press the button and read its
    // index as a skin would.
    void SetPressHandler(foundation::TCommand handler) override { press = std::move(handler); }
    void SetReleaseHandler(foundation::TCommand) override {}
    void SetIndexGetter(foundation::TIntGetter getter) override { index = std::move(getter); }
    void SetIndexChange(foundation::TIntChange) override {}
    void Update(std::int32_t, foundation::INotifier*, void*) override {}
    // Each property name the recorder reports is kept in order, singly or in batches.
    void PropertyChanged(const std::string& name) override { changed.push_back(name); }
    void PropertiesChanged(std::span<const std::string> names) override
    {
        changed.insert(changed.end(), names.begin(), names.end());
    }
    foundation::TCommand press;
    foundation::TIntGetter index;
    std::vector<std::string> changed;
};

TEST_F(TRecorderFixture, TheSkinPressesRecordAndHearsViewRecordOnTheDisplayTick)
{
    auto recorder = foundation::NewObject<TRecorderObject>(Options());
    auto button = foundation::NewObject<TButton>();
    com::TComPtr<foundation::ISkinObject> child;
    // Record is a binding, not a child object, and Play is not bound at all.
    EXPECT_FALSE(recorder->GetChild("Record", child));
    EXPECT_FALSE(recorder->Bind("Play", button->AsUnknown()));
    ASSERT_TRUE(recorder->Bind("Record", button->AsUnknown()));
    ASSERT_TRUE(button->press && button->index);
    recorder->Attach(foundation::kPropertyCode, button.Get());
    std::int32_t ms = 50;
    // The tick's argument points to the milliseconds since the last tick.
    recorder->Update(foundation::kTickCode, nullptr, &ms);
    EXPECT_EQ(button->changed, std::vector<std::string>{"ViewRecord"}) << "the first tick reports the state";
    EXPECT_EQ(button->index(), 0);
    button->press();
    EXPECT_EQ(button->index(), 1);
    recorder->Update(foundation::kTickCode, nullptr, &ms);
    recorder->Update(foundation::kTickCode, nullptr, &ms);
    // Two ticks after the press add Elapsed and ViewRecord once; the second tick adds nothing.
    EXPECT_EQ(button->changed, (std::vector<std::string>{"ViewRecord", "Elapsed", "ViewRecord"}))
        << "one change of the state and of the time shown, reported once";
    button->press();
    EXPECT_EQ(button->index(), 0);
    // The second press stops the take, which leaves the file on disk and one entry in the library.
    EXPECT_TRUE(fs::exists(folder / "Mix.wav"));
    EXPECT_EQ(library.calls.size(), 1u);
    // The button is detached before it and the recorder go out of scope.
    recorder->DetachAll(button.Get());
}

TEST_F(TRecorderFixture, AMissingFolderIsMadeAndAnImpossiblePathIsRefusedWithAMessage)
{
    auto options = Options();
    // Three levels of folders that do not exist yet are made when the take starts.
    options.fileName = (folder / "Sets" / "2026" / "Mix.wav").string();
    auto recorder = foundation::NewObject<TRecorderObject>(options);
    recorder->Record();
    EXPECT_EQ(recorder->RecordIndex(), 1) << (messages.empty() ? "" : messages[0]);
    recorder->Record();
    EXPECT_TRUE(fs::exists(folder / "Sets" / "2026" / "Mix.wav"));

    // A file where a folder is needed makes the path impossible, so that take is refused with a
    // message.
    tornel::test::WriteTextFile(folder / "file", "not a folder");
    options.fileName = (folder / "file" / "Mix.wav").string();
    auto refused = foundation::NewObject<TRecorderObject>(options);
    refused->Record();
    EXPECT_EQ(refused->RecordIndex(), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Couldn't create output file for recording"), std::string::npos) << messages[0];
    EXPECT_EQ(library.calls.size(), 1u) << "only the recording that was made";
}

TEST_F(TRecorderFixture, AFormatOutOfRangeIsRefusedWithAMessageAndWritesNothing)
{
    // -1 and 8 are both outside the recorder's accepted formats.
    for (std::int32_t bad : {-1, 8}) {
        format = bad;
        messages.clear();
        auto recorderRef = foundation::NewObject<TRecorderObject>(Options());
    TRecorderObject& recorder = *recorderRef;
        recorder.Record();
        EXPECT_EQ(recorder.RecordIndex(), 0);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("format"), std::string::npos) << messages[0];
        // Nothing at all appears in the folder, under any extension.
        EXPECT_TRUE(fs::is_empty(folder)) << "no file, neither .wav nor .wma";
        EXPECT_TRUE(library.calls.empty());
    }
}

TEST_F(TRecorderFixture, FormatOneRecordsAWmaFile)
{
    format = 1;
    auto recorderRef = foundation::NewObject<TRecorderObject>(Options());
    TRecorderObject& recorder = *recorderRef;
    TFeed feed(*recorder.GetMixer());
    recorder.Record();
    ASSERT_EQ(recorder.RecordIndex(), 1);
    feed.Write(44100 / 2);
    auto* player = &recorder.Player();
    EXPECT_EQ(fs::path(player->FileName()).filename(), "Mix.wma");
    // Gives the recorder's thread time to pull and encode at least one buffer before the take is
    // stopped.
    std::this_thread::sleep_for(200ms);
    recorder.Record();
    // Probe's output must name the WMA codec the file was encoded with.
    EXPECT_NE(test::Probe((folder / "Mix.wma").string()).find("codec_name=wmav2"), std::string::npos);
}

TEST(RecorderPlayer, PullsEveryQuarterOfTheBufferTimeUpToTheBufferTime)
{
    TRecorderPlayerOptions options;
    options.bufferMs = 200;
    auto player = com::MakeComObject<TRecorderPlayer>("unused.wav", Pcm(), options);
    // 200 ms at 44100 Hz of 4-byte frames is 8820 frames, 35280 bytes; the period is a quarter of
    // the buffer time, 50 ms.
    EXPECT_EQ(player->TransferBytes(), 35280u);
    EXPECT_EQ(player->PeriodMs(), 50u);
}

// A write error on the recorder's thread stops the recording; the message and the library entry
// arrive at the next display tick; the file keeps what was written.
TEST_F(TRecorderFixture, AWriteErrorStopsTheRecordingWithAMessageAndKeepsTheFile)
{
    // Wraps the real WAV writer and answers false for every write once 4410 frames have gone
    // through; the check comes before the count, so the write that reaches 4410 still succeeds.
    class TFailingWriter final : public com::TComObject<IAudioWriter>
    {
    public:
        TFailingWriter(const std::string& name, const WAVEFORMATEX& pcm)
            : m_inner(com::MakeComObject<TFileWaveWriter>(name, pcm, pcm)), m_name(name)
        {
        }
        bool Write(const void* data, std::uint32_t frames) noexcept override
        {
            if (m_written >= 4410) return false;
            m_written += frames;
            return m_inner->Write(data, frames);
        }
        void GetFormat(WAVEFORMATEX& format) noexcept override { m_inner->GetFormat(format); }
        // The error text is built as a write failure for this file, as the recorder would show it.
        std::string GetLastError() noexcept override { return WriteFailureText(m_name, "device gone"); }

    private:
        com::TComPtr<TFileWaveWriter> m_inner;
        std::string m_name;
        std::uint32_t m_written = 0;
    };
    auto options = Options();
    options.writerFactory = [](const std::string& name, std::int32_t, const WAVEFORMATEX& pcm) {
        return com::TComPtr<IAudioWriter>(com::MakeComObject<TFailingWriter>(name, pcm).Get());
    };
    auto recorderRef = foundation::NewObject<TRecorderObject>(options);
    TRecorderObject& recorder = *recorderRef;
    TFeed feed(*recorder.GetMixer());
    // These ticks drain the state already reported, so the later tick shows only what the stop
    // changed.
    recorder.DisplayTick();
    recorder.Record();
    ASSERT_EQ(recorder.RecordIndex(), 1);
    recorder.DisplayTick();
    feed.Write(4410);
    ASSERT_TRUE(WaitFor([&] { return fs::file_size(folder / "Mix.wav") >= 44 + 4410 * 4; }));
    feed.Write(4410);
    // The failed write stops the take on the recorder's thread without any Record call.
    ASSERT_TRUE(WaitFor([&] { return recorder.RecordIndex() == 0; })) << "the recording stopped by itself";
    EXPECT_EQ(recorder.DisplayTick(), (std::vector<std::string>{"Elapsed", "ViewRecord"}));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Recording stopped"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("Mix.wav"), std::string::npos) << messages[0];
    ASSERT_EQ(library.calls.size(), 1u);
    // Only the first 4410 frames reached the file; the failing batch was never written.
    EXPECT_EQ(test::ReadSamples((folder / "Mix.wav").string()).size(), 4410u * 2);
}

// Runs body in a child process; answers its exit status (or the signal that ended it) and
// whatever it wrote to its pipe.
struct TChild
{
    pid_t pid = -1;
    int out = -1;
};
template <class F>
TChild Spawn(F body)
{
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // The child runs body with the write end of the pipe and leaves through _exit, skipping
    // destructors and exit handlers it inherited from the test process.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        body(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

std::string ReadAll(int fd)
{
    std::string text;
    char chunk[512];
    // Reads until end of file or an error, then closes the descriptor.
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, std::size_t(n));
    ::close(fd);
    return text;
}

// Seconds of audio that ffmpeg decodes from a file (what a player gets out of it).
double DecodedSeconds(const std::string& path)
{
    std::uint64_t bytes = 0;
    // ffmpeg decodes to raw 16-bit stereo at 44100 Hz on its output; every 176400 bytes counted
    // are one second.
    if (FILE* pipe = ::popen(("ffmpeg -v error -i '" + path + "' -f s16le -ac 2 -ar 44100 - 2>/dev/null").c_str(), "r")) {
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) bytes += n;
        ::pclose(pipe);
    }
    return double(bytes) / (44100.0 * 4);
}

// The program killed ten seconds into a recording: the file plays up to a bounded loss, in
// ffprobe and in ffmpeg, as it is (a WAV file's header and a WMA file's header are kept
// current while recording).
TEST(RecorderCrash, ARecordingKilledAfterTenSecondsPlaysUpToItsLastSecond)
{
    const struct
    {
        std::int32_t format;
        const char* name;
        double leastSeconds;
    } cases[] = {{0, "Mix.wav", 9.5},  {1, "Mix.wma", 8.0}, {4, "Mix.flac", 9.3},
                 {5, "Mix.mp3", 9.3}, {6, "Mix.ogg", 9.3}, {7, "Mix.opus", 9.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = tornel::test::MakeTempFolder("killed") / c.name;
        const std::int32_t format = c.format;
        // The child records a tone and reports on the pipe, every 10 ms, how many frames the sink
        // has delivered.
        TChild child = Spawn([&](int out) {
            TToneSink source;
            TRecorderPlayerOptions options;
            options.bufferMs = 200;
            options.format = [format] { return format; };
            auto player = com::MakeComObject<TRecorderPlayer>(path.string(), Pcm(), options);
            player->SetSink(&source);
            if (com::Failed(player->Start())) ::_exit(3);
            for (;;) { // report the frames delivered until killed
                const std::uint64_t frames = source.m_delivered;
                if (::write(out, &frames, sizeof frames) != sizeof frames) ::_exit(4);
                std::this_thread::sleep_for(10ms);
            }
        });
        std::uint64_t frames = 0;
        const auto end = std::chrono::steady_clock::now() + 15s;
        // The parent reads counts until 441000 frames, ten seconds, have been delivered or 15 s
        // have passed.
        while (frames < 10 * 44100 && std::chrono::steady_clock::now() < end)
            if (::read(child.out, &frames, sizeof frames) != sizeof frames) break;
        ::kill(child.pid, SIGKILL);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        ::close(child.out);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child was recording when it was killed";
        ASSERT_GE(frames, 10u * 44100) << "ten seconds were played";

        // For the lossless formats the frames themselves are checked, every 997th one: the left
        // side against the sink's tone, the right side against the frame number kept in 15 bits.
        if (c.format == 0 || c.format == 4) { // lossless: every frame as it was played
            const auto samples = test::ReadSamples(path.string());
            EXPECT_GE(samples.size(), std::size_t(c.leastSeconds * 44100) * 2) << "through the input mapper";
            for (std::size_t i = 0; i < samples.size() / 2; i += 997) {
                ASSERT_EQ(samples[2 * i], TToneSink::Tone(i)) << "frame " << i;
                ASSERT_EQ(samples[2 * i + 1], std::int16_t(i & 0x7FFF)) << "frame " << i;
            }
        }
        const std::string probe = test::Probe(path.string());
        const auto at = probe.find("duration=");
        ASSERT_NE(at, std::string::npos) << probe;
        EXPECT_GE(std::stod(probe.substr(at + 9)), c.leastSeconds) << probe;
        EXPECT_GE(DecodedSeconds(path.string()), c.leastSeconds) << "decoded by ffmpeg";
    }
}

// The disk fills during a recording (a file size limit stands in for it): the recording stops
// with a message naming the file, and the file holds what fitted and plays.
TEST(RecorderDiskFull, AFileSizeLimitStopsTheRecordingWithTheMessageAndTheFileHoldsWhatFitted)
{
    const struct
    {
        std::int32_t format;
        const char* name;
        rlim_t limit;         // bytes
        double leastSeconds;  // what fitted, less the last pull and the last second's packets
    } cases[] = {{0, "Mix.wav", 300000, (300000.0 - 44 - 35280) / 176400}, {1, "Mix.wma", 48000, 3.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = tornel::test::MakeTempFolder("full") / c.name;
        const std::int32_t format = c.format;
        const rlim_t limitBytes = c.limit;
        TChild child = Spawn([&](int out) {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{limitBytes, limitBytes};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            TToneSink source;
            TRecorderPlayerOptions options;
            options.bufferMs = 200;
            options.format = [format] { return format; };
            auto player = com::MakeComObject<TRecorderPlayer>(path.string(), Pcm(), options);
            player->SetSink(&source);
            if (com::Failed(player->Start())) ::_exit(3);
            // The recording must stop on its own within 20 s; exit code 5 marks that it did not.
            if (!WaitFor([&] { return !player->IsRecording(); }, 20s)) ::_exit(5);
            const std::string message = player->TakeError().value_or("");
            (void)!::write(out, message.data(), message.size());
            player->Stop();
        });
        const std::string message = ReadAll(child.out);
        int status = 0;
        ::waitpid(child.pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        EXPECT_NE(message.find("Recording stopped"), std::string::npos) << message;
        EXPECT_NE(message.find(path.string()), std::string::npos) << message;
        // The file system limit caps the file, so the file can never be larger than the limit.
        EXPECT_LE(fs::file_size(path), c.limit);

        if (c.format == 0) {
            const auto samples = test::ReadSamples(path.string());
            // Each sample is two bytes, so the data kept is at least the limit less the header and
            // one pull.
            EXPECT_GE(samples.size() * 2, c.limit - 44 - 35280) << "all but the last pull is kept";
            for (std::size_t i = 0; i < samples.size() / 2; ++i)
                ASSERT_EQ(samples[2 * i + 1], std::int16_t(i & 0x7FFF)) << "frame " << i;
        }
        const std::string probe = test::Probe(path.string());
        const auto at = probe.find("duration=");
        ASSERT_NE(at, std::string::npos) << probe;
        EXPECT_GE(std::stod(probe.substr(at + 9)), c.leastSeconds) << probe;
        EXPECT_GE(DecodedSeconds(path.string()), c.leastSeconds) << "decoded by ffmpeg";
    }
}

// The disk is already full when Record is pressed (a file size limit smaller than the header
// stands in for it): the message says the file could not be written, never "Unspecified error".
TEST(RecorderDiskFull, AWriterThatCannotStartSaysWhyInsteadOfUnspecified)
{
    const fs::path path = tornel::test::MakeTempFolder("fullstart") / "Mix.wav";
    TChild child = Spawn([&](int out) {
        ::signal(SIGXFSZ, SIG_IGN);
        // A 10-byte limit is smaller than the 44-byte WAV header, so the very first write fails.
        rlimit limit{10, 10};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        TToneSink source;
        TRecorderPlayerOptions options;
        options.format = [] { return 0; };
        auto player = com::MakeComObject<TRecorderPlayer>(path.string(), Pcm(), options);
        player->SetSink(&source);
        // Start must fail here; exit code 3 marks a start that succeeded.
        if (com::Succeeded(player->Start())) ::_exit(3);
        const std::string message = player->TakeError().value_or("");
        (void)!::write(out, message.data(), message.size());
    });
    const std::string message = ReadAll(child.out);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    // The error must say the file could not be written, naming the path, rather than give a
    // generic text.
    EXPECT_EQ(message.find("Unspecified"), std::string::npos) << message;
    EXPECT_NE(message.find("could not be written"), std::string::npos) << message;
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
}

} // namespace
} // namespace tornel::recording
