/*
 * Maps file extensions to streamer classes through subkeys of kStreamerRegistryKey. Lookups read
 * the program's machine store, while writing and removing change only the TRegTree the caller
 * passes. FindStreamerForFile takes the extension from FileExtension and falls back to the
 * "Default" subkey when that gives no entry.
 */
#include "streams/StreamerRegistry.h"

#include "platform/registry/RegistryStore.h"

namespace tornel::streams {

namespace {
// Joins with a backslash, so ".WAV" becomes kStreamerRegistryKey followed by "\.WAV".
std::string SubkeyPath(std::string_view extension)
{
    return std::string(kStreamerRegistryKey) + "\\" + std::string(extension);
}

std::optional<TStreamerEntry> ReadEntry(const std::string& key)
{
    auto& store = platform::MachineStore();
    const auto clsid = store.Read(key, "CLSID");
    // An entry needs a string CLSID that parses as a GUID, else there is none; a missing or
    // non-string "Default" only leaves defaultText empty.
    if (!clsid || clsid->type != platform::TRegType::String) return std::nullopt;
    auto guid = com::StringToGuid(clsid->text);
    if (!guid) return std::nullopt;
    TStreamerEntry entry{*guid, {}};
    if (const auto text = store.Read(key, "Default"); text && text->type == platform::TRegType::String)
        entry.defaultText = text->text;
    return entry;
}
} // namespace

void WriteStreamerEntry(platform::TRegTree& machine, std::string_view extension, const com::GUID& clsid,
                        std::string_view defaultText)
{
    const std::string key = SubkeyPath(extension);
    machine.Set(key, "CLSID", platform::TRegValue::String(com::GuidToString(clsid)));
    machine.Set(key, "Default", platform::TRegValue::String(std::string(defaultText)));
}

void RemoveStreamerEntries(platform::TRegTree& machine, const com::GUID& clsid)
{
    // Both sides are case-folded, so a CLSID stored in lower case still matches an upper-case one.
    const std::string own = platform::FoldCase(com::GuidToString(clsid));
    for (const std::string& name : machine.SubkeyNames(kStreamerRegistryKey)) {
        const std::string key = SubkeyPath(name);
        const platform::TRegValue* value = machine.Find(key, "CLSID");
        if (value && value->type == platform::TRegType::String && platform::FoldCase(value->text) == own)
            machine.DeleteKey(key);
    }
}

std::optional<TStreamerEntry> FindStreamerEntry(std::string_view extension)
{
    // An empty extension never reaches the store, so a name without one falls through to the
    // "Default" entry in FindStreamerForFile.
    if (extension.empty()) return std::nullopt;
    return ReadEntry(SubkeyPath(extension));
}

std::optional<TStreamerEntry> FindStreamerForFile(std::string_view fileName)
{
    if (auto entry = FindStreamerEntry(FileExtension(fileName))) return entry;
    return FindStreamerEntry(kDefaultStreamerKey);
}

std::string FileExtension(std::string_view fileName)
{
    const std::size_t slash = fileName.find_last_of("/\\");
    const std::size_t dot = fileName.rfind('.');
    // No dot, or a dot before the last slash or backslash, means no extension: "C:\dir.v2\song"
    // gives empty, "C:\music\song.mp3" gives ".mp3".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    if (fileName.find("://") != std::string_view::npos && slash != std::string_view::npos && dot < slash) return {};
    std::string_view extension = fileName.substr(dot);
    // A lone trailing dot, as in "song.", is no extension.
    if (extension.size() < 2) return {};
    return std::string(extension);
}

} // namespace tornel::streams
