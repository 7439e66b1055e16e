#pragma once
// The counted base interface, class factories and the byte-stream interface that cross plug-in
// boundaries. The slot order of every interface is binding: executable and plug-ins are built
// separately and call each other through these tables. Every method is noexcept: no exception
// ever crosses a library boundary.

#include <cstdint>

#include "platform/com/Guid.h"
#include "platform/com/Result.h"

namespace tornel::com {

// Each interface names its identifier as a static member `IID`, so templates can ask for it.
#define TORNEL_INTERFACE_ID(text) static constexpr ::tornel::com::GUID IID = ::tornel::com::MakeGuid(text)

struct IUnknown
{
    TORNEL_INTERFACE_ID("{00000000-0000-0000-C000-000000000046}");
    virtual HRESULT QueryInterface(const GUID& iid, void** object) noexcept = 0;
    virtual std::uint32_t AddRef() noexcept = 0;
    virtual std::uint32_t Release() noexcept = 0;

protected:
    ~IUnknown() = default;
};

struct IClassFactory : IUnknown
{
    TORNEL_INTERFACE_ID("{00000001-0000-0000-C000-000000000046}");
    virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) noexcept = 0;
    virtual HRESULT LockServer(bool lock) noexcept = 0;

protected:
    ~IClassFactory() = default;
};

enum class TStreamSeek : std::uint32_t
{
    Set = 0,
    Current = 1,
    End = 2
};

// A seekable byte stream (side files, preset values).
struct IStream : IUnknown
{
    TORNEL_INTERFACE_ID("{0000000C-0000-0000-C000-000000000046}");
    virtual HRESULT Read(void* buffer, std::uint32_t count, std::uint32_t* bytesRead) noexcept = 0;
    virtual HRESULT Write(const void* buffer, std::uint32_t count, std::uint32_t* bytesWritten) noexcept = 0;
    virtual HRESULT Seek(std::int64_t offset, TStreamSeek origin, std::uint64_t* newPosition) noexcept = 0;
    virtual HRESULT SetSize(std::uint64_t size) noexcept = 0;
    virtual HRESULT Commit() noexcept = 0;
    virtual HRESULT GetSize(std::uint64_t* size) noexcept = 0;

protected:
    ~IStream() = default;
};

// An object whose state can be saved to and loaded from a stream (effect presets).
struct IPersistStream : IUnknown
{
    TORNEL_INTERFACE_ID("{00000109-0000-0000-C000-000000000046}");
    virtual HRESULT GetClassID(GUID* classId) noexcept = 0;
    virtual HRESULT IsDirty() noexcept = 0;
    virtual HRESULT Load(IStream* stream) noexcept = 0;
    virtual HRESULT Save(IStream* stream, bool clearDirty) noexcept = 0;
    virtual HRESULT GetSizeMax(std::uint64_t* size) noexcept = 0;

protected:
    ~IPersistStream() = default;
};

// The four entry points a plug-in library exports as C functions.
using DllGetClassObjectFn = HRESULT (*)(const GUID* clsid, const GUID* iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();

} // namespace tornel::com
