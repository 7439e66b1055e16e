#pragma once
// The sound layer's device and buffer interfaces. They keep the shape, units and result codes
// that the engine's output code was written against: a device is opened by GUID, buffers are
// looping rings of interleaved PCM that the writer locks and unlocks, cursors are byte offsets,
// volume is an attenuation in hundredths of a decibel and frequency is in Hz.
//
// Threads: every method may be called from any non-real-time thread; none blocks for longer
// than a few microseconds. Nothing here may be called from the backend's mixing callback.

#include <cstdint>

#include "platform/formats/WaveFormats.h"
#include "platform/com/Unknown.h"

namespace tornel::platform::sound {

using com::GUID;
using com::HRESULT;
using streams::WAVEFORMATEX;

// Buffer description.
struct DSBUFFERDESC
{
    std::uint32_t dwSize = sizeof(DSBUFFERDESC);
    std::uint32_t dwFlags = 0;
    std::uint32_t dwBufferBytes = 0;
    std::uint32_t dwReserved = 0;
    WAVEFORMATEX* lpwfxFormat = nullptr;
    GUID guid3DAlgorithm{};
};

struct DSBCAPS
{
    std::uint32_t dwSize = sizeof(DSBCAPS);
    std::uint32_t dwFlags = 0;
    std::uint32_t dwBufferBytes = 0;
    std::uint32_t dwUnlockTransferRate = 0;
    std::uint32_t dwPlayCpuOverhead = 0;
};

struct DSCAPS
{
    std::uint32_t dwSize = sizeof(DSCAPS);
    std::uint32_t dwFlags = 0;
    std::uint32_t dwMinSecondarySampleRate = 0;
    std::uint32_t dwMaxSecondarySampleRate = 0;
    std::uint32_t dwPrimaryBuffers = 0;
    std::uint32_t dwMaxHwMixingAllBuffers = 0;
    std::uint32_t dwFreeHwMixingAllBuffers = 0;
    // The mixing rate and channel count of the device (not in the historical record, but the
    // only honest answer a software mixer can give about its hardware).
    std::uint32_t dwMixRate = 0;
    std::uint32_t dwMixChannels = 0;
};

// Buffer capability flags.
inline constexpr std::uint32_t DSBCAPS_PRIMARYBUFFER = 0x00000001;
inline constexpr std::uint32_t DSBCAPS_STATIC = 0x00000002;
inline constexpr std::uint32_t DSBCAPS_LOCHARDWARE = 0x00000004;
inline constexpr std::uint32_t DSBCAPS_LOCSOFTWARE = 0x00000008;
inline constexpr std::uint32_t DSBCAPS_CTRLFREQUENCY = 0x00000020;
inline constexpr std::uint32_t DSBCAPS_CTRLPAN = 0x00000040;
inline constexpr std::uint32_t DSBCAPS_CTRLVOLUME = 0x00000080;
inline constexpr std::uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x00000100;
inline constexpr std::uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x00010000;
inline constexpr std::uint32_t DSBCAPS_GLOBALFOCUS = 0x00008000;

// Device capability flags.
inline constexpr std::uint32_t DSCAPS_PRIMARYMONO = 0x00000001;
inline constexpr std::uint32_t DSCAPS_PRIMARYSTEREO = 0x00000002;
inline constexpr std::uint32_t DSCAPS_PRIMARY16BIT = 0x00000008;
inline constexpr std::uint32_t DSCAPS_CONTINUOUSRATE = 0x00000010;
inline constexpr std::uint32_t DSCAPS_EMULDRIVER = 0x00000020;
inline constexpr std::uint32_t DSCAPS_SECONDARYSTEREO = 0x00000200;
inline constexpr std::uint32_t DSCAPS_SECONDARY16BIT = 0x00000800;

// Status, play and lock flags.
inline constexpr std::uint32_t DSBSTATUS_PLAYING = 0x00000001;
inline constexpr std::uint32_t DSBSTATUS_BUFFERLOST = 0x00000002;
inline constexpr std::uint32_t DSBSTATUS_LOOPING = 0x00000004;
inline constexpr std::uint32_t DSBPLAY_LOOPING = 0x00000001;
inline constexpr std::uint32_t DSBLOCK_FROMWRITECURSOR = 0x00000001;
inline constexpr std::uint32_t DSBLOCK_ENTIREBUFFER = 0x00000002;

// Cooperative levels (accepted and remembered; a software mixer has nothing to arbitrate).
inline constexpr std::uint32_t DSSCL_NORMAL = 1;
inline constexpr std::uint32_t DSSCL_PRIORITY = 2;

// Speaker configurations, derived from the device's channel count.
inline constexpr std::uint32_t DSSPEAKER_MONO = 1;
inline constexpr std::uint32_t DSSPEAKER_STEREO = 4;
inline constexpr std::uint32_t DSSPEAKER_QUAD = 3;
inline constexpr std::uint32_t DSSPEAKER_SURROUND = 5;
inline constexpr std::uint32_t DSSPEAKER_5POINT1 = 6;
inline constexpr std::uint32_t DSSPEAKER_7POINT1 = 7;

// Volume and frequency limits.
inline constexpr std::int32_t DSBVOLUME_MIN = -10000;
inline constexpr std::int32_t DSBVOLUME_MAX = 0;
inline constexpr std::uint32_t DSBFREQUENCY_MIN = 100;
inline constexpr std::uint32_t DSBFREQUENCY_MAX = 200000;
inline constexpr std::uint32_t DSBFREQUENCY_ORIGINAL = 0;

// Result codes.
inline constexpr HRESULT DS_OK = 0;
inline constexpr HRESULT DSERR_ALLOCATED = com::MakeFailure(0x8878000Au);
inline constexpr HRESULT DSERR_CONTROLUNAVAIL = com::MakeFailure(0x8878001Eu);
inline constexpr HRESULT DSERR_INVALIDPARAM = com::E_INVALIDARG;
inline constexpr HRESULT DSERR_INVALIDCALL = com::MakeFailure(0x88780032u);
inline constexpr HRESULT DSERR_GENERIC = com::E_FAIL;
inline constexpr HRESULT DSERR_BADFORMAT = com::MakeFailure(0x88780064u);
inline constexpr HRESULT DSERR_OUTOFMEMORY = com::E_OUTOFMEMORY;
inline constexpr HRESULT DSERR_NODRIVER = com::MakeFailure(0x88780078u);
inline constexpr HRESULT DSERR_ALREADYINITIALIZED = com::MakeFailure(0x88780082u);
inline constexpr HRESULT DSERR_BUFFERLOST = com::MakeFailure(0x88780096u);
inline constexpr HRESULT DSERR_UNINITIALIZED = com::MakeFailure(0x887800AAu);

struct IDirectSound;

// A looping secondary buffer. Slot order is binding (software buffers of the recording path
// implement it too).
struct IDirectSoundBuffer : com::IUnknown
{
    TORNEL_INTERFACE_ID("{279AFA85-4981-11CE-A521-0020AF0BE560}");
    virtual HRESULT GetCaps(DSBCAPS* caps) noexcept = 0;
    // play: the byte offset being heard; write: the first byte it is safe to write.
    virtual HRESULT GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) noexcept = 0;
    virtual HRESULT GetFormat(WAVEFORMATEX* format, std::uint32_t sizeAllocated, std::uint32_t* sizeWritten) noexcept = 0;
    virtual HRESULT GetVolume(std::int32_t* attenuation) noexcept = 0;
    virtual HRESULT GetPan(std::int32_t* pan) noexcept = 0;
    virtual HRESULT GetFrequency(std::uint32_t* hz) noexcept = 0;
    virtual HRESULT GetStatus(std::uint32_t* status) noexcept = 0;
    virtual HRESULT Initialize(IDirectSound* device, const DSBUFFERDESC* description) noexcept = 0;
    virtual HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** part1, std::uint32_t* bytes1, void** part2,
                         std::uint32_t* bytes2, std::uint32_t flags) noexcept = 0;
    virtual HRESULT Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags) noexcept = 0;
    virtual HRESULT SetCurrentPosition(std::uint32_t offset) noexcept = 0;
    virtual HRESULT SetFormat(const WAVEFORMATEX* format) noexcept = 0;
    virtual HRESULT SetVolume(std::int32_t attenuation) noexcept = 0;
    virtual HRESULT SetPan(std::int32_t pan) noexcept = 0;
    virtual HRESULT SetFrequency(std::uint32_t hz) noexcept = 0;
    virtual HRESULT Stop() noexcept = 0;
    virtual HRESULT Unlock(void* part1, std::uint32_t bytes1, void* part2, std::uint32_t bytes2) noexcept = 0;
    virtual HRESULT Restore() noexcept = 0;

protected:
    ~IDirectSoundBuffer() = default;
};

// An output device.
struct IDirectSound : com::IUnknown
{
    TORNEL_INTERFACE_ID("{279AFA83-4981-11CE-A521-0020AF0BE560}");
    virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer,
                                      com::IUnknown* outer) noexcept = 0;
    virtual HRESULT GetCaps(DSCAPS* caps) noexcept = 0;
    virtual HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) noexcept = 0;
    virtual HRESULT SetCooperativeLevel(void* window, std::uint32_t level) noexcept = 0;
    virtual HRESULT Compact() noexcept = 0;
    virtual HRESULT GetSpeakerConfig(std::uint32_t* config) noexcept = 0;
    virtual HRESULT SetSpeakerConfig(std::uint32_t config) noexcept = 0;
    virtual HRESULT Initialize(const GUID* device) noexcept = 0;

protected:
    ~IDirectSound() = default;
};

struct IDirectSound8 : IDirectSound
{
    TORNEL_INTERFACE_ID("{C50A7E93-F395-4834-9EF6-7FA99DE50966}");
    using Base = IDirectSound;
    virtual HRESULT VerifyCertification(std::uint32_t* certified) noexcept = 0;

protected:
    ~IDirectSound8() = default;
};

// The speaker configuration that describes a device of the given channel count.
constexpr std::uint32_t SpeakerConfigForChannels(std::uint32_t channels)
{
    if (channels >= 8) return DSSPEAKER_7POINT1;
    if (channels >= 6) return DSSPEAKER_5POINT1;
    if (channels >= 4) return DSSPEAKER_QUAD;
    if (channels >= 2) return DSSPEAKER_STEREO;
    return DSSPEAKER_MONO;
}

} // namespace tornel::platform::sound
