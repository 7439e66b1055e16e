// What the library core asks of the program, for the fuzz targets that compile the core alone.

#include <string>
#include <string_view>

namespace tornel::library {

// The fuzz build has no language tables: captions stay English.
std::string LibraryTerm(std::string_view english)
{
    return std::string(english);
}

std::string DefaultDatabasePath()
{
    return ":memory:";
}

} // namespace tornel::library
