/*
 * Turns an EDatabaseError into text for the user. A known fault picks a language string: the long
 * form names the database file by path, and the short form names nothing. A fault of kind Other
 * falls back to the exception's own message.
 */
#include "library/DatabaseError.h"

#include "strings/LanguageText.h"

namespace tornel::library {

std::string DatabaseFaultText(const EDatabaseError& error, const std::string& path)
{
    switch (error.Fault()) {
    case TDatabaseFault::Damaged: return skin::FormatLanguageText(skin::stridDatabaseIsDamaged, {path});
    case TDatabaseFault::Busy: return skin::FormatLanguageText(skin::stridDatabaseInUse, {path});
    case TDatabaseFault::DiskFull: return skin::FormatLanguageText(skin::stridDatabaseDiskFull, {path});
    case TDatabaseFault::ReadOnly: return skin::FormatLanguageText(skin::stridDatabaseNotWritable, {path});
    case TDatabaseFault::Newer: return skin::FormatLanguageText(skin::stridDatabaseNewer, {path});
    // Other breaks out to the shared fallback below, as does any value outside the listed faults.
    case TDatabaseFault::Other: break;
    }
    return error.what();
}

std::string DatabaseFaultShortText(const EDatabaseError& error)
{
    // The same mapping as above, with the short strings and no path.
    switch (error.Fault()) {
    case TDatabaseFault::Damaged: return skin::LanguageText(skin::stridDatabaseDamagedShort);
    case TDatabaseFault::Busy: return skin::LanguageText(skin::stridDatabaseInUseShort);
    case TDatabaseFault::DiskFull: return skin::LanguageText(skin::stridDatabaseDiskFullShort);
    case TDatabaseFault::ReadOnly: return skin::LanguageText(skin::stridDatabaseNotWritableShort);
    case TDatabaseFault::Newer: return skin::LanguageText(skin::stridDatabaseNewerShort);
    case TDatabaseFault::Other: break;
    }
    return error.what();
}

} // namespace tornel::library
