// Tornel's entry. Until the application shell exists, it checks that the plug-ins are
// registered and reports the settings store it uses.

#include <cstdio>

#include "app/Settings.h"
#include "platform/com/ComCreate.h"
#include "platform/registry/RegistryStore.h"
#include "streams/StreamerInterfaces.h"

int main()
{
    using namespace tornel;
    std::printf("Tornel %s\n", "1.0");
    std::printf("machine store: %s\n", platform::MachineStore().Main().Path().c_str());
    std::printf("skin: %s, language: %s\n", settings::CurrentSkin().c_str(), settings::Language().c_str());
    const struct
    {
        const char* name;
        com::GUID clsid;
    } classes[] = {{"WAV reader", streams::CLSID_mmIOInStream},
                   {"WAV writer", streams::CLSID_mmIOOutStream},
                   {"input mapper", streams::CLSID_InStreamerMapper},
                   {"output mapper", streams::CLSID_OutStreamerMapper}};
    int missing = 0;
    for (const auto& entry : classes) {
        auto path = com::ClassLibraryPath(entry.clsid);
        std::printf("%-14s %s\n", entry.name, path ? path->c_str() : "(not registered)");
        missing += path ? 0 : 1;
    }
    return missing == 0 ? 0 : 1;
}
