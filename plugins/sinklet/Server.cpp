// The Sinklet library: the graph manager, created by class identifier.

#include "platform/com/ComServer.h"
#include "plugins/sinklet/StreamManager.h"

namespace {

using namespace tornel;

const com::TClassEntry kClasses[] = {
    {plugins::CLSID_DXStreamManager, "DXStreamManager", &com::CreateComObject<plugins::CStreamManager>},
};
const com::TServerInfo kServer{"Sinklet", "Sinklet Library", plugins::LIBID_Sinklet, kClasses};

} // namespace

TORNEL_EXPORT_SERVER(kServer)
