// The fill pass allocates nothing once the streaming buffer is configured and running: a
// replaced operator new counts the allocations made on the filling thread while counting is on.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "engine/StreamingBuffer.h"
#include "platform/sound/SoundSystem.h"

namespace {
// Both are thread-local, so only allocations made on the thread that sets the flag are counted,
// not those of other threads.
thread_local bool t_counting = false;
thread_local int t_allocations = 0;
} // namespace

// This file replaces the allocator with malloc/free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    // The counter moves only while the flag is on; the allocation itself happens either way.
    if (t_counting) ++t_allocations;
    // A zero-byte request asks malloc for 1 byte, since operator new must return a usable non-null
    // pointer even for size 0.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Both deletes use free, to match the malloc in operator new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace tornel::engine {
namespace {

using namespace platform::sound;

std::uint32_t ReadTone(void* self, void* destination, std::uint32_t bytes, TSeekData& entries)
{
    auto* position = static_cast<std::int64_t*>(self);
    auto* samples = static_cast<std::int16_t*>(destination);
    // The sample index is the stream byte position over 2, so the data rises by one per sample and
    // wraps at 1000.
    for (std::uint32_t i = 0; i < bytes / 2; ++i) samples[i] = static_cast<std::int16_t>((*position / 2 + i) % 1000);
    // Each read adds one seek entry: offset 0, step 1, starting at the current stream position.
    entries.SeekPut(0, 1, *position);
    *position += bytes;
    return bytes;
}

TEST(StreamingBuffer, TheSteadyFillAllocatesNothing)
{
    TClockedOptions options;
    options.channels = 4;
    options.rate = 44100;
    options.testClock = true;
    auto system = std::make_shared<TSoundSystem>(MakeNullBackend(options));
    std::vector<com::TComPtr<IDirectSoundChannel>> channels;
    for (std::int32_t pair : {0, 1}) {
        com::TComPtr<IDirectSound8> device;
        ASSERT_EQ(system->Create(nullptr, device.Put()), DS_OK);
        channels.push_back(MakeDirectSoundChannel(com::TComPtr<IDirectSound>(device), pair, 2));
    }
    auto set = MakeDirectSoundSet(channels);
    WAVEFORMATEX format{};
    FillPcmFormat(44100, 16, 2, format);
    DSBUFFERDESC description;
    description.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
    // 44100 frames of 4 bytes, divided by 5, is 35280 bytes.
    description.dwBufferBytes = 44100 * 4 / 5; // 200 ms
    description.lpwfxFormat = &format;
    TStreamingBuffer buffer;
    buffer.Configure(set.Get(), description, nullptr);
    std::int64_t position = 0;
    // The first fill and Play happen before counting starts, when allocating is allowed.
    buffer.Fill(description.dwBufferBytes, &ReadTone, &position);
    buffer.Play();
    auto& clock = *system->TestClock();

    int allocations = 0;
    for (int pass = 0; pass < 200; ++pass) {
        clock.Advance(882); // 20 ms of play between two timer passes
        t_allocations = 0;
        // Counting covers the fill, the position query and the volume change, which make up one
        // timer pass.
        t_counting = true;
        buffer.Fill(buffer.FreeBytes(), &ReadTone, &position);
        buffer.AudiblePosition();
        buffer.SetChannelVolume(1, -(pass % 100) * 10);
        t_counting = false;
        allocations += t_allocations;
    }
    EXPECT_EQ(allocations, 0);
    // 200 passes of 882 frames are 705600 bytes, plus the first fill. Passing the 529200-byte
    // bound shows that the loop really wrote data.
    EXPECT_GT(position, 44100 * 4 * 3) << "the passes really filled";
}

} // namespace
} // namespace tornel::engine
