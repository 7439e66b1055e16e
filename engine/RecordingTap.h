#pragma once
// The seam through which the recorder taps what the players send to one output channel: the
// recorder's mixer names the channel it records and makes a software buffer (filled exactly
// like a device buffer) for every streaming buffer that plays on that channel.

#include "engine/SoundChannels.h"

namespace tornel::engine {

class IRecordingTap
{
public:
    virtual ~IRecordingTap() = default;
    // The recorded channel; none while nothing is recorded.
    virtual com::TComPtr<IDirectSoundChannel> RecordedChannel() = 0;
    // A new, uninitialised software buffer on the tap; the caller initialises it with its
    // buffer description (IDirectSoundBuffer::Initialize).
    virtual com::TComPtr<IDirectSoundBuffer> CreateTapBuffer() = 0;
};

} // namespace tornel::engine
