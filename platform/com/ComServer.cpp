/*
 * Implements the server side of a plug-in from its TServerInfo table. Registration writes type
 * library, CLSID and ProgID keys that point at this module's own file, and unregistration deletes
 * them. GetClassObject hands out a fresh TClassFactory for a listed class. Each factory and object
 * built on TComObject raises the shared g_moduleLocks counter while alive, as LockServer does, and
 * CanUnloadNow answers from that counter.
 */
#include "platform/com/ComServer.h"

#include <dlfcn.h>

#include "platform/registry/RegistryStore.h"

namespace tornel::com {

namespace {

constexpr const char* kClasses = "Software\\Classes\\";

// Forwards creation to the class entry's create function; being a TComObject, the factory itself
// counts toward g_moduleLocks.
class TClassFactory final : public TComObject<IClassFactory>
{
public:
    explicit TClassFactory(HRESULT (*create)(const GUID&, void**)) : m_create(create) {}

    HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** object) noexcept override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Aggregation is refused before create runs, so nothing is built when an outer object is
        // given.
        if (outer) return CLASS_E_NOAGGREGATION;
        return m_create(iid, object);
    }
    HRESULT LockServer(bool lock) noexcept override
    {
        if (lock)
            ++g_moduleLocks;
        else
            --g_moduleLocks;
        return S_OK;
    }

private:
    HRESULT (*m_create)(const GUID&, void**);
};

// E.g. library "Riffle" and class "mmIOInStream" give "Riffle.mmIOInStream". That name is stored
// under the CLSID key and also as a key of its own.
std::string ProgId(const TServerInfo& server, const TClassEntry& entry)
{
    return std::string(server.libraryName) + "." + entry.className;
}

void Unregister(const TServerInfo& server, platform::TRegTree& tree)
{
    for (const TClassEntry& entry : server.classes) {
        // The hook runs before the class keys are deleted, the reverse of registration, where it
        // runs after them.
        if (entry.hook) entry.hook(tree, entry.clsid, TRegistration::Unregister);
        tree.DeleteKey(std::string(kClasses) + "CLSID\\" + GuidToString(entry.clsid));
        tree.DeleteKey(std::string(kClasses) + ProgId(server, entry));
    }
    // Deletes the whole libid key, not only the 1.0 subkey RegisterServer writes.
    tree.DeleteKey(std::string(kClasses) + "TypeLib\\" + GuidToString(server.libid));
}

} // namespace

std::string ModulePath()
{
    Dl_info info{};
    // Asks which loaded file holds this function's own code, so inside a plug-in it names the
    // plug-in, not the host program.
    if (::dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || !info.dli_fname) return {};
    char resolved[4096];
    // realpath resolves links and relative parts; if it fails, the loader's name is returned as
    // given.
    if (::realpath(info.dli_fname, resolved)) return resolved;
    return info.dli_fname;
}

HRESULT RegisterServer(const TServerInfo& server) noexcept
{
    try {
        const std::string path = ModulePath();
        // Without a path, the InprocServer32 values would be empty, which ClassLibraryPath treats
        // as not registered.
        if (path.empty()) return SELFREG_E_CLASS;
        const bool ok = platform::MachineStore().Update([&](platform::TRegTree& tree) {
            using platform::TRegValue;
            const std::string typeLib = std::string(kClasses) + "TypeLib\\" + GuidToString(server.libid) + "\\1.0";
            tree.Set(typeLib, "", TRegValue::String(server.description));
            tree.Set(typeLib + "\\0\\linux", "", TRegValue::String(path));
            tree.Set(typeLib + "\\FLAGS", "", TRegValue::String("0"));
            for (const TClassEntry& entry : server.classes) {
                const std::string id = GuidToString(entry.clsid);
                const std::string key = std::string(kClasses) + "CLSID\\" + id;
                const std::string progId = ProgId(server, entry);
                tree.Set(key, "", TRegValue::String(""));
                // This default value is what ClassLibraryPath reads to find the library to load.
                tree.Set(key + "\\InprocServer32", "", TRegValue::String(path));
                tree.Set(key + "\\InprocServer32", "ThreadingModel", TRegValue::String("Both"));
                tree.Set(key + "\\ProgID", "", TRegValue::String(progId));
                tree.Set(std::string(kClasses) + progId, "", TRegValue::String(""));
                tree.Set(std::string(kClasses) + progId + "\\Clsid", "", TRegValue::String(id));
                if (entry.hook) entry.hook(tree, entry.clsid, TRegistration::Register);
            }
            return true;
        });
        return ok ? S_OK : SELFREG_E_CLASS;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

HRESULT UnregisterServer(const TServerInfo& server) noexcept
{
    try {
        const bool ok = platform::MachineStore().UpdateAll([&](platform::TRegTree& tree) {
            // The copy lets the callback report false when Unregister changed nothing, e.g. when
            // the server was never registered.
            const platform::TRegTree before = tree;
            Unregister(server, tree);
            return !(tree == before);
        });
        return ok ? S_OK : SELFREG_E_CLASS;
    } catch (...) {
        return SELFREG_E_CLASS;
    }
}

HRESULT GetClassObject(const TServerInfo& server, const CLSID* clsid, const IID* iid, void** object) noexcept
{
    if (!object || !clsid || !iid) return E_POINTER;
    *object = nullptr;
    for (const TClassEntry& entry : server.classes) {
        // Linear search; with duplicate CLSIDs the first entry wins.
        if (entry.clsid != *clsid) continue;
        try {
            // Each call builds a new factory. The temporary reference is dropped after
            // QueryInterface, so the factory is deleted if the interface is refused; otherwise the
            // caller holds the only reference.
            return MakeComObject<TClassFactory>(entry.create)->QueryInterface(*iid, object);
        } catch (...) {
            // Allocating the factory is the step that can throw, so any failure is reported as out
            // of memory.
            return E_OUTOFMEMORY;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// S_OK only when no TComObject-based object of this module is alive and no LockServer lock is
// held.
HRESULT CanUnloadNow() noexcept { return g_moduleLocks.load() == 0 ? S_OK : S_FALSE; }

} // namespace tornel::com
