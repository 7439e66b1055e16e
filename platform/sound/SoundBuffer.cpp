/*
 * Presents a software-mixed sound buffer through the IDirectSoundBuffer methods, backed by a
 * TVoice in the device engine's mixer. Create checks the description and format, sizes the ring
 * and builds the object, and the constructor then adds the voice to the mixer. Lock hands out up
 * to two spans of the voice's ring for the caller to write into, and Unlock reports the written
 * bytes to the voice through MarkWritten. Play, position, volume and frequency calls pass to the
 * voice as requests. Device loss comes from the engine: GetStatus adds the lost flag and Restore
 * asks the engine to reopen.
 */
#include "platform/sound/SoundBuffer.h"

#include <cstring>
#include <new>

#include "platform/sound/DeviceMixer.h"
#include "platform/sound/SoundDevice.h"

namespace tornel::platform::sound {

namespace {

// Upper limit on the ring size that Create accepts after rounding down to whole blocks.
constexpr std::uint32_t kMaxBufferBytes = 0x0FFFFFFF;
constexpr std::uint16_t kMaxChannels = 16;

// The sample layout of a buffer format; false when the mixer cannot play it.
bool VoiceFormatOf(const WAVEFORMATEX* format, TVoiceFormat& out)
{
    // Accepts 1 to 16 channels and a rate inside the DSBFREQUENCY range, tagged as PCM, IEEE
    // float, or extensible with a PCM or float subformat.
    if (!format || format->nChannels == 0 || format->nChannels > kMaxChannels) return false;
    if (format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX) return false;
    bool isFloat = false;
    if (format->wFormatTag == streams::WAVE_FORMAT_IEEE_FLOAT) {
        isFloat = true;
    } else if (format->wFormatTag == streams::WAVE_FORMAT_EXTENSIBLE) {
        // An extensible tag whose extended part cannot be read is refused like any unknown format.
        const streams::WAVEFORMATEXTENSIBLE* ext = engine::AsExtensible(format);
        if (!ext) return false;
        if (ext->SubFormat == streams::KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
            isFloat = true;
        else if (ext->SubFormat != streams::KSDATAFORMAT_SUBTYPE_PCM)
            return false;
    } else if (format->wFormatTag != streams::WAVE_FORMAT_PCM) {
        return false;
    }
    const std::uint16_t bits = format->wBitsPerSample;
    // Float samples must be 32-bit; PCM may be 8, 16, 24 or 32 bits.
    if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
    // The block must hold exactly one sample per channel, e.g. stereo 16-bit needs nBlockAlign 2 *
    // 16 / 8 = 4.
    if (format->nBlockAlign != format->nChannels * bits / 8) return false;
    out.rate = format->nSamplesPerSec;
    out.channels = format->nChannels;
    out.bits = bits;
    out.isFloat = isFloat;
    out.blockAlign = format->nBlockAlign;
    return true;
}

} // namespace

HRESULT TSoundBuffer::Create(const std::shared_ptr<TDeviceEngine>& engine, const DSBUFFERDESC* description,
                             IDirectSoundBuffer** buffer) noexcept
{
    // The out pointer is cleared before any other check, so every failure leaves the caller with
    // null.
    if (!buffer) return com::E_POINTER;
    *buffer = nullptr;
    if (!description || !engine) return DSERR_INVALIDPARAM;
    // Primary buffers and hardware-located buffers are refused; only secondary buffers mixed in
    // software are made.
    if (description->dwFlags & DSBCAPS_PRIMARYBUFFER) return DSERR_INVALIDPARAM;
    if (description->dwFlags & DSBCAPS_LOCHARDWARE) return DSERR_INVALIDPARAM; // software mixing only
    TVoiceFormat format;
    if (!VoiceFormatOf(description->lpwfxFormat, format)) return DSERR_BADFORMAT;
    std::uint32_t bytes = description->dwBufferBytes;
    // The size is rounded down to whole blocks: 1001 bytes with blockAlign 4 becomes 1000; a size
    // below one block becomes 0 and is refused.
    bytes -= bytes % format.blockAlign;
    if (bytes < format.blockAlign || bytes > kMaxBufferBytes) return DSERR_INVALIDPARAM;
    try {
        // The voice is given the mixer's output rate next to the buffer's own rate.
        auto voice = std::make_unique<TVoice>(format, bytes, engine->Mixer().Rate());
        // The flags GetCaps reports always say software and never hardware.
        const std::uint32_t flags = (description->dwFlags | DSBCAPS_LOCSOFTWARE) & ~DSBCAPS_LOCHARDWARE;
        auto object = com::MakeComObject<TSoundBuffer>(engine, engine::CloneFormat(description->lpwfxFormat), flags,
                                                        std::move(voice));
        // The constructor empties m_voice when the mixer refuses it, and such an object is never
        // handed out.
        if (!object->m_voice) return DSERR_ALLOCATED; // every mixer slot is taken
        *buffer = object.Detach();
        return DS_OK;
    } catch (const std::bad_alloc&) {
        return DSERR_OUTOFMEMORY;
    } catch (...) {
        return DSERR_GENERIC;
    }
}

TSoundBuffer::TSoundBuffer(std::shared_ptr<TDeviceEngine> engine, engine::TFormat format, std::uint32_t flags,
                           std::unique_ptr<TVoice> voice)
    : m_engine(std::move(engine)), m_format(std::move(format)), m_flags(flags), m_voice(std::move(voice))
{
    // Only a voice the mixer accepted is kept, so m_voice being set means the voice is in the
    // mixer.
    if (!m_engine->Mixer().Add(m_voice.get())) m_voice.reset();
}

TSoundBuffer::~TSoundBuffer()
{
    // Removing the voice from the mixer before it is destroyed keeps the mixer from reading a
    // freed voice.
    if (m_voice) m_engine->Mixer().Remove(m_voice.get());
}

HRESULT TSoundBuffer::GetCaps(DSBCAPS* caps) noexcept
{
    if (!caps) return DSERR_INVALIDPARAM;
    caps->dwSize = sizeof(DSBCAPS);
    caps->dwFlags = m_flags;
    // This is the rounded ring size, which can be smaller than the dwBufferBytes the caller asked
    // for.
    caps->dwBufferBytes = m_voice->RingBytes();
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
}

HRESULT TSoundBuffer::GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) noexcept
{
    std::uint32_t p = 0, w = 0;
    m_voice->Cursors(p, w);
    if (play) *play = p;
    if (write) *write = w;
    return DS_OK;
}

HRESULT TSoundBuffer::GetFormat(WAVEFORMATEX* format, std::uint32_t sizeAllocated, std::uint32_t* sizeWritten) noexcept
{
    // Writes the stored format's full size even when the copy is refused, so a caller can ask with
    // a null format and then allocate.
    const auto size = static_cast<std::uint32_t>(engine::FormatSize(m_format.get()));
    if (sizeWritten) *sizeWritten = size;
    if (!format) return sizeWritten ? DS_OK : DSERR_INVALIDPARAM;
    if (sizeAllocated < size) return DSERR_INVALIDPARAM;
    std::memcpy(format, m_format.get(), size);
    return DS_OK;
}

HRESULT TSoundBuffer::GetVolume(std::int32_t* attenuation) noexcept
{
    if (!attenuation) return DSERR_INVALIDPARAM;
    *attenuation = m_voice->Volume();
    return DS_OK;
}

HRESULT TSoundBuffer::GetPan(std::int32_t* pan) noexcept
{
    if (!pan) return DSERR_INVALIDPARAM;
    *pan = m_pan.load();
    return DS_OK;
}

HRESULT TSoundBuffer::GetFrequency(std::uint32_t* hz) noexcept
{
    if (!hz) return DSERR_INVALIDPARAM;
    const std::uint32_t f = m_voice->Frequency();
    *hz = f == DSBFREQUENCY_ORIGINAL ? m_voice->Format().rate : f;
    return DS_OK;
}

HRESULT TSoundBuffer::GetStatus(std::uint32_t* status) noexcept
{
    if (!status) return DSERR_INVALIDPARAM;
    *status = m_voice->Status();
    // Device loss lives in the engine, so each buffer on a lost device reports BUFFERLOST.
    if (m_engine->IsLost()) *status |= DSBSTATUS_BUFFERLOST;
    return DS_OK;
}

// Buffers are only made through Create, so a second initialisation is always refused.
HRESULT TSoundBuffer::Initialize(IDirectSound*, const DSBUFFERDESC*) noexcept { return DSERR_ALREADYINITIALIZED; }

HRESULT TSoundBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1, void** part2,
                           std::uint32_t* bytes2, std::uint32_t flags) noexcept
{
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    const std::uint32_t size = m_voice->RingBytes();
    // With DSBLOCK_FROMWRITECURSOR the caller's offset is replaced by the voice's current write
    // cursor.
    if (flags & DSBLOCK_FROMWRITECURSOR) {
        std::uint32_t play = 0;
        m_voice->Cursors(play, offset);
    }
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
    if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
    std::uint8_t* ring = m_voice->Ring();
    // A lock that runs past the ring's end wraps: with a 1000-byte ring, offset 900 and 300 bytes,
    // part1 is 100 bytes at 900 and part2 is 200 bytes at the ring start.
    const std::uint32_t first = std::min(bytes, size - offset);
    *part1 = ring + offset;
    *bytes1 = first;
    const std::uint32_t second = bytes - first;
    if (part2) *part2 = second ? ring : nullptr;
    if (bytes2) *bytes2 = second;
    // A wrapping lock needs both second-span outputs; part1 and bytes1 have already been filled
    // when this refusal returns.
    if (second && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
    return DS_OK;
}

HRESULT TSoundBuffer::Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) noexcept
{
    std::uint8_t* ring = m_voice->Ring();
    const std::uint32_t size = m_voice->RingBytes();
    // Each span must lie wholly inside the ring before the voice is told those bytes were written;
    // a null or empty span is skipped.
    auto mark = [&](void* part, std::uint32_t bytes) {
        if (!part || bytes == 0) return true;
        auto* p = static_cast<std::uint8_t*>(part);
        if (p < ring || p >= ring + size) return false;
        const auto offset = static_cast<std::uint32_t>(p - ring);
        if (bytes > size - offset) return false;
        m_voice->MarkWritten(offset, bytes);
        return true;
    };
    if (!mark(part1, bytes1) || !mark(part2, bytes2)) return DSERR_INVALIDPARAM;
    return DS_OK;
}

HRESULT TSoundBuffer::Play(std::uint32_t, std::uint32_t, std::uint32_t flags) noexcept
{
    // Reserved and priority are ignored; only the looping flag reaches the voice.
    m_voice->RequestPlay((flags & DSBPLAY_LOOPING) != 0);
    return DS_OK;
}

HRESULT TSoundBuffer::SetCurrentPosition(std::uint32_t offset) noexcept
{
    if (offset >= m_voice->RingBytes()) return DSERR_INVALIDPARAM;
    // The voice takes the new position as a request rather than moving at once.
    m_voice->RequestPosition(offset);
    return DS_OK;
}

HRESULT TSoundBuffer::SetFormat(const WAVEFORMATEX*) noexcept { return DSERR_INVALIDCALL; }

HRESULT TSoundBuffer::SetVolume(std::int32_t attenuation) noexcept
{
    // Attenuation is range-checked here, so the voice only ever sees values from DSBVOLUME_MIN to
    // DSBVOLUME_MAX.
    if (attenuation < DSBVOLUME_MIN || attenuation > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    m_voice->SetVolume(attenuation);
    return DS_OK;
}

HRESULT TSoundBuffer::SetPan(std::int32_t pan) noexcept
{
    // Pan is checked against the same ±10000 range the interface defines and only stored for
    // GetPan.
    if (pan < -10000 || pan > 10000) return DSERR_INVALIDPARAM;
    m_pan.store(pan); // remembered only: the engine pans nothing on its output buffers
    return DS_OK;
}

HRESULT TSoundBuffer::SetFrequency(std::uint32_t hz) noexcept
{
    // DSBFREQUENCY_ORIGINAL is passed on unchanged and means the buffer plays at its format's
    // rate.
    if (hz != DSBFREQUENCY_ORIGINAL && (hz < DSBFREQUENCY_MIN || hz > DSBFREQUENCY_MAX)) return DSERR_INVALIDPARAM;
    m_voice->SetFrequency(hz);
    return DS_OK;
}

HRESULT TSoundBuffer::Stop() noexcept
{
    m_voice->Stop();
    return DS_OK;
}

HRESULT TSoundBuffer::Restore() noexcept
{
    // A buffer on a device that is still up has nothing to restore; otherwise the engine reopens
    // the device, and an error or exception there leaves the buffer lost.
    if (!m_engine->IsLost()) return DS_OK;
    try {
        std::string error;
        return m_engine->Reopen(error) ? DS_OK : DSERR_BUFFERLOST;
    } catch (...) {
        return DSERR_BUFFERLOST;
    }
}

std::uint64_t TSoundBuffer::StarvedFrames() const { return m_voice->StarvedFrames(); }

void TSoundBuffer::SetRecordVolume(std::int32_t attenuation)
{
    // Checks for a voice before forwarding the recording level.
    if (m_voice) m_voice->SetRecordVolume(attenuation);
}

} // namespace tornel::platform::sound
