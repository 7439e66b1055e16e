// The hardware backend: ALSA devices and JACK through PortAudio, for low latency without a
// sound server. The ALSA "pulse" and "default" plug-in devices are left out: through them a
// stream stalls at start; the sound server has its own backend.

#include <portaudio.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/sound/Backend.h"
#include "platform/sound/LibraryMessages.h"

namespace tornel::platform::sound {

namespace {

// Wider devices (a multi-track interface reporting 32 channels) are offered as 8 channels.
constexpr std::uint32_t kMaxChannels = 8;

// ALSA, JACK and PortAudio's own host APIs report every device they probe and cannot open, on
// the standard error stream; probing is expected to fail for most of them. Every call into
// PortAudio runs inside a TLibraryMessages scope, and only a failure says anything: one line.

class TPortAudioStream final : public IBackendStream
{
public:
    TPortAudioStream(IRenderSource& source, std::uint32_t rate, std::uint32_t channels)
        : m_source(source), m_rate(rate), m_channels(channels)
    {
    }
    ~TPortAudioStream() override
    {
        if (!m_stream) return;
        m_stopping.store(true);
        TLibraryMessages quiet;
        Pa_StopStream(m_stream);
        Pa_CloseStream(m_stream);
    }
    std::uint32_t Rate() const override { return m_rate; }
    std::uint32_t Channels() const override { return m_channels; }
    bool Lost() const override { return m_lost.load(std::memory_order_acquire); }

    bool Open(PaDeviceIndex device, std::string& error)
    {
        TLibraryMessages quiet;
        PaStreamParameters out{};
        out.device = device;
        out.channelCount = static_cast<int>(m_channels);
        out.sampleFormat = paFloat32;
        out.suggestedLatency = Pa_GetDeviceInfo(device)->defaultLowOutputLatency;
        PaError result = Pa_OpenStream(&m_stream, nullptr, &out, m_rate, paFramesPerBufferUnspecified, paNoFlag,
                                       &TPortAudioStream::OnRender, this);
        if (result == paNoError) {
            // A stream that ends without being stopped lost its device (a JACK server gone).
            Pa_SetStreamFinishedCallback(m_stream, &TPortAudioStream::OnFinished);
            if (const PaStreamInfo* info = Pa_GetStreamInfo(m_stream))
                m_latencyFrames = static_cast<std::uint64_t>(info->outputLatency * m_rate);
            result = Pa_StartStream(m_stream);
        }
        if (result != paNoError) {
            error = Pa_GetErrorText(result);
            if (const std::string said = quiet.LastLine(); !said.empty()) error += " (" + said + ")";
            if (m_stream) Pa_CloseStream(m_stream);
            m_stream = nullptr;
            return false;
        }
        return true;
    }

private:
    static void OnFinished(void* selfPtr) noexcept
    {
        auto* self = static_cast<TPortAudioStream*>(selfPtr);
        if (!self->m_stopping.load()) self->m_lost.store(true, std::memory_order_release);
    }
    static int OnRender(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* selfPtr) noexcept
    {
        auto* self = static_cast<TPortAudioStream*>(selfPtr);
        self->m_source.Render(static_cast<float*>(output), static_cast<std::uint32_t>(frames), self->m_latencyFrames);
        return paContinue;
    }

    IRenderSource& m_source;
    std::uint32_t m_rate;
    std::uint32_t m_channels;
    std::uint64_t m_latencyFrames = 0;
    PaStream* m_stream = nullptr;
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_stopping{false};
};

class TPortAudioBackend final : public ISoundBackend
{
public:
    ~TPortAudioBackend() override
    {
        if (!m_initialised) return;
        TLibraryMessages quiet;
        Pa_Terminate();
    }
    bool Initialise(std::string& error)
    {
        // Probing JACK must not start a JACK server (QuietSoundLibraries says so too).
        TLibraryMessages quiet;
        const PaError result = Pa_Initialize();
        if (result != paNoError) {
            error = std::string("PortAudio: ") + Pa_GetErrorText(result);
            return false;
        }
        m_initialised = true;
        return true;
    }
    std::string Name() const override { return "portaudio"; }
    std::vector<TBackendDevice> Devices() override
    {
        TLibraryMessages quiet;
        std::vector<TBackendDevice> devices;
        const PaDeviceIndex count = Pa_GetDeviceCount();
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info || info->maxOutputChannels <= 0 || !info->name) continue;
            const std::string name = info->name;
            if (name == "pulse" || name == "default" || name == "sysdefault" || name == "pipewire") continue;
            const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
            TBackendDevice device;
            device.name = std::string(api && api->name ? api->name : "?") + ": " + name;
            device.description = name;
            device.channels = std::min<std::uint32_t>(static_cast<std::uint32_t>(info->maxOutputChannels), kMaxChannels);
            device.rate = info->defaultSampleRate > 0 ? static_cast<std::uint32_t>(info->defaultSampleRate) : 48000;
            devices.push_back(device);
        }
        return devices;
    }
    std::unique_ptr<IBackendStream> Open(const TBackendDevice& device, IRenderSource& source, std::string& error) override
    {
        const PaDeviceIndex count = Pa_GetDeviceCount();
        for (PaDeviceIndex i = 0; i < count; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            if (!info || !info->name) continue;
            const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
            const std::string name = std::string(api && api->name ? api->name : "?") + ": " + info->name;
            if (name != device.name) continue;
            auto stream = std::make_unique<TPortAudioStream>(source, device.rate, device.channels);
            if (!stream->Open(i, error)) return nullptr;
            return stream;
        }
        error = "device \"" + device.name + "\" is gone";
        return nullptr;
    }

private:
    bool m_initialised = false;
};

} // namespace

std::unique_ptr<ISoundBackend> MakePortAudioBackend(std::string& error)
{
    auto backend = std::make_unique<TPortAudioBackend>();
    if (!backend->Initialise(error)) return nullptr;
    return backend;
}

} // namespace tornel::platform::sound
