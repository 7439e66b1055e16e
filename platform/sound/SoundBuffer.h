#pragma once
// A looping secondary buffer of the software mixer (see DeviceMixer.h for how it plays).

#include <memory>

#include "platform/formats/WaveFormats.h"
#include "platform/com/ComObject.h"
#include "platform/sound/DirectSound.h"

namespace tornel::platform::sound {

class TDeviceEngine;
class TVoice;

class TSoundBuffer final : public com::TComObject<IDirectSoundBuffer>
{
public:
    // Checks the description, allocates the ring and joins the device's mixer.
    static HRESULT Create(const std::shared_ptr<TDeviceEngine>& engine, const DSBUFFERDESC* description,
                          IDirectSoundBuffer** buffer) noexcept;

    TSoundBuffer(std::shared_ptr<TDeviceEngine> engine, engine::TFormat format, std::uint32_t flags,
                 std::unique_ptr<TVoice> voice);
    ~TSoundBuffer() override;

    HRESULT GetCaps(DSBCAPS* caps) noexcept override;
    HRESULT GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) noexcept override;
    HRESULT GetFormat(WAVEFORMATEX* format, std::uint32_t sizeAllocated, std::uint32_t* sizeWritten) noexcept override;
    HRESULT GetVolume(std::int32_t* attenuation) noexcept override;
    HRESULT GetPan(std::int32_t* pan) noexcept override;
    HRESULT GetFrequency(std::uint32_t* hz) noexcept override;
    HRESULT GetStatus(std::uint32_t* status) noexcept override;
    HRESULT Initialize(IDirectSound* device, const DSBUFFERDESC* description) noexcept override;
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1, void** part2,
                 std::uint32_t* bytes2, std::uint32_t flags) noexcept override;
    HRESULT Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) noexcept override;
    HRESULT SetCurrentPosition(std::uint32_t offset) noexcept override;
    HRESULT SetFormat(const WAVEFORMATEX* format) noexcept override;
    HRESULT SetVolume(std::int32_t attenuation) noexcept override;
    HRESULT SetPan(std::int32_t pan) noexcept override;
    HRESULT SetFrequency(std::uint32_t hz) noexcept override;
    HRESULT Stop() noexcept override;
    HRESULT Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) noexcept override;
    HRESULT Restore() noexcept override;

    // The level at which the recording of the output hears this buffer, when it is not the level
    // played (TVoice::kSameAsPlayed to follow the played level again).
    void SetRecordVolume(std::int32_t attenuation);
    // Frames that played as silence because the writer had not written them (diagnostics).
    std::uint64_t StarvedFrames() const;

private:
    std::shared_ptr<TDeviceEngine> m_engine;
    engine::TFormat m_format;
    std::uint32_t m_flags;
    std::unique_ptr<TVoice> m_voice;
    std::atomic<std::int32_t> m_pan{0};
};

} // namespace tornel::platform::sound
