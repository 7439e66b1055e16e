#pragma once
// The server side of a plug-in library: its class table, class factories, self-registration
// into the machine store and the four exported entry points.
//
// A plug-in describes itself once:
//
//   const TClassEntry kClasses[] = {{kClsidReader, "mmIOInStream", &CreateComObject<TReader>, &RegisterWav}};
//   const TServerInfo kServer{"Riffle", "Riffle Library", kLibid, kClasses};
//   TORNEL_EXPORT_SERVER(kServer)

#include <span>
#include <string>

#include "platform/com/ComObject.h"

namespace tornel::platform {
class TRegTree;
}

namespace tornel::com {

enum class TRegistration
{
    Register,
    Unregister
};

struct TClassEntry
{
    CLSID clsid;
    const char* className;                           // program identifier: "<library>.<className>"
    HRESULT (*create)(const IID& iid, void** object); // CreateComObject<T>
    // Extra keys a class writes or removes with its registration (the streamer registry).
    void (*hook)(platform::TRegTree& machine, const CLSID& clsid, TRegistration what) = nullptr;
};

struct TServerInfo
{
    const char* libraryName; // the type library name: "Riffle"
    const char* description; // "Riffle Library"
    GUID libid;
    std::span<const TClassEntry> classes;
};

HRESULT RegisterServer(const TServerInfo& server) noexcept;
HRESULT UnregisterServer(const TServerInfo& server) noexcept;
HRESULT GetClassObject(const TServerInfo& server, const CLSID* clsid, const IID* iid, void** object) noexcept;
HRESULT CanUnloadNow() noexcept;

// Full path of the shared library (or program) this code is linked into.
std::string ModulePath();

} // namespace tornel::com

#define TORNEL_EXPORT_SERVER(server)                                                                             \
    extern "C" __attribute__((visibility("default"))) ::tornel::com::HRESULT DllRegisterServer() noexcept        \
    {                                                                                                            \
        return ::tornel::com::RegisterServer(server);                                                            \
    }                                                                                                            \
    extern "C" __attribute__((visibility("default"))) ::tornel::com::HRESULT DllUnregisterServer() noexcept      \
    {                                                                                                            \
        return ::tornel::com::UnregisterServer(server);                                                          \
    }                                                                                                            \
    extern "C" __attribute__((visibility("default"))) ::tornel::com::HRESULT DllGetClassObject(                  \
        const ::tornel::com::GUID* clsid, const ::tornel::com::GUID* iid, void** object) noexcept                \
    {                                                                                                            \
        return ::tornel::com::GetClassObject(server, clsid, iid, object);                                        \
    }                                                                                                            \
    extern "C" __attribute__((visibility("default"))) ::tornel::com::HRESULT DllCanUnloadNow() noexcept          \
    {                                                                                                            \
        return ::tornel::com::CanUnloadNow();                                                                    \
    }
