#pragma once
// The sound layer's entry: one backend, the devices it offers (each with a stable GUID, a
// name-based identifier of the backend's device name, so settings survive restarts) and the
// creation of device objects by GUID.
//
// The process-wide system is chosen once: TORNEL_SOUND (pulse, portaudio, null, wav:PATH),
// else the sound server, else ALSA/JACK hardware through PortAudio; when no device answers it
// falls back to the null device and says so once on the standard error stream.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sound/Backend.h"
#include "platform/sound/DirectSound.h"

namespace tornel::platform::sound {

class TDeviceEngine;

// The null and file devices' shape: TORNEL_SOUND_CHANNELS (1..16, default 2) and
// TORNEL_SOUND_RATE (8000..192000 Hz, default 48000), so a headless run can stand in for a
// four-channel card (output and headphones) or mix at a song's own rate.
TClockedOptions ClockedOptionsFromEnvironment();

struct TSoundDeviceEntry
{
    GUID guid;
    std::string description;
    std::string module; // the backend's own name of the device
    std::uint32_t channels = 2;
    std::uint32_t rate = 48000;
};

class TSoundSystem
{
public:
    explicit TSoundSystem(std::unique_ptr<ISoundBackend> backend);
    ~TSoundSystem();
    TSoundSystem(const TSoundSystem&) = delete;
    TSoundSystem& operator=(const TSoundSystem&) = delete;

    // The process-wide system (made on first use).
    static std::shared_ptr<TSoundSystem> Default();
    // Replaces the process-wide system (tests; an application choosing a backend from its
    // settings before anything opened a device). none resets to the automatic choice.
    static void SetDefault(std::shared_ptr<TSoundSystem> system);

    // A backend by name ("pulse", "portaudio", "null", "wav:PATH", or empty for the
    // automatic choice). Never none: falls back to null, with the reason in notice.
    static std::unique_ptr<ISoundBackend> ChooseBackend(std::string_view choice, std::string& notice);

    ISoundBackend& Backend() { return *m_backend; }
    // The test clock when the backend runs under one, else none.
    TTestClock* TestClock() { return TestClockOf(*m_backend); }

    // The devices in the backend's order.
    std::vector<TSoundDeviceEntry> Devices();
    // GUID of a device of this backend by its backend name.
    GUID DeviceGuid(std::string_view module) const;

    // Opens a device object; a null or GUID_NULL guid means the first device. Device objects
    // of the same GUID share one stream and one mixer.
    HRESULT Create(const GUID* guid, IDirectSound8** device);

private:
    std::shared_ptr<ISoundBackend> m_backend;
    std::mutex m_mutex;
    std::vector<TSoundDeviceEntry> m_devices; // the last list that was not empty
    std::map<GUID, std::weak_ptr<TDeviceEngine>> m_engines;
};

// The familiar entry points, on the process-wide system.
using TDSEnumCallback = bool (*)(const GUID* guid, const char* description, const char* module, void* context);
// Lists the primary-device alias (null GUID, "Primary Sound Driver") first, then every device;
// stops when the callback answers false.
HRESULT DirectSoundEnumerate(TDSEnumCallback callback, void* context);
HRESULT DirectSoundCreate(const GUID* guid, IDirectSound** device, com::IUnknown* outer);
HRESULT DirectSoundCreate8(const GUID* guid, IDirectSound8** device, com::IUnknown* outer);

} // namespace tornel::platform::sound
