#pragma once
// A platform IStream over a file it owns (the reader's ".wnx" side file).

#include <string>

#include "platform/com/ComPtr.h"

namespace tornel::riffle {

enum class TStreamMode
{
    Read,  // an existing file, read only
    Create // created or truncated, read and write
};

// Opens the stream; raises nothing, answers null when the file cannot be opened.
com::TComPtr<com::IStream> OpenFileStream(const std::string& path, TStreamMode mode);

} // namespace tornel::riffle
