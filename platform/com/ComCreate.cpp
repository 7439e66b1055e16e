/*
 * Creates component objects from a class identifier by finding the class's library path in the
 * machine store, loading that library once per path and calling its exported DllGetClassObject for
 * a class factory. CoCreateInstance then asks that factory for the instance. Loaded handles live
 * in a process-wide map guarded by one mutex and are never closed. ResultText and Check turn
 * results into text and EComError exceptions.
 */
#include "platform/com/ComCreate.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/registry/RegistryStore.h"

namespace tornel::com {

namespace {

constexpr const char* kClassesKey = "Software\\Classes\\CLSID\\";

std::mutex g_librariesMutex;
std::map<std::string, void*> g_libraries; // loaded for the life of the process

} // namespace

// Known results get fixed text; any other value is printed as eight hex digits, e.g. -1 gives
// "Error 0xFFFFFFFF.".
std::string ResultText(HRESULT hr)
{
    switch (hr) {
    case S_OK: return "The operation completed successfully.";
    case S_FALSE: return "The operation completed; nothing was done.";
    case E_NOTIMPL: return "Not implemented.";
    case E_NOINTERFACE: return "No such interface supported.";
    case E_POINTER: return "Invalid pointer.";
    case E_ABORT: return "Operation aborted.";
    case E_FAIL: return "Unspecified error.";
    case E_UNEXPECTED: return "Catastrophic failure.";
    case E_OUTOFMEMORY: return "Not enough memory is available to complete this operation.";
    case E_INVALIDARG: return "The parameter is incorrect.";
    case CLASS_E_NOAGGREGATION: return "Class does not support aggregation.";
    case CLASS_E_CLASSNOTAVAILABLE: return "The class is not offered by its library.";
    case REGDB_E_CLASSNOTREG: return "Class not registered.";
    case CO_E_DLLNOTFOUND: return "The library of the class could not be loaded.";
    case CO_E_ERRORINDLL: return "The library of the class has no component entry point.";
    case SELFREG_E_CLASS: return "The classes could not be registered.";
    case E_STREAMER_BUFFER: return "The buffer is too small.";
    case E_STREAMER_FORMAT: return "The format is not supported.";
    default: {
        char text[64];
        std::snprintf(text, sizeof text, "Error 0x%08X.", static_cast<unsigned>(hr));
        return text;
    }
    }
}

void Check(HRESULT hr)
{
    if (Failed(hr)) throw EComError(hr, ResultText(hr));
}

std::optional<std::string> ClassLibraryPath(const CLSID& clsid)
{
    // The path is the default (empty-named) value of the class's InprocServer32 key, the value
    // RegisterServer writes.
    auto value = platform::MachineStore().Read(std::string(kClassesKey) + GuidToString(clsid) + "\\InprocServer32", "");
    // A missing value, a non-string value or an empty string all count as not registered.
    if (!value || value->type != platform::TRegType::String || value->text.empty()) return std::nullopt;
    return value->text;
}

HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** object) noexcept
{
    if (!object) return E_POINTER;
    *object = nullptr;
    try {
        auto path = ClassLibraryPath(clsid);
        if (!path) return REGDB_E_CLASSNOTREG;
        void* handle = nullptr;
        {
            // The lock covers lookup, open and insert, so concurrent first requests for one path
            // open it once; a failed dlopen is not stored, so a later call tries again.
            std::lock_guard lock(g_librariesMutex);
            auto it = g_libraries.find(*path);
            if (it != g_libraries.end()) {
                handle = it->second;
            } else {
                handle = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
                if (!handle) return CO_E_DLLNOTFOUND;
                g_libraries.emplace(*path, handle);
            }
        }
        // Looked up on every call; a library without the export gives CO_E_ERRORINDLL but stays in
        // the map.
        auto entry = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
        if (!entry) return CO_E_ERRORINDLL;
        return entry(&clsid, &iid, object);
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object) noexcept
{
    if (!object) return E_POINTER;
    *object = nullptr;
    TComPtr<IClassFactory> factory;
    // The factory reference is released when factory goes out of scope; the created object is
    // handed back through object.
    const HRESULT hr = CoGetClassObject(clsid, IClassFactory::IID, factory.PutVoid());
    if (Failed(hr)) return hr;
    return factory->CreateInstance(outer, iid, object);
}

} // namespace tornel::com
