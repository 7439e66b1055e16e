// The Backspin plug-in library: one class, the reverse reader, created by its class identifier
// only (no streamer-registry entry).

#include "platform/com/ComServer.h"
#include "plugins/backspin/ReverseStreamer.h"

namespace {

using namespace tornel;

const com::TClassEntry kClasses[] = {
    {streams::CLSID_ReverseStreamer, "ReverseStreamer", &com::CreateComObject<plugins::TReverseStreamer>},
};
const com::TServerInfo kServer{"Backspin", "Backspin Library", streams::LIBID_Backspin, kClasses};

} // namespace

TORNEL_EXPORT_SERVER(kServer)
