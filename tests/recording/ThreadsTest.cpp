// The tap under real threads: players write on their own threads while the recorder pulls on
// its timer thread and buffers come and go; the file holds every frame once, in order.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "RecordingTestSupport.h"
#include "recording/BufferMixer.h"
#include "recording/RecorderPlayer.h"
#include "tests/support/TestFolders.h"

namespace tornel::recording {
namespace {

using namespace std::chrono_literals;
using platform::sound::DSBPLAY_LOOPING;
using platform::sound::DSBUFFERDESC;

// Makes a tap buffer of the given byte size in 44.1 kHz 16-bit stereo. A failed Initialize is only
// recorded as a test failure, and the buffer is returned anyway.
com::TComPtr<IDirectSoundBuffer> NewTap(TBufferMixer& mixer, std::uint32_t bytes)
{
    auto buffer = mixer.CreateTapBuffer();
    auto pcm = test::Pcm();
    DSBUFFERDESC description;
    description.dwBufferBytes = bytes;
    description.lpwfxFormat = &pcm;
    EXPECT_EQ(buffer->Initialize(nullptr, &description), com::S_OK);
    return buffer;
}

TEST(RecordingThreads, EveryFrameOnceAndInOrderWhileBuffersComeAndGo)
{
    const std::string path = (tornel::test::MakeTempFolder("threads") / "Mix.wav").string();
    TRecorderPlayerOptions options;
    options.bufferMs = 200;
    options.format = [] { return 0; };
    auto player = com::MakeComObject<TRecorderPlayer>(path, test::Pcm(), options);
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> written{0};
    {
        // The mixer and both threads live inside this block, so they are all gone before the file
        // is read back.
        TBufferMixer mixer(com::TComPtr<IAudioPlayer>(player.Get()));
        player->SetFileName(path);
        ASSERT_TRUE(mixer.StartPlayer());

        // Two seconds of 4-byte frames: 2 × 44100 × 4 = 352800 bytes.
        constexpr std::uint32_t kRing = 2 * 44100 * 4;
        // A player: a numbered ramp on the left, in 5 ms blocks at about the real-time pace.
        std::thread deck([&] {
            auto tap = NewTap(mixer, kRing);
            tap->Play(0, 0, DSBPLAY_LOOPING);
            std::uint32_t offset = 0, frame = 0;
            while (!stop) {
                void* p1 = nullptr;
                void* p2 = nullptr;
                std::uint32_t n1 = 0, n2 = 0;
                // 220 frames at 44100 Hz is about 5 ms, which matches the sleep, so the ramp is
                // written at roughly real-time pace.
                const std::uint32_t frames = 220;
                // Near the end of the ring the locked region splits in two, so the block is copied
                // into p1 and then the rest into p2.
                ASSERT_EQ(tap->Lock(offset, frames * 4, &p1, &n1, &p2, &n2, 0), com::S_OK);
                std::int16_t block[2 * 220];
                for (std::uint32_t i = 0; i < frames; ++i) {
                    // The left channel is the frame number masked to 15 bits, the same wrap that
                    // the final check expects.
                    block[2 * i] = static_cast<std::int16_t>((frame + i) & 0x7FFF);
                    block[2 * i + 1] = 0;
                }
                std::memcpy(p1, block, n1);
                if (p2) std::memcpy(p2, reinterpret_cast<std::uint8_t*>(block) + n1, n2);
                tap->Unlock(p1, n1, p2, n2);
                // Each block is 880 bytes, and 352800 is not a multiple of 880. The block that
                // starts at 352000 therefore crosses the end of the ring.
                offset = (offset + frames * 4) % kRing;
                frame += frames;
                // Publishes how many frames exist, for the upper bound checked after reading.
                written = frame;
                std::this_thread::sleep_for(5ms);
            }
            tap->Stop();
        });
        // Other players coming and going: silent buffers that play for a moment and are dropped.
        std::thread churn([&] {
            while (!stop) {
                auto tap = NewTap(mixer, 8820);
                void* p1 = nullptr;
                void* p2 = nullptr;
                std::uint32_t n1 = 0, n2 = 0;
                // Results are not checked here: this thread only churns creation, play, position,
                // stop and volume calls alongside the recorder's pulls.
                tap->Lock(0, 8820, &p1, &n1, &p2, &n2, 0);
                std::memset(p1, 0, n1);
                tap->Unlock(p1, n1, p2, n2);
                tap->Play(0, 0, DSBPLAY_LOOPING);
                std::uint32_t play = 0, write = 0;
                tap->GetCurrentPosition(&play, &write);
                std::this_thread::sleep_for(3ms);
                tap->Stop();
                tap->SetVolume(-600);
            }
        });
        std::this_thread::sleep_for(1500ms);
        stop = true;
        deck.join();
        churn.join();
        std::this_thread::sleep_for(150ms); // the last pulls
        mixer.StopPlayer();
    }
    const auto samples = test::ReadSamples(path);
    // 44100 samples are 22050 stereo frames, which is half a second.
    ASSERT_GT(samples.size(), 2u * 44100 / 2) << "at least half a second of the 1.5 s";
    EXPECT_LE(samples.size() / 2, std::size_t(written));
    // The file may start partway into the ramp, so frame i must equal first + i, masked to 15
    // bits. A lost or repeated frame breaks that sequence.
    const std::int16_t first = samples[0];
    for (std::size_t i = 0; i < samples.size() / 2; ++i)
        ASSERT_EQ(samples[2 * i], static_cast<std::int16_t>((first + i) & 0x7FFF)) << "frame " << i;
}

} // namespace
} // namespace tornel::recording
