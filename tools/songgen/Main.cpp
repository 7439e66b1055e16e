// tornel-songgen: writes a generated song (see SongSynth.h) as WAV, or as MP3 or WMA through
// the ffmpeg command-line tool. The same options give the same bytes.
//
//   tornel-songgen --tempo 128 --key Am --length 180 --seed 7 --output song.wav

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/songgen/SongSynth.h"

// Passed to posix_spawnp so ffmpeg gets this process's environment.
extern char** environ;

namespace {

using tornel::tools::TSongSettings;

void Usage()
{
    std::fputs("Usage: tornel-songgen [--tempo BPM] [--key KEY] [--length SECONDS] [--seed N] [--rate HZ] [--swing F] [--intro SECONDS] --output FILE\n"
               "  --tempo   40 to 300 beats per minute (default 120)\n"
               "  --key     root and mode, e.g. A, C#m, Bb, F#min, \"E minor\" (default Am)\n"
               "  --length  1 to 3600 seconds (default 180)\n"
               "  --seed    any whole number; the same seed gives the same song (default 1)\n"
               "  --rate    8000 to 192000 Hz (default 44100)\n"
               "  --swing   0 (straight) to 0.5 (hard shuffle): how late the off-beat sixteenths come (default: drawn from --seed)\n"
               "  --intro   seconds of tempo-free intro before the first beat (default 0)\n"
               "  --output  a .wav, .mp3 or .wma file (MP3 and WMA are encoded by ffmpeg)\n",
               stderr);
}

// Succeeds only when strtod reads to the end of the text and reports no range error; strtod itself
// skips leading blanks.
bool ParseNumber(const char* text, double& out)
{
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0';
}

std::string Lower(std::string s)
{
    // The cast to unsigned char keeps std::tolower away from negative char values, which it does
    // not accept.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Runs ffmpeg with these arguments (no shell: the file names cannot become commands or options).
bool RunFfmpeg(const std::vector<std::string>& args, std::string& error)
{
    // argv[0] is "ffmpeg" and the list ends in nullptr as exec needs; the pointers stay valid
    // while args lives, which covers the whole spawn.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("ffmpeg"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks ffmpeg up on PATH and returns an error number rather than setting errno,
    // hence strerror(spawned).
    const int spawned = posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ);
    if (spawned != 0) {
        error = "Cannot run ffmpeg (" + std::string(std::strerror(spawned)) + "); it is needed for MP3 and WMA output.";
        return false;
    }
    int status = 0;
    // A wait broken by a signal is tried again; any other failure gives up.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            error = "Lost track of ffmpeg.";
            return false;
        }
    // ffmpeg killed by a signal counts as a failure, as does a nonzero exit.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = "ffmpeg could not encode the song.";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    TSongSettings settings;
    // These two give the Am that Usage names as the default key; a --key option overwrites both.
    settings.keyRoot = 9;
    settings.minor = true;
    std::string output;
    // Every option but --help and -h takes the next argument as its value, so an option left last
    // with nothing after it is an error.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            Usage();
            return 0;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "tornel-songgen: %s needs a value.\n", option.c_str());
            Usage();
            return 2;
        }
        const char* value = argv[++i];
        double number = 0;
        if (option == "--tempo") {
            if (!ParseNumber(value, number) || number < 40 || number > 300) {
                std::fprintf(stderr, "tornel-songgen: the tempo must be 40 to 300 beats per minute, not \"%s\".\n", value);
                return 2;
            }
            settings.tempoBpm = number;
        } else if (option == "--key") {
            if (!tornel::tools::ParseKey(value, settings.keyRoot, settings.minor)) {
                std::fprintf(stderr, "tornel-songgen: \"%s\" is not a key (try A, C#m, Bb or F#min).\n", value);
                return 2;
            }
        } else if (option == "--length") {
            if (!ParseNumber(value, number) || number < 1 || number > 3600) {
                std::fprintf(stderr, "tornel-songgen: the length must be 1 to 3600 seconds, not \"%s\".\n", value);
                return 2;
            }
            settings.lengthSeconds = number;
        } else if (option == "--seed") {
            const char* end = value + std::strlen(value);
            // from_chars must use every character and fit the seed's type, so "7x", " 7" and "+7"
            // are refused.
            auto [ptr, ec] = std::from_chars(value, end, settings.seed);
            if (ec != std::errc() || ptr != end) {
                std::fprintf(stderr, "tornel-songgen: --seed takes a whole number, not \"%s\".\n", value);
                return 2;
            }
        } else if (option == "--rate") {
            // The rate must also be whole, so 44100.5 is refused.
            if (!ParseNumber(value, number) || number < 8000 || number > 192000 || number != std::floor(number)) {
                std::fprintf(stderr, "tornel-songgen: the rate must be 8000 to 192000 Hz, not \"%s\".\n", value);
                return 2;
            }
            settings.rate = static_cast<std::uint32_t>(number);
        } else if (option == "--swing") {
            if (!ParseNumber(value, number) || number < 0 || number > 0.5) {
                std::fprintf(stderr, "tornel-songgen: the swing must be 0 to 0.5, not \"%s\".\n", value);
                return 2;
            }
            settings.swing = number;
        } else if (option == "--intro") {
            if (!ParseNumber(value, number) || number < 0 || number > 600) {
                std::fprintf(stderr, "tornel-songgen: the intro must be 0 to 600 seconds, not \"%s\".\n", value);
                return 2;
            }
            settings.introSeconds = number;
        } else if (option == "--output" || option == "-o") {
            // A later --output replaces an earlier one.
            output = value;
        } else {
            std::fprintf(stderr, "tornel-songgen: unknown option \"%s\".\n", option.c_str());
            Usage();
            return 2;
        }
    }
    if (output.empty()) {
        std::fputs("tornel-songgen: say where to write the song with --output FILE.\n", stderr);
        return 2;
    }
    const std::size_t dot = output.find_last_of('.');
    // Taken from the last dot and lowered, so "Song.MP3" gives ".mp3", while "dir.x/song" gives
    // ".x/song" and is refused.
    const std::string extension = dot == std::string::npos ? "" : Lower(output.substr(dot));
    if (extension != ".wav" && extension != ".mp3" && extension != ".wma") {
        std::fprintf(stderr, "tornel-songgen: \"%s\" must end in .wav, .mp3 or .wma.\n", output.c_str());
        return 2;
    }

    // The song is rendered once, before the format decides how it is written.
    const std::vector<std::int16_t> samples = tornel::tools::RenderSong(settings);
    std::string error;
    if (extension == ".wav") {
        if (!tornel::tools::WriteWav(output, samples, settings.rate, error)) {
            std::fprintf(stderr, "tornel-songgen: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }

    // Encode through a temporary WAV; both names go to ffmpeg as file: URLs, so a name that
    // begins with "-" or holds a colon is still only a file.
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tornel-songgen-XXXXXX";
    // mkstemp needs a writable, nul-ended buffer and replaces the trailing XXXXXX with a unique
    // name.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        std::fprintf(stderr, "tornel-songgen: cannot make a temporary file (%s).\n", std::strerror(errno));
        return 1;
    }
    // Only the name is needed; WriteWav opens the file again by that name.
    close(fd);
    const std::string wav = name.data();
    bool ok = tornel::tools::WriteWav(wav, samples, settings.rate, error);
    if (ok) {
        // "-y" lets ffmpeg overwrite an existing output, and dropping metadata with bitexact flags
        // keeps the encoded bytes the same for the same options.
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "wav", "-i", "file:" + wav,
                                         "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact"};
        // WMA goes into an ASF container.
        if (extension == ".mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "192k", "-f", "mp3"});
        else args.insert(args.end(), {"-c:a", "wmav2", "-b:a", "128k", "-f", "asf"});
        args.push_back("file:" + output);
        ok = RunFfmpeg(args, error);
    }
    // The temporary WAV is removed whether or not the encoding worked.
    std::remove(wav.c_str());
    if (!ok) {
        std::fprintf(stderr, "tornel-songgen: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
