/*
 * Implements the channel and channel-set objects and the functions that make them. A channel holds
 * a reference to its device, its pair index and the device's pair count. A set holds references to
 * its channels in order, hands them out by index as counted references, and finds a channel by
 * object identity.
 */
#include "engine/SoundChannels.h"

namespace tornel::engine {

using namespace platform::sound;

TDirectSoundChannel::TDirectSoundChannel(com::TComPtr<IDirectSound> device, std::int32_t index, std::uint16_t pairCount)
    : m_device(std::move(device)), m_index(index), m_pairCount(pairCount)
{
}

com::HRESULT TDirectSoundChannel::GetDirectSound(IDirectSound** device) noexcept
{
    if (!device) return com::E_POINTER;
    *device = m_device.Get();
    // The caller receives its own reference. A channel made without a device answers E_FAIL and a
    // null pointer.
    if (*device) (*device)->AddRef();
    return *device ? com::S_OK : com::E_FAIL;
}

TDirectSoundSet::TDirectSoundSet(std::vector<com::TComPtr<IDirectSoundChannel>> channels) : m_channels(std::move(channels))
{
}

com::HRESULT TDirectSoundSet::GetChannel(std::int32_t index, IDirectSoundChannel** channel) noexcept
{
    if (!channel) return com::E_POINTER;
    *channel = nullptr;
    if (index < 0 || index >= GetCount()) return com::E_INVALIDARG;
    *channel = m_channels[static_cast<std::size_t>(index)].Get();
    (*channel)->AddRef();
    return com::S_OK;
}

bool TDirectSoundSet::Contains(IDirectSoundChannel* channel) noexcept
{
    // Compares object pointers only: two channel objects for the same device pair count as
    // different.
    for (const auto& c : m_channels)
        if (c.Get() == channel) return true;
    return false;
}

com::TComPtr<IDirectSoundChannel> MakeDirectSoundChannel(com::TComPtr<IDirectSound> device, std::int32_t index,
                                                         std::uint16_t pairCount)
{
    return com::TComPtr<IDirectSoundChannel>(com::MakeComObject<TDirectSoundChannel>(std::move(device), index, pairCount));
}

com::TComPtr<IDirectSoundSet> MakeDirectSoundSet(std::vector<com::TComPtr<IDirectSoundChannel>> channels)
{
    return com::TComPtr<IDirectSoundSet>(com::MakeComObject<TDirectSoundSet>(std::move(channels)));
}

com::TComPtr<IDirectSoundChannel> ChannelAt(IDirectSoundSet* set, std::int32_t index)
{
    com::TComPtr<IDirectSoundChannel> channel;
    // A null set or an out-of-range index leaves channel empty, so the caller gets none.
    if (set) set->GetChannel(index, channel.Put());
    return channel;
}

std::uint16_t PairCountOf(IDirectSound* device)
{
    std::uint32_t config = 0;
    // A missing device or a failed query counts as a single stereo pair.
    if (!device || com::Failed(device->GetSpeakerConfig(&config))) return 1;
    switch (config) {
    // Quad is four speakers, two pairs. Surround and 5.1 count as three pairs, and 7.1 as four.
    case DSSPEAKER_QUAD: return 2;
    case DSSPEAKER_SURROUND:
    case DSSPEAKER_5POINT1: return 3;
    case DSSPEAKER_7POINT1: return 4;
    default: return 1;
    }
}

} // namespace tornel::engine
