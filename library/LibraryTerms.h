#pragma once
// The library's captions and class labels in the interface language. Kept behind this one
// function so the library core does not depend on how the language tables are organised.

#include <string>
#include <string_view>

namespace tornel::library {

std::string LibraryTerm(std::string_view english);

} // namespace tornel::library
