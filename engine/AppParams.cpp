/*
 * Turns the device settings into channel sets for the players: each role's stored key text is read
 * with a fallback key, parsed, and looked up in the process-wide catalogue, and the channels found
 * are bundled into one set. Output roles fall back to the catalogue's first entry when their key
 * names nothing; the monitor does not.
 */
#include "engine/AppParams.h"

#include <stdexcept>

namespace tornel::engine {

using settings::TDeviceRole;

TDeviceKey ReadDeviceKey(int defaultIndex, TDeviceRole role, std::int32_t preferredPair)
{
    TAppSoundDevices& devices = AppSoundDevices();
    TDeviceKey fallback;
    // With no controller card, the entry at defaultIndex is used only when it exists; otherwise
    // the fallback stays the null key.
    if (devices.PreferredDevice() != com::GUID_NULL)
        fallback = TDeviceKey{devices.PreferredDevice(), preferredPair};
    else if (defaultIndex < devices.DeviceCount())
        fallback = devices.KeyOf(defaultIndex);
    // The fallback is handed over as text, so the stored value and the default go through the same
    // parsing; any exception in reading or parsing gives the null key.
    try {
        return TextToKey(settings::DeviceKey(role, KeyToText(fallback)));
    } catch (...) {
        return TDeviceKey{};
    }
}

TDeviceKey ReadOutputKey(TDeviceRole role)
{
    TDeviceKey key = ReadDeviceKey(0, role, 0);
    TAppSoundDevices& devices = AppSoundDevices();
    // A key the catalogue does not know (IndexOfKey answers -1), the null key included, is
    // replaced by entry 0 unless the catalogue is empty.
    if (devices.IndexOfKey(key) < 0 && devices.DeviceCount() > 0) key = devices.KeyOf(0);
    return key;
}

// Defaults to pair 1 of the controller card, else to the second catalogue entry.
TDeviceKey ReadMonitorKey() { return ReadDeviceKey(1, TDeviceRole::Monitor, 1); }

void WriteDeviceKey(TDeviceRole role, const TDeviceKey& key) { settings::SetDeviceKey(role, KeyToText(key)); }

namespace {

void Append(std::vector<com::TComPtr<IDirectSoundChannel>>& channels, const TDeviceKey& key)
{
    TAppSoundDevices& devices = AppSoundDevices();
    const int index = devices.IndexOfKey(key);
    if (index >= 0) channels.push_back(devices.ChannelOf(index));
}

com::TComPtr<IDirectSoundSet> SetOrNone(std::vector<com::TComPtr<IDirectSoundChannel>> channels)
{
    if (channels.empty()) return nullptr;
    return MakeDirectSoundSet(std::move(channels));
}

} // namespace

com::TComPtr<IDirectSoundSet> AllChannelsSet()
{
    TAppSoundDevices& devices = AppSoundDevices();
    std::vector<com::TComPtr<IDirectSoundChannel>> channels;
    // Unlike SetOrNone, this makes a set even for an empty catalogue.
    for (int i = 0; i < devices.DeviceCount(); ++i) channels.push_back(devices.ChannelOf(i));
    return MakeDirectSoundSet(std::move(channels));
}

com::TComPtr<IDirectSoundSet> PlayerSoundSet(int kind)
{
    TDeviceRole role;
    switch (kind) {
    case 0: role = TDeviceRole::Player1Output; break;
    case 1: role = TDeviceRole::Player2Output; break;
    case 2: role = TDeviceRole::MicroOutput; break;
    default: throw std::invalid_argument("Unknown Device ID");
    }
    std::vector<com::TComPtr<IDirectSoundChannel>> channels;
    Append(channels, ReadOutputKey(role));
    Append(channels, ReadMonitorKey());
    return SetOrNone(std::move(channels));
}

com::TComPtr<IDirectSoundSet> AllOutputsSet()
{
    std::vector<com::TComPtr<IDirectSoundChannel>> channels;
    for (TDeviceRole role : {TDeviceRole::Player1Output, TDeviceRole::Player2Output, TDeviceRole::MicroOutput})
        Append(channels, ReadOutputKey(role));
    Append(channels, ReadMonitorKey());
    return SetOrNone(std::move(channels));
}

} // namespace tornel::engine
