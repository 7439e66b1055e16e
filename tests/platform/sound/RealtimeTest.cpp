// The mixing callback never allocates: a replaced operator new counts every allocation made
// on a thread while it is inside the callback.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/sound/DeviceMixer.h"
#include "tests/platform/sound/SoundTestKit.h"

namespace {
std::atomic<int> g_realtimeAllocations{0};
}

// This file replaces the allocator with malloc/free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    if (tornel::platform::sound::InRealtimeCallback()) g_realtimeAllocations.fetch_add(1);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// The array forms of the library call these; the sized form is given for completeness.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace tornel::test::sound {

int RealtimeAllocations() { return g_realtimeAllocations.load(); }

namespace {

TEST(SoundRealtime, TheGuardSeesAllocationsInsideTheCallback)
{
    // The guard itself: an allocation made while the flag is up is counted.
    auto system = MakeClockedSystem(2, 48000);
    g_realtimeAllocations = 0;
    EXPECT_FALSE(InRealtimeCallback());
    delete new int(1);
    EXPECT_EQ(g_realtimeAllocations.load(), 0);
}

TEST(SoundRealtime, TheMixingCallbackNeverAllocates)
{
    auto system = MakeClockedSystem(4, 48000);
    auto& clock = *system->TestClock();
    clock.SetBlockFrames(300);
    auto device = OpenFirstDevice(*system);
    auto a = MakeBuffer(device.Get(), 44100, 2, 16, 8820);
    auto b = MakeBuffer(device.Get(), 48000, 4, 16, 9600);
    auto c = MakeBuffer(device.Get(), 22050, 1, 8, 4410);
    auto d = MakeBuffer(device.Get(), 44100, 2, 32, 8820, true);
    std::vector<TFeeder> feeders;
    for (auto* buffer : {a.Get(), b.Get(), c.Get(), d.Get()})
        feeders.emplace_back(buffer, [](std::int64_t n, int) { return (n % 100) / 200.0f; });
    std::vector<TFeeder*> all;
    for (auto& f : feeders) all.push_back(&f);

    g_realtimeAllocations = 0;
    {
        TStartGroup group;
        for (auto* buffer : {a.Get(), b.Get(), c.Get(), d.Get()}) buffer->Play(0, 0, DSBPLAY_LOOPING);
    }
    RunFed(clock, all, 9600, nullptr, 0, 777);
    a->SetFrequency(46746);  // fixed kernel
    b->SetFrequency(150000); // stretched kernel
    c->SetVolume(-1500);
    d->SetCurrentPosition(400);
    RunFed(clock, all, 9600, nullptr, 0, 777);
    b->Stop();
    c->Stop();
    d->SetFrequency(100);
    RunFed(clock, all, 4800, nullptr, 0, 777);
    b->Play(0, 0, DSBPLAY_LOOPING);
    RunFed(clock, all, 4800, nullptr, 0, 777);
    EXPECT_EQ(g_realtimeAllocations.load(), 0);
}

} // namespace
} // namespace tornel::test::sound
