/*
 * Default database file: a fixed name inside the settings' database folder.
 */
#include "settings/Settings.h"
#include "library/MediaDatabaseDef.h"

namespace tornel::library {

std::string DefaultDatabasePath()
{
    return settings::DatabaseFolder() + "db.sqlite";
}

} // namespace tornel::library
