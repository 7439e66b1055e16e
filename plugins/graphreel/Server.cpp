// The Graphreel library: the decoding streamer, registered as the streamer registry's "Default",
// so every extension without a streamer of its own is decoded here.

#include "platform/com/ComServer.h"
#include "plugins/graphreel/DShowStream.h"
#include "streams/StreamerRegistry.h"

namespace {

using namespace tornel;

void RegisterDefault(platform::TRegTree& machine, const com::CLSID& clsid, com::TRegistration what)
{
    try {
        if (what == com::TRegistration::Register)
            streams::WriteStreamerEntry(machine, streams::kDefaultStreamerKey, clsid, "");
        else
            streams::RemoveStreamerEntries(machine, clsid);
    } catch (...) {
        // A streamer registry that cannot be written leaves the class registered all the same.
    }
}

const com::TClassEntry kClasses[] = {
    {streams::CLSID_DShowStream, "DShowStream", &com::CreateComObject<plugins::TDShowStream>, &RegisterDefault},
};
const com::TServerInfo kServer{"Graphreel", "Graphreel Library", streams::LIBID_Graphreel, kClasses};

} // namespace

TORNEL_EXPORT_SERVER(kServer)
