#pragma once
// Helpers for the sound layer's tests: a test-clocked device, buffers of a given format, a
// writer that keeps a ring filled like a player does, and measurements of what was rendered.

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/formats/WaveFormats.h"
#include "platform/com/ComPtr.h"
#include "platform/sound/SoundSystem.h"

namespace tornel::test::sound {

using namespace tornel::platform::sound;
using com::TComPtr;

// A system with one test-clocked device (file output when path is given).
std::shared_ptr<TSoundSystem> MakeClockedSystem(std::uint32_t channels, std::uint32_t rate, const std::string& path = {});
TComPtr<IDirectSound8> OpenFirstDevice(TSoundSystem& system);

// A buffer of plain PCM (bits 8/16/24) or float (bits 32 with isFloat).
TComPtr<IDirectSoundBuffer> MakeBuffer(IDirectSound* device, std::uint32_t rate, std::uint16_t channels,
                                       std::uint16_t bits, std::uint32_t frames, bool isFloat = false);

// Produces the sample of channel ch of source frame n, in -1..1.
using TSignal = std::function<float(std::int64_t n, int ch)>;

// Keeps a buffer's ring written from its write position up to the play cursor, as a player's
// fill does, with consecutive frames of a signal.
class TFeeder
{
public:
    TFeeder(IDirectSoundBuffer* buffer, TSignal signal);
    // Writes everything that is free (the whole ring on the first call).
    void Feed();
    std::int64_t FramesWritten() const { return m_frames; }

private:
    void Write(std::uint32_t offset, std::uint32_t bytes);
    IDirectSoundBuffer* m_buffer;
    TSignal m_signal;
    WAVEFORMATEX m_format{};
    std::uint32_t m_ringBytes = 0;
    std::uint32_t m_writeCursor = 0;
    bool m_first = true;
    std::int64_t m_frames = 0;
};

// Advances the clock in chunks, feeding between chunks; captures the last captureFrames.
void RunFed(TTestClock& clock, std::vector<TFeeder*> feeders, std::uint64_t frames, std::vector<float>* capture = nullptr,
         std::uint64_t captureFrames = 0, std::uint32_t chunk = 1024);

// One channel of interleaved samples.
std::vector<double> Channel(const std::vector<float>& interleaved, int channels, int ch);
double Rms(const std::vector<double>& x, std::size_t from = 0, std::size_t to = 0);
// Frequency from interpolated rising zero crossings.
double ZeroCrossingFrequency(const std::vector<double>& x, double rate);
// THD+N in dB: residual after a least-squares fit of a sine of known frequency (with DC).
double ThdPlusNoiseDb(const std::vector<double>& x, double rate, double hz);
double Db(double ratio);

// Allocations made inside mixing callbacks so far in this process (RealtimeTest.cpp).
int RealtimeAllocations();

} // namespace tornel::test::sound
