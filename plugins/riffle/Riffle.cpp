// The Riffle plug-in library: the WAV reader, registered in the streamer registry for ".WAV",
// and the WAV writer, created only by class identifier.

#include "platform/com/ComServer.h"
#include "plugins/riffle/InStream.h"
#include "plugins/riffle/OutStream.h"
#include "streams/StreamerRegistry.h"

namespace {

using namespace tornel;

void RegisterWavExtension(platform::TRegTree& machine, const com::CLSID& clsid, com::TRegistration what)
{
    if (what == com::TRegistration::Register)
        streams::WriteStreamerEntry(machine, ".WAV", clsid, "Default");
    else
        streams::RemoveStreamerEntries(machine, clsid);
}

const com::TClassEntry kClasses[] = {
    {streams::CLSID_mmIOInStream, "mmIOInStream", &com::CreateComObject<riffle::TmmIOInStream>, &RegisterWavExtension},
    {streams::CLSID_mmIOOutStream, "mmIOOutStream", &com::CreateComObject<riffle::TmmIOOutStream>},
};

const com::TServerInfo kServer{"Riffle", "Riffle Library", streams::LIBID_Riffle, kClasses};

} // namespace

TORNEL_EXPORT_SERVER(kServer)
