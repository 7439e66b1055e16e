#pragma once
// The interfaces of the Sinklet library: its graph manager, which decodes a file into PCM of the
// format its user asks for, and the callback objects through which that user receives the PCM.
// Slot orders are binding (Graphreel is built separately and reaches Sinklet by class identifier).
//
// Threads: IAppHook::DeliverData and IFlushCallback::SetFlushing are called on the manager's
// decode thread (SetFlushing also on the thread that seeks or stops); everything else on the
// caller's thread.

#include <cstdint>

#include "platform/formats/WaveFormats.h"
#include "platform/com/Unknown.h"

namespace tornel::plugins {

using com::GUID;
using com::HRESULT;
using com::IUnknown;
using streams::WAVEFORMATEX;

// Kinds of IAppHook::DeliverData.
inline constexpr std::int32_t kDeliverData = 0;          // a buffer of PCM
inline constexpr std::int32_t kDeliverEndOfStream = 1;   // the song ended normally (no data)
inline constexpr std::int32_t kDeliverDiscontinuity = 2; // a buffer that follows a discontinuity
inline constexpr std::int32_t kDeliverError = 3;         // the source failed (unreadable, corrupt); no data

// The output format wanted by the user of the manager.
struct IAppParams : IUnknown
{
    TORNEL_INTERFACE_ID("{C30D0E80-87CB-11D3-B638-00400566F3E8}");
    virtual std::int32_t GetFormatTag() noexcept = 0;
    virtual std::int32_t GetSampleRate() noexcept = 0;
    virtual std::int32_t GetChannels() noexcept = 0;
    virtual std::int32_t GetBitsPerSample() noexcept = 0;
    virtual std::int32_t GetAvgBytesPerSec() noexcept = 0;
    virtual std::int32_t GetBufferSize() noexcept = 0;

protected:
    ~IAppParams() = default;
};

// Implemented by the user: receives the decoded PCM.
struct IAppHook : IUnknown
{
    TORNEL_INTERFACE_ID("{AA319961-DA03-11D2-B637-444553540000}");
    virtual HRESULT SetInputFormat(const WAVEFORMATEX* format) noexcept = 0;
    virtual HRESULT ProcessBuffer(void* buffer, std::int32_t size, std::int32_t* filled) noexcept = 0;
    // Decode thread. May block (back-pressure) until SetFlushing(1) releases it.
    virtual HRESULT DeliverData(const void* data, std::int32_t length, std::int32_t kind) noexcept = 0;
    virtual HRESULT GetParams(IAppParams** params) noexcept = 0;

protected:
    ~IAppHook() = default;
};

// Optionally implemented by the same object as IAppHook: told when a flush begins (1) and ends (0).
struct IFlushCallback : IUnknown
{
    TORNEL_INTERFACE_ID("{261C0342-B7C8-4594-B92C-217180A7CE1D}");
    virtual HRESULT SetFlushing(std::int32_t flag) noexcept = 0;

protected:
    ~IFlushCallback() = default;
};

// On the sink filter.
struct ISinkControl : IUnknown
{
    TORNEL_INTERFACE_ID("{23095D20-DA2F-11D2-B637-444553540000}");
    virtual HRESULT SetCallback(IAppHook* callback) noexcept = 0;
    virtual HRESULT SetAcceptAny(std::int32_t flag) noexcept = 0;

protected:
    ~ISinkControl() = default;
};

// The graph manager. Positions and sizes are bytes of the callback's PCM format.
struct IAppStreamManager : IUnknown
{
    TORNEL_INTERFACE_ID("{FCF01421-860F-11D3-B638-00400566F3E8}");
    virtual HRESULT SetCallback(IAppHook* callback) noexcept = 0;
    virtual HRESULT Prepare() noexcept = 0;
    // fileName: a path or URL as the file system spells it (UTF-8 on this platform).
    virtual HRESULT Open(const char* fileName) noexcept = 0;
    virtual HRESULT GetSize(std::int64_t* bytes) noexcept = 0;
    // In: the target; out: the position the next delivered byte has (exact: the manager discards
    // decoded audio up to the target itself).
    virtual HRESULT Seek(std::int64_t* bytes) noexcept = 0;
    virtual HRESULT Run() noexcept = 0;
    virtual HRESULT Pause() noexcept = 0;
    virtual HRESULT Stop() noexcept = 0;

protected:
    ~IAppStreamManager() = default;
};

// Also on the graph manager: what the source says about itself, and why it failed.
struct IAppStreamInfo : IUnknown
{
    TORNEL_INTERFACE_ID("{5B0E7C31-2F4A-4D69-9C1E-7A3D52F08B14}");
    // A text tag of the song ("Title", "Author", "WM/Genre", "WM/AlbumTitle", "Description",
    // "WM/Year") in UTF-8. size: in, the buffer's size; out, the size needed including the
    // terminator. E_STREAMER_BUFFER when buffer is null or too small; S_FALSE when the song has no
    // such tag (size 1, empty text); E_STREAMER_FORMAT for an unknown name.
    virtual HRESULT GetTag(const char* name, char* buffer, std::int32_t* size) noexcept = 0;
    // A readable account of the last failure (open, decode), same buffer rules; empty when none.
    virtual HRESULT GetErrorText(char* buffer, std::int32_t* size) noexcept = 0;

protected:
    ~IAppStreamInfo() = default;
};

inline constexpr GUID CLSID_DXStreamManager = com::MakeGuid("{FCF01423-860F-11D3-B638-00400566F3E8}");
inline constexpr GUID CLSID_SinkFilter = com::MakeGuid("{F40F54A0-D7BA-11D2-B637-444553540000}");
inline constexpr GUID LIBID_Sinklet = com::MakeGuid("{A7C41E52-6B0D-4E3F-8D21-93F6C0B5D7E8}");

// Media types the sink's input pin is offered.
inline constexpr GUID MEDIATYPE_Audio = com::MakeGuid("{73647561-0000-0010-8000-00AA00389B71}");
inline constexpr GUID FORMAT_WaveFormatEx = com::MakeGuid("{05589F81-C356-11CE-BF01-00AA00205DA9}");

} // namespace tornel::plugins
