#pragma once
// The catalogue of every output channel of every sound device (one entry per stereo pair, in
// enumeration order), the device keys that name a channel in the settings, and device
// enumeration. Built once, on first use, from the process-wide sound system; device changes
// while running are not seen. Used on the GUI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/SoundChannels.h"
#include "platform/sound/SoundSystem.h"

namespace tornel::engine {

struct TDeviceKey
{
    com::GUID guid{};
    std::int32_t index = 0;
    friend bool operator==(const TDeviceKey&, const TDeviceKey&) = default;
};

// "{GUID} [index]".
std::string KeyToText(const TDeviceKey& key);
// The inverse, lenient: a bare GUID reads as pair 0, a text that is not a GUID as the null GUID,
// an index that is not a number as 0.
TDeviceKey TextToKey(std::string_view text);

// Enumeration options.
inline constexpr std::uint32_t kEnumCreate8 = 1;          // create with DirectSoundCreate8
inline constexpr std::uint32_t kEnumFallback = 2;         // ... falling back to DirectSoundCreate
inline constexpr std::uint32_t kEnumSkipEmulated = 4;     // skip DSCAPS_EMULDRIVER devices
inline constexpr std::uint32_t kEnumNeedContinuous = 8;   // skip devices without DSCAPS_CONTINUOUSRATE

using TEnumDeviceCallback = std::function<void(const com::GUID& guid, const std::string& description, IDirectSound* device)>;
// Every device of the system (the primary-device alias skipped), each opened and asked for its
// capabilities; a device that fails is skipped.
void EnumerateDevices(platform::sound::TSoundSystem& system, std::uint32_t options, const TEnumDeviceCallback& callback);

struct TAppSoundDeviceDesc
{
    TDeviceKey key;
    std::string displayName; // "n - description"
    com::TComPtr<IDirectSoundChannel> channel;
    com::TComPtr<IDirectSoundBuffer> keepAlive; // silent, looping: keeps the device's stream open
};

class TAppSoundDevices
{
public:
    explicit TAppSoundDevices(std::shared_ptr<platform::sound::TSoundSystem> system);
    ~TAppSoundDevices();

    int DeviceCount() const { return static_cast<int>(m_descs.size()); }
    int IndexOfKey(const TDeviceKey& key) const;
    // "n - description [pair]".
    std::string DisplayName(int index) const;
    TDeviceKey KeyOf(int index) const;
    com::TComPtr<IDirectSoundChannel> ChannelOf(int index) const;
    bool HasDirectSound8() const;
    // The controller's sound card ("DECKPAD" in its description), or the null GUID.
    const com::GUID& PreferredDevice() const { return m_preferred; }
    platform::sound::TSoundSystem& System() { return *m_system; }

private:
    std::shared_ptr<platform::sound::TSoundSystem> m_system;
    std::vector<std::unique_ptr<TAppSoundDeviceDesc>> m_descs;
    com::GUID m_preferred{};
};

// The process-wide catalogue, on the process-wide sound system.
TAppSoundDevices& AppSoundDevices();
// Replaces the process-wide catalogue (tests; none drops it so the next use builds it anew).
void SetAppSoundDevices(std::unique_ptr<TAppSoundDevices> catalogue);

} // namespace tornel::engine
