#pragma once
// The channel sets the application gives its players, chosen from the device settings.

#include <cstdint>

#include "settings/Settings.h"
#include "engine/AppSoundDevices.h"

namespace tornel::engine {

// Every channel of every device (a player that was never given a set uses this one).
com::TComPtr<IDirectSoundSet> AllChannelsSet();
// kind 0: Player1Output, 1: Player2Output, 2: MicroOutput, then the monitor; channels not in
// the catalogue are left out; none when empty. Any other kind raises "Unknown Device ID".
com::TComPtr<IDirectSoundSet> PlayerSoundSet(int kind);
// The three outputs, then the monitor; none when empty.
com::TComPtr<IDirectSoundSet> AllOutputsSet();

// A device setting: the default key is the controller card's pair when there is one, else the
// catalogue's entry defaultIndex, else the null key.
TDeviceKey ReadDeviceKey(int defaultIndex, settings::TDeviceRole role, std::int32_t preferredPair);
// An output setting (players, micro, recorder): falls back to the first entry when the key
// read names no channel of the catalogue.
TDeviceKey ReadOutputKey(settings::TDeviceRole role);
// The monitor setting: no fallback.
TDeviceKey ReadMonitorKey();
void WriteDeviceKey(settings::TDeviceRole role, const TDeviceKey& key);

} // namespace tornel::engine
