// The mapper plug-in library: the input and output mapper components of the streamer family,
// created by class identifier. They register as component classes only.

#include "platform/com/ComServer.h"
#include "plugins/mappers/InStreamerMapper.h"
#include "plugins/mappers/OutStreamerMapper.h"

namespace {

using namespace tornel;

constexpr com::GUID LIBID_Mappers = com::MakeGuid("{AAE07C9F-9310-49C6-B87C-C17E256BEAB7}");

const com::TClassEntry kClasses[] = {
    {streams::CLSID_InStreamerMapper, "InStreamerMapper", &com::CreateComObject<mappers::TInStreamerMapper>},
    {streams::CLSID_OutStreamerMapper, "OutStreamerMapper", &com::CreateComObject<mappers::TOutStreamerMapper>},
};

const com::TServerInfo kServer{"Mappers", "Streamer Mappers Library", LIBID_Mappers, kClasses};

} // namespace

TORNEL_EXPORT_SERVER(kServer)
