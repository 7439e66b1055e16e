#include "platform/sound/SoundDevice.h"

#include "platform/sound/SoundBuffer.h"

namespace tornel::platform::sound {

TDeviceEngine::TDeviceEngine(std::shared_ptr<ISoundBackend> backend, const TBackendDevice& device, std::string& error)
    : m_backend(std::move(backend)), m_device(device),
      m_mixer(std::make_unique<TDeviceMixer>(device.rate, device.channels))
{
    m_stream = m_backend->Open(device, *m_mixer, error);
}

TDeviceEngine::~TDeviceEngine() { m_stream.reset(); }

bool TDeviceEngine::IsOpen() const
{
    std::lock_guard lock(m_streamLock);
    return m_stream != nullptr;
}

bool TDeviceEngine::IsLost() const
{
    std::lock_guard lock(m_streamLock);
    return !m_stream || m_stream->Lost();
}

bool TDeviceEngine::Reopen(std::string& error)
{
    std::lock_guard lock(m_streamLock);
    if (m_stream && !m_stream->Lost()) return true;
    // The old stream stops pulling before the new one starts: one mixer, one puller.
    m_stream.reset();
    m_stream = m_backend->Open(m_device, *m_mixer, error);
    return m_stream != nullptr;
}

TSoundDevice::TSoundDevice(std::shared_ptr<TDeviceEngine> engine, const GUID& guid)
    : m_engine(std::move(engine)), m_guid(guid)
{
}

HRESULT TSoundDevice::CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                        com::IUnknown* outer) noexcept
{
    if (outer) return com::CLASS_E_NOAGGREGATION;
    return TSoundBuffer::Create(m_engine, description, buffer);
}

HRESULT TSoundDevice::GetCaps(DSCAPS* caps) noexcept
{
    if (!caps) return DSERR_INVALIDPARAM;
    *caps = DSCAPS{};
    caps->dwFlags = DSCAPS_CONTINUOUSRATE | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY16BIT | DSCAPS_SECONDARYSTEREO |
                    DSCAPS_SECONDARY16BIT | (m_engine->Device().channels == 1 ? DSCAPS_PRIMARYMONO : 0);
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    caps->dwMixRate = m_engine->Mixer().Rate();
    caps->dwMixChannels = m_engine->Mixer().Channels();
    return DS_OK;
}

HRESULT TSoundDevice::DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer** duplicate) noexcept
{
    if (duplicate) *duplicate = nullptr;
    return DSERR_INVALIDCALL;
}

HRESULT TSoundDevice::SetCooperativeLevel(void*, std::uint32_t level) noexcept
{
    return level >= DSSCL_NORMAL && level <= 3 ? DS_OK : DSERR_INVALIDPARAM;
}

HRESULT TSoundDevice::Compact() noexcept { return DS_OK; }

HRESULT TSoundDevice::GetSpeakerConfig(std::uint32_t* config) noexcept
{
    if (!config) return DSERR_INVALIDPARAM;
    *config = SpeakerConfigForChannels(m_engine->Mixer().Channels());
    return DS_OK;
}

HRESULT TSoundDevice::SetSpeakerConfig(std::uint32_t) noexcept { return DS_OK; }

HRESULT TSoundDevice::Initialize(const GUID*) noexcept { return DSERR_ALREADYINITIALIZED; }

HRESULT TSoundDevice::VerifyCertification(std::uint32_t* certified) noexcept
{
    if (!certified) return DSERR_INVALIDPARAM;
    *certified = 0;
    return DS_OK;
}

} // namespace tornel::platform::sound
