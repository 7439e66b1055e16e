#pragma once
// What the decks show of a song they load: its title and artist as the library knows them (the
// song's row, which the user may have edited), else as the file's tags say, else as its name
// says (see NameRules). GUI thread only (the library's connection).

#include <functional>
#include <string>

namespace tornel::library {

class TMediaLibrary;

struct TSongTitles
{
    std::string title;
    std::string artist;
};

using TSongTitleLookup = std::function<TSongTitles(const std::string& fileName)>;

// The lookup over the library's database (none: a library that could not be opened, the files
// alone answer); the library must outlive the decks that use it.
TSongTitleLookup LibrarySongTitles(TMediaLibrary* library);

} // namespace tornel::library
