// Inputs of the audio hardware through PortAudio (ALSA and JACK devices).

#include <portaudio.h>

#include <mutex>

#include "platform/capture/Capture.h"
#include "platform/sound/LibraryMessages.h"

namespace tornel::platform::capture {

namespace {

using platform::sound::TLibraryMessages;

// A PortAudio failure in one line: its own text, and what the library underneath last said.
std::string FailureText(PaError result, const TLibraryMessages& messages)
{
    // Pa_GetErrorText gives the fixed text of the code, and the last line caught by
    // TLibraryMessages is appended in parentheses only when there is one.
    std::string text = Pa_GetErrorText(result);
    if (const std::string last = messages.LastLine(); !last.empty()) text += " (" + last + ")";
    return text;
}

// PortAudio is initialised once for the process's capture and stays so. Initialising probes
// every ALSA and JACK device, whose libraries report each one they cannot open.
bool Initialise(std::string& error)
{
    // The three statics are shared by every call. The first call runs Pa_Initialize once, and
    // later calls only read the stored result, so a failed initialisation is never retried and
    // each later call gets the same failure text.
    static std::once_flag once;
    static PaError result = paNoError;
    static std::string failure;
    std::call_once(once, [] {
        TLibraryMessages messages;
        result = Pa_Initialize();
        if (result != paNoError) failure = FailureText(result, messages);
    });
    if (result != paNoError) error = failure;
    return result == paNoError;
}

// Input-capable devices in PortAudio's order. Devices and Open both use this list, so a device
// number means the same position in each.
std::vector<PaDeviceIndex> InputIndexes()
{
    std::vector<PaDeviceIndex> indexes;
    // A negative count (an error) skips the loop, which leaves the list empty.
    const PaDeviceIndex count = Pa_GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i)
        if (const PaDeviceInfo* info = Pa_GetDeviceInfo(i); info && info->maxInputChannels >= 1) indexes.push_back(i);
    return indexes;
}

// The ALSA card of a PortAudio device named "... (hw:N,M)", for the mixer of that card.
std::string CardOf(PaDeviceIndex index)
{
    const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
    if (!info || !info->name) return "alsa:default";
    const std::string name = info->name;
    const auto at = name.find("(hw:");
    if (at == std::string::npos) return "alsa:default";
    // Example: "USB Device: Audio (hw:2,0)" puts `at` on "(hw:", and the search from at+4 stops at
    // the comma, so card "2" gives "alsa:hw:2". A name with no "(hw:", such as a JACK or plugin
    // device, maps to the default card.
    const auto end = name.find_first_of(",)", at + 4);
    return "alsa:hw:" + name.substr(at + 4, end - at - 4);
}

class TPortAudioCaptureStream final : public ICaptureStream
{
public:
    TPortAudioCaptureStream(PaDeviceIndex device, const TCaptureFormat& format, TCaptureRing& ring)
        : m_device(device), m_format(format), m_ring(ring)
    {
    }
    ~TPortAudioCaptureStream() override { Stop(); }

    bool Start(std::string& error) override
    {
        // Starting twice keeps the open stream as it is.
        if (m_stream) return true;
        PaStreamParameters input{};
        input.device = m_device;
        input.channelCount = m_format.channels;
        input.sampleFormat = paInt16;
        const PaDeviceInfo* info = Pa_GetDeviceInfo(m_device);
        // The device's low input latency when it is known, else 20 ms.
        input.suggestedLatency = info ? info->defaultLowInputLatency : 0.02;
        TLibraryMessages messages;
        // Passing no output parameters makes the stream capture-only. Unspecified frames per
        // buffer lets Callback receive whatever block size the host gives, and the ring takes it
        // as is.
        PaError result = Pa_OpenStream(&m_stream, &input, nullptr, m_format.rate, paFramesPerBufferUnspecified,
                                       paNoFlag, &Callback, this);
        if (result == paNoError) result = Pa_StartStream(m_stream);
        if (result != paNoError) {
            error = FailureText(result, messages);
            // Pa_OpenStream may have succeeded before Pa_StartStream failed, so the opened stream
            // is closed and m_stream cleared, which lets Start be called again.
            if (m_stream) Pa_CloseStream(m_stream);
            m_stream = nullptr;
            return false;
        }
        return true;
    }

    void Stop() override
    {
        if (!m_stream) return;
        TLibraryMessages messages;
        Pa_StopStream(m_stream);
        Pa_CloseStream(m_stream);
        m_stream = nullptr;
    }

    std::string MixerId() const override { return CardOf(m_device); }

private:
    static int Callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* self) noexcept
    {
        auto* me = static_cast<TPortAudioCaptureStream*>(self);
        // A null input buffer still takes its time on the stream, so the ring gets that many
        // frames of silence to keep its timing.
        if (input) me->m_ring.Push(input, static_cast<std::uint32_t>(frames));
        else me->m_ring.PushSilence(static_cast<std::uint32_t>(frames));
        // paContinue keeps the stream running until Stop.
        return paContinue;
    }

    PaDeviceIndex m_device;
    TCaptureFormat m_format;
    TCaptureRing& m_ring;
    PaStream* m_stream = nullptr;
};

class TPortAudioCaptureBackend final : public ICaptureBackend
{
public:
    std::string Name() const override { return "portaudio"; }
    std::vector<TCaptureDevice> Devices() override
    {
        std::vector<TCaptureDevice> devices;
        for (PaDeviceIndex i : InputIndexes()) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            devices.push_back({info->name, info->name});
        }
        return devices;
    }
    std::unique_ptr<ICaptureStream> Open(std::int32_t device, const TCaptureFormat& format, TCaptureRing& ring,
                                         std::string& error) override
    {
        // A negative device means the system's default input; any other number indexes
        // InputIndexes, not PortAudio's own device list.
        PaDeviceIndex index = Pa_GetDefaultInputDevice();
        if (device >= 0) {
            const auto indexes = InputIndexes();
            if (std::size_t(device) >= indexes.size()) return error = "Specified device identifier is out of range.", nullptr;
            index = indexes[std::size_t(device)];
        }
        if (index == paNoDevice) return error = "No device driver is present.", nullptr;
        PaStreamParameters input{};
        input.device = index;
        input.channelCount = format.channels;
        input.sampleFormat = paInt16;
        TLibraryMessages messages;
        // Only the format is checked here. Nothing opens until Start, so a device that is busy at
        // that moment fails there, not in Open.
        if (Pa_IsFormatSupported(&input, nullptr, format.rate) != paFormatIsSupported)
            return error = "Attempted to open with an unsupported waveform-audio format.", nullptr;
        return std::make_unique<TPortAudioCaptureStream>(index, format, ring);
    }
};

} // namespace

std::unique_ptr<ICaptureBackend> MakePortAudioCaptureBackend(std::string& error)
{
    if (!Initialise(error)) return nullptr;
    // A backend with no input at all is refused, so the caller can try another one.
    if (InputIndexes().empty()) return error = "no input device", nullptr;
    return std::make_unique<TPortAudioCaptureBackend>();
}

} // namespace tornel::platform::capture
