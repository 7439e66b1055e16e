#pragma once
// The interfaces shared by the executable and the streamer plug-ins. A streamer turns a file
// into a flat run of sample bytes in one audio format, or writes such a run into a file.
//
// The slot order of every interface is binding (executable and plug-ins are built separately).
// Positions, lengths and counts of sample data are 64-bit byte offsets of the stream's own format
// from the first sample byte, so songs past 2 GiB of PCM stay positive; IStreamerFormat lengths
// are in sample frames. Every method answers a result code and lets no exception out.

#include <cstdint>

#include "platform/com/Unknown.h"

namespace tornel::streams {

using com::GUID;
using com::HRESULT;
using com::IUnknown;

struct WAVEFORMATEX; // engine/WaveFormats.h

// A success code of Read and ReadBackward: fewer bytes than asked because the source has not got
// that far yet (a stalled download or copy), not because the stream ended. Retry later.
inline constexpr HRESULT S_STREAMER_PENDING = 2;

// Opaque handle of a cue range issued by ICuePoints::Add.
using TCueHandle = void*;

// Block-cache parameters of the reverse reader.
struct TReverseCacheParams
{
    std::int32_t blockSize = 65536;       // bytes
    std::int32_t memoryCache = 2097152;   // bytes
    std::int32_t diskCache = 0;           // bytes; 0 = no disk cache
    std::int32_t blendTimeMs = 100;       // milliseconds
    friend bool operator==(const TReverseCacheParams&, const TReverseCacheParams&) = default;
};

// Reading forward.
struct IInStreamer : IUnknown
{
    TORNEL_INTERFACE_ID("{DE93D401-8B9E-11D3-B638-00400566F3E8}");
    // Copies up to count bytes and advances; fewer than asked means the end (or, for a live
    // source, that nothing more is available yet). Zero is not an error.
    virtual HRESULT Read(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept = 0;
    // Moves the read position; the streamer may clip or align. newPosition is where it is.
    virtual HRESULT Seek(std::int64_t position, std::int64_t* newPosition) noexcept = 0;
    virtual HRESULT GetSize(std::int64_t* size) noexcept = 0;
    virtual HRESULT GetPosition(std::int64_t* position) noexcept = 0;

protected:
    ~IInStreamer() = default;
};

// Format of an input or output streamer.
struct IStreamerFormat : IUnknown
{
    TORNEL_INTERFACE_ID("{C9352461-9C56-11D3-9380-C7D609204A78}");
    // Null format or too small a size answers E_STREAMER_BUFFER; size is set to the format's
    // size in both cases.
    virtual HRESULT GetFormat(WAVEFORMATEX* format, std::int32_t* size) noexcept = 0;
    virtual HRESULT GetLength(std::int64_t* frames) noexcept = 0;
    virtual HRESULT SetLength(std::int64_t frames) noexcept = 0;
    virtual HRESULT Reserved1(std::int32_t value) noexcept = 0;
    virtual HRESULT Reserved2() noexcept = 0;

protected:
    ~IStreamerFormat() = default;
};

// Writing.
struct IOutStreamer : IUnknown
{
    TORNEL_INTERFACE_ID("{A666CA41-BEC7-11D3-B638-00400566F3E8}");
    virtual HRESULT Write(const void* buffer, std::int64_t count, std::int64_t* bytesWritten) noexcept = 0;
    virtual HRESULT GetSize(std::int64_t* size) noexcept = 0;

protected:
    ~IOutStreamer() = default;
};

// Named extras of a streamer ("Cache Stream"; the text tags "Title", "Author", "WM/Genre",
// "WM/AlbumTitle", "Description" and "WM/Year", answered with an IStreamerString).
struct IStreamerProperties : IUnknown
{
    TORNEL_INTERFACE_ID("{C3BE5B21-C4EA-11D3-B638-00400566F3E8}");
    virtual HRESULT GetProperty(const char* name, IUnknown** value, std::int32_t mode) noexcept = 0;

protected:
    ~IStreamerProperties() = default;
};

// A text value (UTF-8).
struct IStreamerString : IUnknown
{
    TORNEL_INTERFACE_ID("{D32CF58A-3461-4483-B0AA-85BCC4FE85E7}");
    virtual HRESULT Reserved() noexcept = 0;
    // Bytes, without terminator.
    virtual HRESULT GetLength(std::int32_t* length) noexcept = 0;
    // The caller passes length + 1 and a buffer of that size.
    virtual HRESULT GetText(char* buffer, std::int32_t* size) noexcept = 0;

protected:
    ~IStreamerString() = default;
};

// Opening an input streamer. A null format asks for the native format; a non-null one is a
// demand that the reader meets exactly or answers E_STREAMER_FORMAT. Flags bit 0: exclusive.
struct IInStreamerOpen : IUnknown
{
    TORNEL_INTERFACE_ID("{009771C1-9107-11D3-B638-00400566F3E8}");
    virtual HRESULT Open(const char* fileName, const WAVEFORMATEX* format, std::int32_t flags) noexcept = 0;

protected:
    ~IInStreamerOpen() = default;
};

// Creating an output file written in fileFormat for data arriving in sourceFormat (null = same).
struct IOutStreamerOpen : IUnknown
{
    TORNEL_INTERFACE_ID("{77A8B2A1-C290-11D3-B638-00400566F3E8}");
    virtual HRESULT Create(const char* fileName, const WAVEFORMATEX* fileFormat, const WAVEFORMATEX* sourceFormat,
                           std::int32_t reserved) noexcept = 0;

protected:
    ~IOutStreamerOpen() = default;
};

// Reading backwards through a block cache.
struct IReverseStreamer : IInStreamer
{
    TORNEL_INTERFACE_ID("{0B98F2FA-1698-4280-8373-C6FE4EDC6E3A}");
    using Base = IInStreamer;
    virtual HRESULT SetSource(IInStreamer* source) noexcept = 0;
    virtual HRESULT GetSource(IInStreamer** source) noexcept = 0;
    virtual HRESULT SetCacheParams(const TReverseCacheParams* params) noexcept = 0;
    virtual HRESULT GetCacheParams(TReverseCacheParams* params) noexcept = 0;
    // Delivers the count bytes before the position, last frame first, and moves down.
    virtual HRESULT ReadBackward(void* buffer, std::int64_t count, std::int64_t* bytesRead) noexcept = 0;
    virtual HRESULT ResetCache() noexcept = 0;

protected:
    ~IReverseStreamer() = default;
};

struct IReverseStreamerCache : IReverseStreamer
{
    TORNEL_INTERFACE_ID("{30D45964-5272-49C9-9221-7D2505298E3C}");
    using Base = IReverseStreamer;
    virtual HRESULT ReleaseUnprotected() noexcept = 0;

protected:
    ~IReverseStreamerCache() = default;
};

// Ranges of the stream the reverse reader keeps loaded.
struct ICuePoints : IUnknown
{
    TORNEL_INTERFACE_ID("{CD07B5A3-8703-49A2-B13B-E3C4F3CF7928}");
    virtual HRESULT Clear() noexcept = 0;
    virtual HRESULT Add(std::int64_t start, std::int64_t length, TCueHandle* handle) noexcept = 0;
    virtual HRESULT Remove(TCueHandle handle) noexcept = 0;
    virtual HRESULT GetCount(std::int32_t* count) noexcept = 0;
    virtual HRESULT GetItem(std::int32_t index, TCueHandle* handle) noexcept = 0;
    virtual HRESULT GetInfo(TCueHandle handle, std::int64_t* start, std::int64_t* length) noexcept = 0;

protected:
    ~ICuePoints() = default;
};

struct IInStreamerMapper : IUnknown
{
    TORNEL_INTERFACE_ID("{09874272-0255-441A-A4C4-37B9B72C3F16}");
    virtual HRESULT CreateInStreamer(const char* fileName, const WAVEFORMATEX* format,
                                     const WAVEFORMATEX* sourceFormat, IInStreamer** streamer) noexcept = 0;

protected:
    ~IInStreamerMapper() = default;
};

struct IOutStreamerMapper : IUnknown
{
    TORNEL_INTERFACE_ID("{F88AD021-CA69-11D3-B638-00400566F3E8}");
    virtual HRESULT SelectClass(const GUID* classId) noexcept = 0;

protected:
    ~IOutStreamerMapper() = default;
};

// Class identifiers.
inline constexpr GUID CLSID_mmIOInStream = com::MakeGuid("{1D41D3A2-8BAE-11D3-B638-00400566F3E8}");
inline constexpr GUID CLSID_mmIOOutStream = com::MakeGuid("{DEC63AE0-C2A2-11D3-B638-00400566F3E8}");
inline constexpr GUID CLSID_DShowStream = com::MakeGuid("{1D41D3A1-8BAE-11D3-B638-00400566F3E8}");
inline constexpr GUID CLSID_ReverseStreamer = com::MakeGuid("{722065A9-705B-4395-B5E4-FED2E6FE305C}");
inline constexpr GUID CLSID_InStreamerMapper = com::MakeGuid("{6C5B6E1D-A951-4930-BD83-E81CCF8082C0}");
inline constexpr GUID CLSID_OutStreamerMapper = com::MakeGuid("{186C2EC2-CA6F-11D3-B638-00400566F3E8}");

// Type libraries of the plug-ins.
inline constexpr GUID LIBID_Riffle = com::MakeGuid("{CBD76640-9B95-11D3-9380-F26BE1066B78}");
inline constexpr GUID LIBID_Backspin = com::MakeGuid("{03737E8A-CCBE-44D9-A2DA-0541D45C5FB8}");
inline constexpr GUID LIBID_Graphreel = com::MakeGuid("{7F3ED540-92B0-11D3-B638-00400566F3E8}");

} // namespace tornel::streams
