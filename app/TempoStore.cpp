/*
 * Caches tempo analyses by file name in a text file of lines "size modified analysis<TAB>name".
 * The constructor reads the file into a map once. Lookup returns a kept analysis only while the
 * song's size and modification time still match. Keep appends a line and updates the map, so the
 * file grows and a later line overrides an earlier one on the next load.
 */
#include "app/TempoStore.h"

#include <fstream>
#include <sstream>

#include "platform/registry/Folders.h"

namespace tornel::app {

TTempoStore::TTempoStore(std::filesystem::path file)
    : m_file(file.empty() ? std::filesystem::path(platform::UserCacheFolder()) / "Tempo.txt" : std::move(file))
{
    std::ifstream in(m_file);
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::istringstream head(line.substr(0, tab));
        TEntry entry;
        // Lines whose head does not read as two numbers, or whose analysis does not decode, are
        // dropped.
        if (!(head >> entry.size >> entry.modified)) continue;
        std::getline(head >> std::ws, entry.analysis);
        if (!engine::DecodeTempoAnalysis(entry.analysis)) continue;
        m_entries[line.substr(tab + 1)] = std::move(entry); // a later line wins
    }
}

bool TTempoStore::Identity(const std::string& fileName, std::uintmax_t& size, std::int64_t& modified)
{
    std::error_code ec;
    size = std::filesystem::file_size(fileName, ec);
    if (ec) return false;
    const auto time = std::filesystem::last_write_time(fileName, ec);
    if (ec) return false;
    // This is the raw tick count of the file clock, and it is only compared with counts taken the
    // same way.
    modified = static_cast<std::int64_t>(time.time_since_epoch().count());
    return true;
}

std::optional<engine::TTempoAnalysis> TTempoStore::Lookup(const std::string& fileName)
{
    const auto it = m_entries.find(fileName);
    if (it == m_entries.end()) return std::nullopt;
    std::uintmax_t size = 0;
    std::int64_t modified = 0;
    // A changed size or time means the file differs from the one analysed, so the old analysis is
    // not returned.
    if (!Identity(fileName, size, modified) || size != it->second.size || modified != it->second.modified)
        return std::nullopt;
    return engine::DecodeTempoAnalysis(it->second.analysis);
}

void TTempoStore::Keep(const std::string& fileName, const engine::TTempoAnalysis& analysis)
{
    TEntry entry;
    // Names with line breaks cannot be kept in a line; such a song is analysed at every load.
    if (fileName.find_first_of("\t\n\r") != std::string::npos) return;
    if (!Identity(fileName, entry.size, entry.modified)) return;
    entry.analysis = engine::EncodeTempoAnalysis(analysis);
    platform::EnsureFolder(m_file.parent_path());
    // Appends rather than rewrites. If the open or write fails, only the file copy is lost; the
    // map still takes the entry.
    std::ofstream out(m_file, std::ios::app);
    out << entry.size << ' ' << entry.modified << ' ' << entry.analysis << '\t' << fileName << '\n';
    m_entries[fileName] = std::move(entry);
}

} // namespace tornel::app
