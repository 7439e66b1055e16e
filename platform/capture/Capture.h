#pragma once
// Capture streams of the sound layer: what stands in for the wave-input device. A backend
// lists its input devices and opens a stream on one of them; the stream's callback (a real-time
// thread of the backend) puts captured frames into a TCaptureRing and nothing else.
//
// Backends: "pulse" (the sound server's sources), "portaudio" (ALSA/JACK inputs), "null"
// (silence at the real-time rate) and "wav:PATH" (the frames of a WAV file, looped, for tests).
// TORNEL_CAPTURE picks one; without it the sound server is tried first, then PortAudio, then
// null.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture/CaptureRing.h"

namespace tornel::platform::capture {

// Captured samples are always signed 16-bit, interleaved.
struct TCaptureFormat
{
    std::uint32_t rate = 44100;
    std::uint16_t channels = 2;
    std::uint32_t FrameBytes() const { return 2u * channels; }
};

struct TCaptureDevice
{
    std::string name;        // backend identity (source name, device name)
    std::string description; // what the user reads
};

class ICaptureStream
{
public:
    // Stops the callback before it goes.
    virtual ~ICaptureStream() = default;
    virtual bool Start(std::string& error) = 0;
    virtual void Stop() = 0;
    // Identifies the mixer that controls this stream's input (see OpenMixerDevice).
    virtual std::string MixerId() const = 0;
};

class ICaptureBackend
{
public:
    virtual ~ICaptureBackend() = default;
    virtual std::string Name() const = 0;
    virtual std::vector<TCaptureDevice> Devices() = 0;
    // Opens (stopped) a stream on device number `device` (-1: the default input) that delivers
    // into ring; none with a message in error when it cannot.
    virtual std::unique_ptr<ICaptureStream> Open(std::int32_t device, const TCaptureFormat& format, TCaptureRing& ring,
                                                 std::string& error) = 0;
};

// A clock that a test advances by hand: every started stream of the backend captures that many
// frames, synchronously, on the calling thread.
class TCaptureTestClock
{
public:
    virtual ~TCaptureTestClock() = default;
    virtual void Advance(std::uint32_t frames) = 0;
    virtual std::uint64_t Frames() const = 0;
};

struct TCaptureOptions
{
    std::string path;       // wav: the file (16-bit PCM); empty for null
    bool testClock = false; // driven by TCaptureTestClock instead of a real-time thread
    bool loop = true;       // wav: start over at the end of the file
};

std::unique_ptr<ICaptureBackend> MakeNullCaptureBackend(const TCaptureOptions& options);
std::unique_ptr<ICaptureBackend> MakeWavCaptureBackend(const TCaptureOptions& options);
// The test clock of a backend made with testClock set; none otherwise.
TCaptureTestClock* CaptureTestClockOf(ICaptureBackend& backend);
// None (with the reason) when the library reaches no input.
std::unique_ptr<ICaptureBackend> MakePulseCaptureBackend(std::string& error);
std::unique_ptr<ICaptureBackend> MakePortAudioCaptureBackend(std::string& error);

// The process-wide capture backend.
class TCaptureSystem
{
public:
    // The backend of TORNEL_CAPTURE (or the automatic choice), made on first use.
    static std::shared_ptr<ICaptureBackend> Default();
    // Replaces it (tests); none goes back to the automatic choice.
    static void SetDefault(std::shared_ptr<ICaptureBackend> backend);
    // "pulse", "portaudio", "null", "wav:PATH" or empty for the automatic choice. Never none:
    // falls back to null with the reason in notice.
    static std::unique_ptr<ICaptureBackend> Choose(std::string_view choice, std::string& notice);
};

} // namespace tornel::platform::capture
