// Damaged and wrong files given to `load` in tornel-headless, as a user would meet them: no crash,
// no hang, a message that names the reason, and what is playable of a cut-off song plays.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/support/HeadlessRun.h"
#include "tests/support/TestFolders.h"

namespace tornel::test {
namespace {

struct TFormatCase
{
    const char* extension;
    const char* codec;
};
constexpr TFormatCase kFormats[] = {
    {"wav", "-c:a pcm_s16le"}, {"mp3", "-c:a libmp3lame -b:a 128k"}, {"ogg", "-c:a libvorbis"},
    {"flac", "-c:a flac"},     {"m4a", "-c:a aac -b:a 128k -movflags +faststart"},         {"wma", "-c:a wmav2 -b:a 128k"},
};

// Ten seconds of a 440 Hz tone (at ffmpeg's level, -18 dBFS) in the format. The M4A file keeps
// its index before the sound, as files made for downloading do: cut short, it still plays (with
// the index at the end, a cut file has nothing left to find its sound by, and says it is
// damaged).
std::filesystem::path MakeTone(const std::filesystem::path& folder, const TFormatCase& format)
{
    // Each format writes its tone to its own name in the shared folder, so one row never
    // overwrites another row's source while its damaged copies are being made.
    const auto path = folder / (std::string("tone.") + format.extension);
    // Input comes from /dev/null so that ffmpeg cannot sit waiting on the terminal, -y replaces
    // any tone left from an earlier run, and -ac 2 makes the tone stereo.
    const std::string command = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=10:sample_rate=44100 -ac 2 " +
                                std::string(format.codec) + " " + path.string() + " </dev/null";
    // An encoder that fails, for example one missing a codec, gives an empty path, and the test
    // turns that into an assertion naming the extension.
    if (std::system(command.c_str()) != 0) return {};
    return path;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    // Truncation means that a shorter write never keeps the tail of a longer file written to the
    // same name, and an empty vector leaves a zero-length file, which the "empty" case needs.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// One run of the headless program: its exit status and error text, the wall time it took, and the
// wav file its sound device wrote.
struct TOutcome
{
    TRun run;
    double seconds = 0;
    std::filesystem::path rendered;
};

// Loads the file, plays 5 s, seeks to the end, plays on, searches backwards; at most a minute (a
// hang).
TOutcome LoadAndPlay(const std::filesystem::path& file)
{
    const auto folder = MakeTempFolder("damaged-render");
    TOutcome o;
    o.rendered = folder / "out.wav";
    // The script plays for 5 s, sets the progress bar twice and holds the search wheel at -0.25
    // for 1 s. A damaged file is therefore also read after seeks and backwards, not only from its
    // start.
    const std::string script = "load Player1 " + file.string() +
                               "\nPlayer1.MainVolume = 100\nPlayer1.Play\nwait 5000\nPlayer1.ProgressBar = 500\n"
                               "wait 500\nPlayer1.SearchWheel = -0.25\nwait 1000\nrelease Player1.SearchWheel\n"
                               "Player1.ProgressBar = 480\nwait 500\n";
    const auto begin = std::chrono::steady_clock::now();
    // The command is prefixed with a 60 s timeout that sends SIGKILL, so a hung run is killed
    // rather than stalling the test, and its status falls outside 0 and 1.
    o.run = RunHeadless(script, "--sound wav:" + o.rendered.string() + " --clock test", "timeout -s KILL 60 ");
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return o;
}

// The message names the file and, after it, the reason.
bool NamesAReason(const std::string& err, const std::filesystem::path& file)
{
    const std::string name = file.string();
    // Either wording is accepted. The ": " after the name is what requires that a reason follows
    // it.
    return err.find("Could not open file " + name + ": ") != std::string::npos ||
           err.find("Could not open " + name + ": ") != std::string::npos;
}

double PeakOfFirstSeconds(const std::filesystem::path& rendered, double seconds)
{
    std::uint32_t rate = 0;
    // ReadLeft fills in the file's rate, so the sample limit follows the render: 4 s at 44100 Hz
    // is 176400 samples, and a shorter render simply stops at its end.
    const auto left = ReadLeft(rendered, rate);
    double peak = 0;
    for (std::size_t i = 0; i < left.size() && i < static_cast<std::size_t>(seconds * rate); ++i)
        peak = std::max(peak, std::abs(left[i]));
    return peak;
}

TEST(DamagedSongs, EveryFormatRefusesWithAReasonOrPlaysWhatIsThere)
{
    const auto folder = MakeTempFolder("damaged");
    double slowest = 0;
    for (const TFormatCase& format : kFormats) {
        const auto tone = MakeTone(folder, format);
        ASSERT_FALSE(tone.empty()) << "ffmpeg could not write " << format.extension;
        const auto bytes = ReadFile(tone);
        // Above 2000 bytes the bit flipping below makes at least two changes, and the 1% cut still
        // keeps at least 20 bytes.
        ASSERT_GT(bytes.size(), 2000u);

        struct TDamage
        {
            std::string name;
            std::vector<unsigned char> bytes;
            bool mustPlay;        // what is left holds seconds of sound
            const char* reason;   // a failure must name this reason (null: any reason)
        };
        std::vector<TDamage> damages;
        for (int percent : {1, 50, 99}) {
            // For a 100000-byte tone this keeps 1000, 50000 and 99000 bytes. Only cuts of half or
            // more must play, because only they hold seconds of the 10 s tone.
            const std::size_t keep = bytes.size() * percent / 100;
            damages.push_back({"cut" + std::to_string(percent), {bytes.begin(), bytes.begin() + keep}, percent >= 50, nullptr});
        }
        std::vector<unsigned char> flipped = bytes;
        std::uint32_t seed = 12345;
        // One pseudo-random bit is flipped per 1000 bytes, and the fixed seed makes the damage the
        // same on every run. Two steps can land on the same bit and undo each other.
        for (std::size_t k = 0; k < bytes.size() / 1000; ++k) {
            seed = seed * 1664525u + 1013904223u;
            flipped[(seed >> 8) % flipped.size()] ^= static_cast<unsigned char>(1u << (seed & 7));
        }
        damages.push_back({"flipped", flipped, false, nullptr});
        std::vector<unsigned char> zeroed = bytes;
        // The first 128 bytes are zeroed. If the file is refused, its message must contain
        // "damaged".
        std::fill(zeroed.begin(), zeroed.begin() + 128, 0);
        damages.push_back({"zeroed", zeroed, false, "damaged"});
        damages.push_back({"empty", {}, false, "the file is empty"});

        for (const TDamage& d : damages) {
            SCOPED_TRACE(std::string(format.extension) + " " + d.name);
            const auto file = folder / (d.name + "." + format.extension);
            WriteBytes(file, d.bytes);
            const TOutcome o = LoadAndPlay(file);
            slowest = std::max(slowest, o.seconds);
            // When the error text has no newline, find returns npos and substr keeps the whole
            // text.
            const std::string firstLine = o.run.err.substr(0, o.run.err.find('\n'));
            std::printf("%-5s %-8s %-7s %4.1f s  %s\n", format.extension, d.name.c_str(), o.run.status == 0 ? "plays" : "refused",
                        o.seconds, o.run.status == 0 ? "" : firstLine.c_str());
            // Status 0 means the song played and 1 means it was refused. Any other status, such as
            // a kill by the timeout or a crash, fails at once.
            ASSERT_TRUE(o.run.status == 0 || o.run.status == 1) << "crashed or hung: " << o.run.status << "\n" << o.run.err;
            EXPECT_LT(o.seconds, 60) << "a hang";
            if (o.run.status == 1) {
                // A refusal is allowed only for damage that leaves no seconds of sound to play.
                EXPECT_FALSE(d.mustPlay) << "what is left of the song does not play:\n" << o.run.err;
                EXPECT_TRUE(NamesAReason(o.run.err, file)) << o.run.err;
                if (d.reason) {
                    EXPECT_NE(o.run.err.find(d.reason), std::string::npos) << o.run.err;
                }
            } else {
                EXPECT_TRUE(d.name != "empty") << "played what cannot play";
                if (d.mustPlay) {
                    // The tone sits at -18 dBFS, a peak of about 0.126, so a render above 0.05 in
                    // the first 4 s shows the tone was heard and not just noise or silence.
                    EXPECT_GT(PeakOfFirstSeconds(o.rendered, 4.0), 0.05) << "the first seconds are heard";
                }
            }
            // Each damaged file is removed after its run, so the folder holds one at a time.
            std::filesystem::remove(file);
        }
    }
    std::printf("slowest damaged song: %.1f s\n", slowest);
}

TEST(DamagedSongs, WhatIsNoSongIsNamedAndNeverWaitedOn)
{
    const auto folder = MakeTempFolder("notsongs");
    const auto directory = folder / "song.mp3";
    // A folder carrying a song's extension: the extension alone must not make it look like a song.
    std::filesystem::create_directory(directory);
    const auto fifo = folder / "x.wav";
    // Opening a FIFO for reading blocks until a writer opens it, and nothing here ever writes.
    // Loading it without waiting is what the 60 s check guards.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto text = folder / "x.mp3";
    WriteTextFile(text, "These are the words of a song, not its sound.\nLa la la.\n");
    const auto picture = folder / "cover.flac";
    WriteBytes(picture, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'});
    const auto archive = folder / "set.ogg";
    WriteBytes(archive, {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0});
    const auto missing = folder / "gone.wav";
    const std::pair<std::filesystem::path, const char*> cases[] = {
        {directory, "it is a folder"},
        {fifo, "it is a pipe or a device"},
        {text, "it is a text file"},
        {picture, "it is a picture"},
        {archive, "it is a compressed archive"},
        {missing, "it does not exist"},
    };
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file.filename().string());
        const TOutcome o = LoadAndPlay(file);
        // Every one of these must be refused with status 1, naming its own reason.
        EXPECT_EQ(o.run.status, 1) << o.run.err;
        EXPECT_TRUE(NamesAReason(o.run.err, file)) << o.run.err;
        EXPECT_NE(o.run.err.find(reason), std::string::npos) << o.run.err;
        EXPECT_LT(o.seconds, 60) << "a hang";
    }
}

} // namespace
} // namespace tornel::test
