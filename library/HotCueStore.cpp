/*
 * Builds a hot-cue store whose lookup and keep functions read and write the cue rows of the
 * library's database. Both functions share a session map. keep records cues there before writing
 * and drops them only after the write has succeeded, so lookup still returns cues the database
 * refused for the rest of the session. lookup reads rows by file name in slot order and skips any
 * row that is out of range.
 */
#include "library/HotCueStore.h"

#include <map>
#include <memory>
#include <variant>

#include "library/DatabaseConnection.h"
#include "library/MediaLibrary.h"
#include "library/SqliteDatabase.h"

namespace tornel::library {

namespace {

constexpr std::int32_t kSlots = 8;

// Any value that is not an integer, such as NULL or text, becomes -1, and every range check below
// rejects it.
std::int64_t Whole(const TVariant& value)
{
    const auto* n = std::get_if<std::int64_t>(&value);
    return n ? *n : -1;
}

} // namespace

THotCueStore LibraryHotCueStore(TMediaLibrary& library)
{
    // Cues the file could not take, kept for the session (they win over the file's).
    auto session = std::make_shared<std::map<std::string, std::vector<TStoredCue>>>();
    THotCueStore store;
    store.lookup = [&library, session](const std::string& fileName) {
        // Session cues are returned without touching the database.
        if (const auto kept = session->find(fileName); kept != session->end()) return kept->second;
        std::vector<TStoredCue> cues;
        try {
            TSqliteDatabase& db = library.GetConnection().GetDatabase();
            TSqlText sql(std::string("SELECT Slot, Frame, Colour, Label FROM ") + kHotCueTable + " WHERE FileName = ");
            sql.Bind(fileName);
            sql += " ORDER BY Slot";
            // The deleter does nothing, so the statement borrows the library's database without
            // owning it.
            TSqliteStatement rows(std::shared_ptr<TSqliteDatabase>(&db, [](TSqliteDatabase*) {}), sql);
            while (rows.Step()) {
                TStoredCue cue;
                const std::int64_t slot = Whole(rows.Column(0)), frame = Whole(rows.Column(1)),
                                   colour = Whole(rows.Column(2));
                // A row another program wrote out of range is passed over.
                if (slot < 1 || slot > kSlots || frame < 0 || colour < 0 || colour > 0xFFFFFF) continue;
                cue.slot = static_cast<std::int32_t>(slot);
                cue.frame = frame;
                cue.colour = static_cast<std::uint32_t>(colour);
                cue.label = rows.ColumnText(3);
                cues.push_back(std::move(cue));
            }
        } catch (const std::exception&) {
            // Any failure, such as a database that cannot be read, yields no cues instead of an
            // error.
            return std::vector<TStoredCue>{}; // the song plays without its cues
        }
        return cues;
    };
    store.keep = [&library, session](const std::string& fileName, const std::vector<TStoredCue>& cues) {
        (*session)[fileName] = cues;
        TSqliteDatabase& db = library.GetConnection().GetDatabase();
        // The savepoint makes the delete and the inserts one unit that can be undone, whether or
        // not a transaction is already open.
        db.Execute("SAVEPOINT hotcues");
        try {
            // Existing rows are replaced as a whole, so an empty cue list clears the file's cues.
            TSqlText remove(std::string("DELETE FROM ") + kHotCueTable + " WHERE FileName = ");
            remove.Bind(fileName);
            db.Execute(remove);
            for (const TStoredCue& cue : cues) {
                TSqlText insert(std::string("INSERT INTO ") + kHotCueTable +
                                " (FileName, Slot, Frame, Colour, Label) VALUES (");
                insert.Bind(fileName);
                insert += ", ";
                insert.Bind(std::int64_t{cue.slot});
                insert += ", ";
                insert.Bind(cue.frame);
                insert += ", ";
                insert.Bind(std::int64_t{cue.colour});
                insert += ", ";
                insert.Bind(cue.label);
                insert += ")";
                db.Execute(insert);
            }
            db.Execute("RELEASE hotcues");
        } catch (...) {
            try {
                // Rolling back undoes the delete and the inserts, and the release then closes the
                // savepoint. Errors here are swallowed so that the original exception is the one
                // rethrown.
                db.Execute("ROLLBACK TO hotcues");
                db.Execute("RELEASE hotcues");
            } catch (...) {
            }
            throw;
        }
        // Reached only when the write succeeded, so refused cues stay in the session map.
        session->erase(fileName); // the file has them
    };
    return store;
}

} // namespace tornel::library
