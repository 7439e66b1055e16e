// tornel-regsvr [-u] [-s] LIBRARY...
// Registers (or with -u unregisters) the component classes of plug-in libraries in the machine
// store. The library itself writes its keys; this tool only loads it and calls the entry point.

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/com/Unknown.h"

using namespace tornel::com;

int main(int argc, char** argv)
{
    bool unregister = false;
    bool silent = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "-u") == 0)
            unregister = true;
        else if (std::strcmp(argv[first], "-s") == 0)
            silent = true;
        else {
            std::fprintf(stderr, "usage: tornel-regsvr [-u] [-s] LIBRARY...\n");
            return 2;
        }
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: tornel-regsvr [-u] [-s] LIBRARY...\n");
        return 2;
    }
    int failures = 0;
    for (int i = first; i < argc; ++i) {
        const char* path = argv[i];
        void* handle = ::dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "tornel-regsvr: cannot load %s: %s\n", path, ::dlerror());
            ++failures;
            continue;
        }
        const char* entryName = unregister ? "DllUnregisterServer" : "DllRegisterServer";
        auto entry = reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, entryName));
        if (!entry) {
            std::fprintf(stderr, "tornel-regsvr: %s has no %s\n", path, entryName);
            ++failures;
            continue;
        }
        const HRESULT hr = entry();
        if (Failed(hr)) {
            std::fprintf(stderr, "tornel-regsvr: %s of %s failed (0x%08X)\n", entryName, path, unsigned(hr));
            ++failures;
        } else if (!silent) {
            std::printf("%s: %s succeeded\n", path, entryName);
        }
    }
    return failures == 0 ? 0 : 1;
}
