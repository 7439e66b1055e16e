/*
 * Appends one entry stamped with local time to file, reopening it in append mode on each call; any
 * exception is swallowed so the caller never sees one.
 */
#include "foundation/LogLine.h"

#include <ctime>
#include <fstream>

namespace tornel::foundation {

void WriteLogLine(const std::filesystem::path& file, std::string_view text) noexcept
{
    try {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[64] = {};
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        std::ofstream out(file, std::ios::app);
        out << stamp << ": " << text << "\n\n";
    } catch (...) {
    }
}

} // namespace tornel::foundation
