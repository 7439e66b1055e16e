/*
 * Builds the engine that owns one backend stream and the mixer it pulls from, and the device
 * objects that share that engine through a shared pointer. The current stream is published through
 * an atomic pointer, so IsOpen and IsLost read it without a lock. Reopen works under its mutex: it
 * swaps in a new stream and parks the lost one instead of freeing it. The device methods pass
 * buffer creation to TSoundBuffer and answer capability queries from the engine's device and
 * mixer.
 */
#include "platform/sound/SoundDevice.h"

#include "platform/sound/SoundBuffer.h"

namespace tornel::platform::sound {

TDeviceEngine::TDeviceEngine(std::shared_ptr<ISoundBackend> backend, const TBackendDevice& device, std::string& error)
    : m_backend(std::move(backend)), m_device(device),
      m_mixer(std::make_unique<TDeviceMixer>(device.rate, device.channels))
{
    // The mixer already exists here because m_mixer is declared before m_stream. A failed open
    // leaves m_stream null and error filled, and the release store then publishes null, so IsOpen
    // answers false.
    m_stream = m_backend->Open(device, *m_mixer, error);
    m_live.store(m_stream.get(), std::memory_order_release);
}

TDeviceEngine::~TDeviceEngine()
{
    // Clearing the published pointer first makes lock-free readers see no stream. The streams are
    // then freed here explicitly, because member destruction would otherwise destroy m_lostStreams
    // after the mixer and backend they pull from.
    m_live.store(nullptr);
    m_stream.reset();
    m_lostStreams.clear();
}

bool TDeviceEngine::IsOpen() const { return m_live.load(std::memory_order_acquire) != nullptr; }

bool TDeviceEngine::IsLost() const
{
    const IBackendStream* stream = m_live.load(std::memory_order_acquire);
    // Having no stream, as after a failed open or reopen, also counts as lost.
    return !stream || stream->Lost();
}

bool TDeviceEngine::Reopen(std::string& error)
{
    std::lock_guard lock(m_reopenLock);
    // A live stream is left alone, so repeated calls after recovery do no work.
    if (m_stream && !m_stream->Lost()) return true;
    // A lost stream pulls no more, so the mixer has one puller again once the new one opens.
    if (m_stream) m_lostStreams.push_back(std::move(m_stream));
    m_stream = m_backend->Open(m_device, *m_mixer, error);
    m_live.store(m_stream.get(), std::memory_order_release);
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
    // The mono flag is added only for a one-channel device.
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

// The engine opened the device before this object existed, so this always answers already
// initialized.
HRESULT TSoundDevice::Initialize(const GUID*) noexcept { return DSERR_ALREADYINITIALIZED; }

HRESULT TSoundDevice::VerifyCertification(std::uint32_t* certified) noexcept
{
    if (!certified) return DSERR_INVALIDPARAM;
    *certified = 0;
    return DS_OK;
}

} // namespace tornel::platform::sound
