// Through a real sound server: the test starts its own server with a null sink, plays a tone
// through the pulse backend and finds it in a recording of the sink's monitor. Skipped when no
// server can be started on this machine.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

#include "platform/sound/SoundBuffer.h"
#include "tests/platform/sound/SoundTestKit.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestFolders.h"

extern char** environ;

namespace tornel::test::sound {
namespace {

using namespace std::chrono_literals;

using TChild = tornel::test::TChild;

// Float samples of a float WAVE file's data chunk.
std::vector<float> ReadFloatWav(const std::filesystem::path& path)
{
    const auto bytes = ReadFile(path);
    std::vector<float> samples;
    for (std::size_t i = 12; i + 8 <= bytes.size();) {
        std::uint32_t size = 0;
        std::memcpy(&size, &bytes[i + 4], 4);
        if (std::memcmp(&bytes[i], "data", 4) == 0) {
            const std::size_t end = bytes.size(); // the last chunk; its size may be stale when stopped
            for (std::size_t p = i + 8; p + 4 <= end; p += 4) {
                float v;
                std::memcpy(&v, &bytes[p], 4);
                samples.push_back(v);
            }
            break;
        }
        i += 8 + size + (size & 1);
    }
    return samples;
}

TEST(PulseServer, AToneIsHeardOnTheServersSink)
{
    const auto dir = MakeTempFolder("pulse");
    const std::string socket = (dir / "native").string();
    const std::vector<std::string> env = {"HOME=" + dir.string(), "XDG_RUNTIME_DIR=" + dir.string(),
                                          "PULSE_RUNTIME_PATH=" + (dir / "rt").string(), "PULSE_SERVER=unix:" + socket};
    TChild server({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                   "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1", "-L",
                   "module-null-sink sink_name=tornel_test rate=48000 channels=2"},
                  env);
    if (!server.Started()) GTEST_SKIP() << "pulseaudio cannot be started here";
    for (int i = 0; i < 100 && !std::filesystem::exists(socket) && server.Running(); ++i) std::this_thread::sleep_for(50ms);
    if (!std::filesystem::exists(socket)) GTEST_SKIP() << "pulseaudio did not come up";

    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
    std::string error;
    auto backend = MakePulseBackend(error);
    unsetenv("PULSE_SERVER");
    ASSERT_TRUE(backend) << error;
    TSoundSystem system(std::move(backend));
    com::GUID guid{};
    for (const auto& device : system.Devices())
        if (device.module == "tornel_test") guid = device.guid;
    ASSERT_NE(guid, com::GUID_NULL) << "the null sink is listed";
    TComPtr<IDirectSound8> device;
    ASSERT_EQ(system.Create(&guid, device.Put()), DS_OK);

    const auto recording = dir / "monitor.wav";
    TChild recorder({"parecord", "--device=tornel_test.monitor", "--latency-msec=20", "--file-format=wav",
                     "--format=float32le", "--rate=48000", "--channels=2", recording.string()},
                    env);
    ASSERT_TRUE(recorder.Started());
    for (int i = 0; i < 100 && !std::filesystem::exists(recording); ++i) std::this_thread::sleep_for(20ms);
    std::this_thread::sleep_for(200ms);

    // 1 kHz at 44.1 kHz played at 46746 Hz: 1060 Hz at -6 dB.
    auto buffer = MakeBuffer(device.Get(), 44100, 2, 16, 8820);
    TFeeder feeder(buffer.Get(), [](std::int64_t n, int) { return float(0.5 * std::sin(2 * M_PI * 1000.0 * n / 44100.0)); });
    const int allocationsBefore = RealtimeAllocations();
    feeder.Feed();
    buffer->SetFrequency(46746);
    buffer->SetVolume(-600);
    buffer->Play(0, 0, DSBPLAY_LOOPING);
    const auto until = std::chrono::steady_clock::now() + 4000ms;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
        feeder.Feed();
    }
    const std::uint64_t starved = static_cast<TSoundBuffer*>(buffer.Get())->StarvedFrames();
    buffer->Stop();
    // The monitor may hand its first seconds over late: give the recording time to catch up.
    std::this_thread::sleep_for(2500ms);
    recorder.Stop();

    const auto samples = ReadFloatWav(recording);
    const auto left = Channel(samples, 2, 0);
    ASSERT_GT(left.size(), 48000u) << "the monitor was recorded: " << std::filesystem::file_size(recording) << " bytes";
    // The longest unbroken stretch of tone. A server on a loaded machine may underrun now and
    // then (a short gap in the sink); what is measured is the tone between such gaps. A step
    // between samples larger than the tone's own steepest (0.25 * 2 pi * 1060 / 48000 = 0.035)
    // or a run of silence ends a stretch.
    std::size_t bestStart = 0, bestLength = 0, start = 0, quiet = 0;
    bool inTone = false;
    for (std::size_t i = 1; i <= left.size(); ++i) {
        const bool end = i == left.size();
        const bool silent = !end && std::abs(left[i]) < 1e-3;
        quiet = silent ? quiet + 1 : 0;
        const bool broken = end || quiet > 20 || std::abs(left[i] - left[i - 1]) > 0.1;
        if (inTone && broken) {
            const std::size_t stop = i - (quiet > 20 ? quiet : 0);
            if (stop - start > bestLength) {
                bestStart = start;
                bestLength = stop - start;
            }
            inTone = false;
        }
        if (!inTone && !end && !silent && std::abs(left[i]) > 0.05) {
            inTone = true;
            start = i;
            quiet = 0;
        }
    }
    EXPECT_EQ(starved, 0u) << "the writer kept ahead of the play cursor all along";
    EXPECT_EQ(RealtimeAllocations(), allocationsBefore) << "the server's write callback mixed without allocating";
    ASSERT_GT(bestLength, 24000u + 960u) << "at least half a second of unbroken tone";
    const std::vector<double> tone(left.begin() + bestStart + 480, left.begin() + bestStart + bestLength - 480);
    EXPECT_NEAR(ZeroCrossingFrequency(tone, 48000), 1060.0, 1.0);
    EXPECT_NEAR(Db(Rms(tone) * std::sqrt(2.0) / 0.5), -6.0, 0.2);
}

} // namespace
} // namespace tornel::test::sound
