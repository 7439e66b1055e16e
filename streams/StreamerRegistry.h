#pragma once
// The streamer registry: streamer classes by file extension in the machine store, under
// "Software\Quellan\Conduix\1.0\Input\". Each subkey is an extension with its dot (".WAV") or the
// word "Default", and holds the string values "CLSID" and "Default".

#include <optional>
#include <string>
#include <string_view>

#include "platform/com/Guid.h"

namespace tornel::platform {
class TRegTree;
}

namespace tornel::streams {

inline constexpr const char* kStreamerRegistryKey = "Software\\Quellan\\Conduix\\1.0\\Input";
inline constexpr const char* kDefaultStreamerKey = "Default";

struct TStreamerEntry
{
    com::GUID clsid;
    std::string defaultText; // the entry's "Default" value
};

// Writes the subkey for extension (".WAV" or "Default") with "CLSID" and "Default".
void WriteStreamerEntry(platform::TRegTree& machine, std::string_view extension, const com::GUID& clsid,
                        std::string_view defaultText);
// Deletes every subkey whose "CLSID" names clsid (compared without regard to case).
void RemoveStreamerEntries(platform::TRegTree& machine, const com::GUID& clsid);

// The entry of an extension (with its dot, any case); none when it has no subkey of its own.
std::optional<TStreamerEntry> FindStreamerEntry(std::string_view extension);
// The class serving a file name: its extension's entry, else the "Default" entry.
std::optional<TStreamerEntry> FindStreamerForFile(std::string_view fileName);

// The extension of a file name with its dot (".wav"), or empty for none (URLs, CD paths).
std::string FileExtension(std::string_view fileName);

} // namespace tornel::streams
