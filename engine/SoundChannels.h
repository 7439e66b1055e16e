#pragma once
// Output channels: one stereo pair of a sound device, and the ordered channel sets that players
// play on (slot 0 the output, slot 1 the monitor). Immutable once made; read from any thread.

#include <cstdint>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/sound/DirectSound.h"

namespace tornel::engine {

using platform::sound::IDirectSound;
using platform::sound::IDirectSoundBuffer;

struct IDirectSoundChannel : com::IUnknown
{
    TORNEL_INTERFACE_ID("{3E0B9B61-5A71-4C1E-9F3A-71D2C4A8E210}");
    // The device object (a counted reference for the caller).
    virtual com::HRESULT GetDirectSound(IDirectSound** device) noexcept = 0;
    // 0-based pair index on the device.
    virtual std::int32_t GetIndex() noexcept = 0;
    virtual std::uint16_t GetPairCount() noexcept = 0;

protected:
    ~IDirectSoundChannel() = default;
};

struct IDirectSoundSet : com::IUnknown
{
    TORNEL_INTERFACE_ID("{3E0B9B62-5A71-4C1E-9F3A-71D2C4A8E210}");
    virtual std::int32_t GetCount() noexcept = 0;
    virtual com::HRESULT GetChannel(std::int32_t index, IDirectSoundChannel** channel) noexcept = 0;
    // True when this very channel object is in the set.
    virtual bool Contains(IDirectSoundChannel* channel) noexcept = 0;

protected:
    ~IDirectSoundSet() = default;
};

class TDirectSoundChannel final : public com::TComObject<IDirectSoundChannel>
{
public:
    TDirectSoundChannel(com::TComPtr<IDirectSound> device, std::int32_t index, std::uint16_t pairCount);
    com::HRESULT GetDirectSound(IDirectSound** device) noexcept override;
    std::int32_t GetIndex() noexcept override { return m_index; }
    std::uint16_t GetPairCount() noexcept override { return m_pairCount; }

private:
    com::TComPtr<IDirectSound> m_device;
    std::int32_t m_index;
    std::uint16_t m_pairCount;
};

class TDirectSoundSet final : public com::TComObject<IDirectSoundSet>
{
public:
    explicit TDirectSoundSet(std::vector<com::TComPtr<IDirectSoundChannel>> channels);
    std::int32_t GetCount() noexcept override { return static_cast<std::int32_t>(m_channels.size()); }
    com::HRESULT GetChannel(std::int32_t index, IDirectSoundChannel** channel) noexcept override;
    bool Contains(IDirectSoundChannel* channel) noexcept override;

private:
    std::vector<com::TComPtr<IDirectSoundChannel>> m_channels;
};

com::TComPtr<IDirectSoundChannel> MakeDirectSoundChannel(com::TComPtr<IDirectSound> device, std::int32_t index,
                                                         std::uint16_t pairCount);
com::TComPtr<IDirectSoundSet> MakeDirectSoundSet(std::vector<com::TComPtr<IDirectSoundChannel>> channels);

// Channel i of a set (none when out of range).
com::TComPtr<IDirectSoundChannel> ChannelAt(IDirectSoundSet* set, std::int32_t index);

// Pairs of a device from its speaker configuration: quad 2, surround and 5.1 3, 7.1 4, else 1.
std::uint16_t PairCountOf(IDirectSound* device);

} // namespace tornel::engine
