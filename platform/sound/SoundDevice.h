#pragma once
// One output device of the sound layer, and the engine it shares with every other device
// object opened on the same backend device: one backend stream, one mixer.

#include <memory>
#include <mutex>
#include <vector>
#include <atomic>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/sound/Backend.h"
#include "platform/sound/DeviceMixer.h"
#include "platform/sound/DirectSound.h"

namespace tornel::platform::sound {

class TDeviceEngine
{
public:
    // Opens the backend stream; Stream() is none (and error says why) when that failed.
    TDeviceEngine(std::shared_ptr<ISoundBackend> backend, const TBackendDevice& device, std::string& error);
    ~TDeviceEngine();

    TDeviceMixer& Mixer() { return *m_mixer; }
    const TBackendDevice& Device() const { return m_device; }
    bool IsOpen() const;
    // The device went away under the open stream: buffers on it report DSBSTATUS_BUFFERLOST.
    // Any thread, the fill pass included: takes no lock.
    bool IsLost() const;
    // Opens the stream anew after the device was lost (it came back, or the server restarted);
    // true when the device plays again. Not from the stream's own callback.
    bool Reopen(std::string& error);

private:
    std::mutex m_reopenLock; // one reopening at a time
    // The stream now pulling, read without a lock. A lost stream pulls nothing more; it is kept
    // (not freed) until the engine goes, so a reader holding its pointer never sees it freed.
    std::atomic<IBackendStream*> m_live{nullptr};
    std::vector<std::unique_ptr<IBackendStream>> m_lostStreams;
    std::shared_ptr<ISoundBackend> m_backend; // outlives its stream
    TBackendDevice m_device;
    std::unique_ptr<TDeviceMixer> m_mixer;   // outlives the stream that pulls from it
    std::unique_ptr<IBackendStream> m_stream;
};

class TSoundDevice final : public com::TComObject<IDirectSound8>
{
public:
    TSoundDevice(std::shared_ptr<TDeviceEngine> engine, const GUID& guid);

    const GUID& Guid() const { return m_guid; }
    // The mixer this device plays through (its limiters and output taps).
    TDeviceMixer& Mixer() { return m_engine->Mixer(); }

    HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                              com::IUnknown* outer) noexcept override;
    HRESULT GetCaps(DSCAPS* caps) noexcept override;
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) noexcept override;
    HRESULT SetCooperativeLevel(void* window, std::uint32_t level) noexcept override;
    HRESULT Compact() noexcept override;
    HRESULT GetSpeakerConfig(std::uint32_t* config) noexcept override;
    HRESULT SetSpeakerConfig(std::uint32_t config) noexcept override;
    HRESULT Initialize(const GUID* device) noexcept override;
    HRESULT VerifyCertification(std::uint32_t* certified) noexcept override;

private:
    std::shared_ptr<TDeviceEngine> m_engine;
    GUID m_guid;
};

} // namespace tornel::platform::sound
