/*
 * Passes an English library term through the interface language's term translation.
 */
#include "library/LibraryTerms.h"

#include "strings/TermTranslation.h"

namespace tornel::library {

std::string LibraryTerm(std::string_view english)
{
    return skin::TranslateTerm(english);
}

} // namespace tornel::library
