#pragma once
// A deck heard through the file sound device under the test clock: songs written as WAV files,
// a channel set on the clocked device, and a loop that runs one fill pass and then renders the
// 20 ms the pass stands for, capturing what the device mixed.

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/AppSoundDevices.h"
#include "engine/StreamerPlayer.h"
#include "platform/sound/SoundSystem.h"
#include "streams/StreamerCalls.h"
#include "tests/support/TestFolders.h"

namespace tornel::test {

inline constexpr std::uint32_t kRate = 44100;
inline constexpr std::uint32_t kTickFrames = kRate / 50; // one 20 ms fill pass
inline constexpr std::uint32_t kRigLeadMs = 40;

// Stereo 16-bit frames, left and right.
struct TStereo
{
    std::vector<std::int16_t> left, right;
    std::size_t Frames() const { return left.size(); }
};

inline TStereo Sine(double hz, double seconds, double amplitude = 0.5)
{
    TStereo s;
    const auto n = static_cast<std::size_t>(std::llround(seconds * kRate));
    for (std::size_t i = 0; i < n; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(amplitude * 32767 * std::sin(2 * M_PI * hz * double(i) / kRate)));
        s.left.push_back(v);
        s.right.push_back(v);
    }
    return s;
}

// Frame-numbered: left = base + (i mod 20000), right = i div 20000 (never silent on the left).
inline TStereo Ramp(std::size_t frames, std::int16_t base = 1000)
{
    TStereo s;
    for (std::size_t i = 0; i < frames; ++i) {
        s.left.push_back(static_cast<std::int16_t>(base + i % 20000));
        s.right.push_back(static_cast<std::int16_t>(i / 20000));
    }
    return s;
}

// Clicks of 2 ms at 120 BPM over a quiet bed.
inline TStereo ClickTrack(double seconds)
{
    TStereo s = Sine(220, seconds, 0.05);
    const std::size_t beat = kRate / 2;
    for (std::size_t start = 0; start < s.Frames(); start += beat)
        for (std::size_t i = start; i < std::min(s.Frames(), start + kRate / 500); ++i) s.left[i] = s.right[i] = 20000;
    return s;
}

inline std::string WriteSong(const std::string& name, const TStereo& song)
{
    std::vector<unsigned char> out;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
    };
    auto id = [&](const char* text) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(text[i]));
    };
    const auto data = static_cast<std::uint32_t>(song.Frames() * 4);
    id("RIFF");
    u32(36 + data);
    id("WAVE");
    id("fmt ");
    u32(16);
    u16(1);
    u16(2);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(16);
    id("data");
    u32(data);
    for (std::size_t i = 0; i < song.Frames(); ++i) {
        u16(static_cast<std::uint16_t>(song.left[i]));
        u16(static_cast<std::uint16_t>(song.right[i]));
    }
    const auto path = MakeTempFolder("songs") / name;
    WriteFile(path, out);
    return path.string();
}

// The process-wide sound system replaced by a test-clocked file device at the songs' rate.
class TSoundRig
{
public:
    explicit TSoundRig(std::uint32_t channels = 2)
    {
        platform::sound::TClockedOptions options;
        options.path = (MakeTempFolder("render") / "out.wav").string();
        options.channels = channels;
        options.rate = kRate;
        options.testClock = true;
        m_system = std::make_shared<platform::sound::TSoundSystem>(platform::sound::MakeWavBackend(options));
        platform::sound::TSoundSystem::SetDefault(m_system);
        engine::SetAppSoundDevices(nullptr);
        m_clock = m_system->TestClock();
    }
    ~TSoundRig()
    {
        engine::SetAppSoundDevices(nullptr);
        platform::sound::TSoundSystem::SetDefault(nullptr);
    }

    // A set of one channel (pair 0) of the device.
    com::TComPtr<engine::IDirectSoundSet> Set()
    {
        com::TComPtr<platform::sound::IDirectSound8> device;
        m_system->Create(nullptr, device.Put());
        com::TComPtr<platform::sound::IDirectSound> plain(device);
        return engine::MakeDirectSoundSet({engine::MakeDirectSoundChannel(plain, 0, 1)});
    }

    // ticks fill passes, each followed by 20 ms of rendering; between is called before each pass.
    // A pass renders 40 ms ahead, so that 20 ms of rendering never drains it.
    void Run(engine::TBaseStreamerPlayer& player, int ticks, const std::function<void(int)>& between = {})
    {
        player.SetLeadMs(kRigLeadMs);
        for (int i = 0; i < ticks; ++i) {
            if (between) between(i);
            player.TimerTick();
            m_clock->Advance(kTickFrames, &m_capture);
        }
    }
    // Rendering without fill passes.
    void Render(std::uint32_t frames) { m_clock->Advance(frames, &m_capture); }

    std::vector<float>& Capture() { return m_capture; }
    std::size_t CapturedFrames() const { return m_capture.size() / 2; }
    float Left(std::size_t frame) const { return m_capture[2 * frame]; }
    float Right(std::size_t frame) const { return m_capture[2 * frame + 1]; }
    platform::sound::TSoundSystem& System() { return *m_system; }

private:
    std::shared_ptr<platform::sound::TSoundSystem> m_system;
    platform::sound::TTestClock* m_clock = nullptr;
    std::vector<float> m_capture;
};

// Frequency of the left channel over [from, to) frames, from its rising zero crossings
// (interpolated within the sample step).
inline double MeasureHz(const std::vector<float>& interleaved, std::size_t from, std::size_t to)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to && 2 * i < interleaved.size(); ++i) {
        const float a = interleaved[2 * (i - 1)], b = interleaved[2 * i];
        if (a < 0 && b >= 0) {
            const double t = double(i - 1) + a / double(a - b);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * double(kRate) / (last - first);
}

inline double Rms(const std::vector<float>& interleaved, std::size_t from, std::size_t to)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = from; i < to && 2 * i < interleaved.size(); ++i, ++n) sum += double(interleaved[2 * i]) * interleaved[2 * i];
    return n ? std::sqrt(sum / n) : 0;
}

} // namespace tornel::test
