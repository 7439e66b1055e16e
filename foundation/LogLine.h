#pragma once
// One-line diagnostic log: "<date time>: <text>" and an empty line, appended to a text file.

#include <filesystem>
#include <string_view>

namespace tornel::foundation {

// Any error while writing is ignored: a diagnostic must never fail its caller.
void WriteLogLine(const std::filesystem::path& file, std::string_view text) noexcept;

} // namespace tornel::foundation
