/*
 * Chooses one sound backend for the process, lists its devices under stable name-based GUIDs and
 * opens device objects on them. Default builds the process-wide system lazily under a mutex,
 * taking the backend from TORNEL_SOUND through ChooseBackend, which falls back to the null
 * backend. Create takes a fresh device list and finds the entry by GUID. It then reuses a live
 * engine for that GUID through a map of weak pointers, or opens a new one, before wrapping it in a
 * COM device object. The free DirectSound functions forward to the default system.
 */
#include "platform/sound/SoundSystem.h"

#include <cstdio>
#include <cstdlib>

#include "platform/sound/SoundDevice.h"

namespace tornel::platform::sound {

namespace {

// Namespace of the sound layer's name-based device GUIDs.
constexpr GUID kDeviceNamespace = com::MakeGuid("{6C1F3A52-8E0D-4B7A-9C44-2B5D7E91A0F3}");

std::mutex g_defaultMutex;

// A whole number from the environment within [low, high]; fallback otherwise.
std::uint32_t EnvironmentNumber(const char* name, std::uint32_t fallback, std::uint32_t low, std::uint32_t high)
{
    // Unset and empty both give the fallback silently; only a malformed or out-of-range value is
    // reported.
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    // Trailing characters reject the value: TORNEL_SOUND_RATE=44100 gives 44100, while 44.1 stops
    // strtoul at the dot, prints a warning and keeps the fallback.
    if (*end != '\0' || value < low || value > high) {
        std::fprintf(stderr, "tornel: %s=%s ignored (expected %u to %u)\n", name, text, low, high);
        return fallback;
    }
    return static_cast<std::uint32_t>(value);
}
// Guarded by g_defaultMutex; empty until the first Default call, or again after SetDefault with
// none.
std::shared_ptr<TSoundSystem> g_default;

} // namespace

TClockedOptions ClockedOptionsFromEnvironment()
{
    TClockedOptions options;
    // Each field starts at the option's own default, which is what EnvironmentNumber falls back
    // to.
    options.channels = EnvironmentNumber("TORNEL_SOUND_CHANNELS", options.channels, 1, 16);
    options.rate = EnvironmentNumber("TORNEL_SOUND_RATE", options.rate, 8000, 192000);
    return options;
}

TSoundSystem::TSoundSystem(std::unique_ptr<ISoundBackend> backend) : m_backend(std::move(backend)) {}

TSoundSystem::~TSoundSystem() = default;

std::unique_ptr<ISoundBackend> TSoundSystem::ChooseBackend(std::string_view choice, std::string& notice)
{
    notice.clear();
    std::string error;
    // A backend that exists but lists no device is discarded here, and its reason replaces why, so
    // the caller treats it as failed.
    const auto hasDevices = [](std::unique_ptr<ISoundBackend>& backend, std::string& why) {
        if (!backend) return false;
        if (backend->Devices().empty()) {
            why = backend->Name() + " offers no output device";
            backend.reset();
            return false;
        }
        return true;
    };
    if (choice == "null") return MakeNullBackend(ClockedOptionsFromEnvironment());
    // A bare "wav:" with no path is not taken here and ends as an unknown backend.
    if (choice.starts_with("wav:") && choice.size() > 4) {
        TClockedOptions options = ClockedOptionsFromEnvironment();
        options.path = std::string(choice.substr(4));
        return MakeWavBackend(options);
    }
    // Only the automatic choice tries PortAudio after the sound server; naming pulse tries that
    // alone. When both fail, the two reasons are joined with a semicolon.
    if (choice.empty() || choice == "pulse") {
        auto backend = MakePulseBackend(error);
        if (hasDevices(backend, error)) return backend;
        if (choice.empty()) {
            std::string second;
            backend = MakePortAudioBackend(second);
            if (hasDevices(backend, second)) return backend;
            error += "; " + second;
        }
    } else if (choice == "portaudio") {
        auto backend = MakePortAudioBackend(error);
        if (hasDevices(backend, error)) return backend;
    } else {
        error = "unknown sound backend \"" + std::string(choice) + "\" (use pulse, portaudio, null or wav:PATH)";
    }
    // Every failed path reaches here, so the answer is never none.
    notice = "No sound device could be opened (" + error + "); sound goes to the null device.";
    return MakeNullBackend(ClockedOptionsFromEnvironment());
}

std::shared_ptr<TSoundSystem> TSoundSystem::Default()
{
    std::lock_guard lock(g_defaultMutex);
    // The choice is made once, under the lock, so concurrent first calls share one system and the
    // notice prints only once.
    if (!g_default) {
        const char* env = std::getenv("TORNEL_SOUND");
        std::string notice;
        auto backend = ChooseBackend(env ? env : "", notice);
        if (!notice.empty()) std::fprintf(stderr, "tornel: %s\n", notice.c_str());
        g_default = std::make_shared<TSoundSystem>(std::move(backend));
    }
    return g_default;
}

void TSoundSystem::SetDefault(std::shared_ptr<TSoundSystem> system)
{
    std::lock_guard lock(g_defaultMutex);
    // Passing none makes the next Default choose again from TORNEL_SOUND.
    g_default = std::move(system);
}

GUID TSoundSystem::DeviceGuid(std::string_view module) const
{
    // The backend name is part of the hashed text, so the same device name under two backends gets
    // two different GUIDs.
    return com::NameBasedGuid(kDeviceNamespace, m_backend->Name() + ":" + std::string(module));
}

std::vector<TSoundDeviceEntry> TSoundSystem::Devices()
{
    // Listed anew every time: a card plugged in or a sink loaded while Tornel runs is offered at
    // once. A backend that lists nothing for a moment (a server restarting) keeps the last list.
    std::vector<TSoundDeviceEntry> devices;
    // The backend is queried without holding m_mutex; only the cached list is guarded.
    for (const TBackendDevice& device : m_backend->Devices()) {
        TSoundDeviceEntry entry;
        entry.guid = DeviceGuid(device.name);
        entry.description = device.description;
        entry.module = device.name;
        entry.channels = device.channels;
        entry.rate = device.rate;
        devices.push_back(entry);
    }
    std::lock_guard lock(m_mutex);
    // An empty answer replaces the cache only while the cache is itself empty.
    if (!devices.empty() || m_devices.empty()) m_devices = std::move(devices);
    return m_devices;
}

HRESULT TSoundSystem::Create(const GUID* guid, IDirectSound8** device)
{
    if (!device) return com::E_POINTER;
    *device = nullptr;
    const std::vector<TSoundDeviceEntry> devices = Devices();
    if (devices.empty()) return DSERR_NODRIVER;
    const TSoundDeviceEntry* entry = nullptr;
    // When GUIDs repeat in the list, the last match wins.
    if (!guid || *guid == com::GUID_NULL) {
        entry = &devices.front();
    } else {
        for (const auto& candidate : devices)
            if (candidate.guid == *guid) entry = &candidate;
    }
    if (!entry) return DSERR_NODRIVER;

    std::shared_ptr<TDeviceEngine> engine;
    {
        std::lock_guard lock(m_mutex);
        // The weak map lets device objects of one GUID share an engine while any of them lives.
        // Once all are released, the next Create opens a fresh stream.
        engine = m_engines[entry->guid].lock();
        if (!engine) {
            TBackendDevice info{entry->module, entry->description, entry->channels, entry->rate};
            std::string error;
            try {
                engine = std::make_shared<TDeviceEngine>(m_backend, info, error);
            } catch (...) {
                return DSERR_GENERIC;
            }
            // A failed open is reported and not stored in the map, so a later Create tries again.
            if (!engine->IsOpen()) {
                std::fprintf(stderr, "tornel: cannot open sound device \"%s\": %s\n", entry->description.c_str(),
                             error.c_str());
                return DSERR_ALLOCATED;
            }
            m_engines[entry->guid] = engine;
        }
    }
    // Detach passes the new object's reference to the caller.
    try {
        *device = com::MakeComObject<TSoundDevice>(engine, entry->guid).Detach();
    } catch (...) {
        return DSERR_OUTOFMEMORY;
    }
    return DS_OK;
}

HRESULT DirectSoundEnumerate(TDSEnumCallback callback, void* context)
{
    if (!callback) return DSERR_INVALIDPARAM;
    // The primary alias comes first, with a null GUID and an empty module. Declining it ends
    // enumeration before any device is listed.
    if (!callback(nullptr, "Primary Sound Driver", "", context)) return DS_OK;
    for (const auto& entry : TSoundSystem::Default()->Devices())
        if (!callback(&entry.guid, entry.description.c_str(), entry.module.c_str(), context)) break;
    return DS_OK;
}

HRESULT DirectSoundCreate8(const GUID* guid, IDirectSound8** device, com::IUnknown* outer)
{
    if (outer) return com::CLASS_E_NOAGGREGATION;
    return TSoundSystem::Default()->Create(guid, device);
}

HRESULT DirectSoundCreate(const GUID* guid, IDirectSound** device, com::IUnknown* outer)
{
    if (!device) return com::E_POINTER;
    *device = nullptr;
    IDirectSound8* device8 = nullptr;
    const HRESULT hr = DirectSoundCreate8(guid, &device8, outer);
    // The out pointer is set only on success and stays null otherwise.
    if (com::Succeeded(hr)) *device = device8;
    return hr;
}

} // namespace tornel::platform::sound
