#pragma once
// The seam between the device mixer and whatever takes its samples: a sound server, an audio
// API, a file or nothing. A backend lists its devices and opens a stream on one of them; the
// stream pulls mixed audio from an IRenderSource on its own real-time thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tornel::platform::sound {

struct TBackendDevice
{
    std::string name;        // stable identity within the backend (sink name, device name)
    std::string description; // what the user reads
    std::uint32_t channels = 2;
    std::uint32_t rate = 48000;
};

// Implemented by the device mixer. Render is the real-time callback: it never allocates, locks,
// waits, does I/O or logs.
class IRenderSource
{
public:
    virtual ~IRenderSource() = default;
    // Fill frames interleaved frames of the stream's channel count. latencyFrames is how many
    // frames rendered earlier have not been heard yet (the output's queue).
    virtual void Render(float* out, std::uint32_t frames, std::uint64_t latencyFrames) noexcept = 0;
};

class IBackendStream
{
public:
    virtual ~IBackendStream() = default;
    virtual std::uint32_t Rate() const = 0;
    virtual std::uint32_t Channels() const = 0;
    // True once the device went away under the stream (a card unplugged, a sink unloaded, the
    // server gone): it pulls no more audio. Any thread.
    virtual bool Lost() const { return false; }
};

class ISoundBackend
{
public:
    virtual ~ISoundBackend() = default;
    // "pulse", "portaudio", "null", "wav".
    virtual std::string Name() const = 0;
    virtual std::vector<TBackendDevice> Devices() = 0;
    // Opens and starts a stream; none (with a message in error) when the device cannot be opened.
    // The stream stops pulling before it is destroyed.
    virtual std::unique_ptr<IBackendStream> Open(const TBackendDevice& device, IRenderSource& source,
                                                 std::string& error) = 0;
};

// A clock that a test advances by hand: each Advance renders that many frames through every
// stream opened on the backend, synchronously on the calling thread.
class TTestClock
{
public:
    virtual ~TTestClock() = default;
    // Renders frames in blocks of BlockFrames; when capture is given, the rendered samples of
    // the first stream are appended to it (interleaved).
    virtual void Advance(std::uint64_t frames, std::vector<float>* capture = nullptr) = 0;
    virtual void SetBlockFrames(std::uint32_t frames) = 0;
    virtual std::uint64_t Frames() const = 0;
};

// Options of the clocked backends (null and wav).
struct TClockedOptions
{
    std::string path;           // wav: the file; empty for null
    std::uint32_t channels = 2; // of the single device
    std::uint32_t rate = 48000;
    bool testClock = false;     // driven by TTestClock instead of a real-time thread
};

// The queue a sound server is asked to keep for each output stream: the target latency and the
// size of each request. Read when a stream opens; any thread.
struct TServerQueue
{
    std::uint32_t latencyMs = 40;
    std::uint32_t requestMs = 10;
};
void SetServerQueue(const TServerQueue& queue);
TServerQueue ServerQueue();

// Backends. The pulse and portaudio ones answer none when their library cannot reach a device.
std::unique_ptr<ISoundBackend> MakeNullBackend(const TClockedOptions& options);
std::unique_ptr<ISoundBackend> MakeWavBackend(const TClockedOptions& options);
// The test clock of a clocked backend made with testClock set; none otherwise.
TTestClock* TestClockOf(ISoundBackend& backend);
std::unique_ptr<ISoundBackend> MakePulseBackend(std::string& error);
std::unique_ptr<ISoundBackend> MakePortAudioBackend(std::string& error);

} // namespace tornel::platform::sound
