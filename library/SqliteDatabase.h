#pragma once
// The song database file on SQLite: opening with the checks that keep a damaged, locked or newer
// file untouched, write-ahead logging, the letter-case-blind collation and LIKE, and statements
// whose values are always bound as parameters.

#include <cstdint>
#include <memory>
#include <string>

#include "library/SqlText.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tornel::library {

// The collation that compares text without regard to letter case, known to this program's
// connections only: the file's schema never names it (version 1 files did; they are migrated).
inline constexpr const char* kNoCaseCollation = "TORNEL_NOCASE";
// The SQL function that folds a text as the shadow columns keep it (this program's only).
inline constexpr const char* kFoldFunction = "tornel_fold";
// The SQL function that tells whether its first text holds its second (1 or 0; 0 for no text):
// instr's answer without counting characters, at the speed of a byte search (this program's only).
inline constexpr const char* kContainsFunction = "tornel_contains";
// The schema version this program writes; a file with a higher one is left alone. Version 4
// added the decks' hot cues (kHotCueTable), version 5 the songs' Key and KeyStrength columns (added
// to a file of an earlier version as they stand).
inline constexpr std::int32_t kSchemaVersion = 5;
// The decks' hot cues, a few rows a song, keyed by the song's file (songs outside the library have
// them too): slot 1..8, frame of the song's PCM, colour 0xRRGGBB, label.
inline constexpr const char* kHotCueTable = "HotCues";

class TSqliteDatabase
{
public:
    // Opens (or, when the file does not exist, creates) the database file. Raises
    // EDatabaseError "Couldn't open the database: ..." when the file is damaged, locked by
    // another program, or from a newer version; such a file is never written to.
    explicit TSqliteDatabase(const std::string& path, std::int32_t busyTimeoutMs = 2000);
    ~TSqliteDatabase();
    TSqliteDatabase(const TSqliteDatabase&) = delete;
    TSqliteDatabase& operator=(const TSqliteDatabase&) = delete;

    sqlite3* Handle() const { return m_db; }
    const std::string& Path() const { return m_path; }
    // Whether SQLite opened the file for reading only (the file may not be written).
    bool ReadOnly() const;
    // Whether the file was created by this opening.
    bool Created() const { return m_created; }

    // Runs a statement to its end.
    void Execute(const TSqlText& sql);
    void Execute(const char* sql) { Execute(TSqlText(sql)); }
    // From now on failures are reported as failures of the open database, not of opening it.
    void MarkOpened();
    // Switches the file to write-ahead logging (once it is known to be ours).
    void EnableWriteAheadLog();
    // The schema version stored in the file.
    std::int32_t UserVersion();

    // Raises EDatabaseError with SQLite's message for code (what names the step).
    [[noreturn]] void Fail(int code, const std::string& what) const;

private:
    void RegisterFunctions();
    // Opens name (a path or a file URI) and reads the header; raises EDatabaseError.
    void Open(const std::string& name, int flags, std::int32_t busyTimeoutMs);

    sqlite3* m_db = nullptr;
    std::string m_path;
    bool m_created = false;
    bool m_opened = false;
};

// A prepared statement with its parameters bound.
class TSqliteStatement
{
public:
    TSqliteStatement(std::shared_ptr<TSqliteDatabase> db, const TSqlText& sql);
    ~TSqliteStatement();
    TSqliteStatement(const TSqliteStatement&) = delete;
    TSqliteStatement& operator=(const TSqliteStatement&) = delete;

    // Advances to the next row; false at the end.
    bool Step();
    std::int32_t ColumnCount() const;
    TVariant Column(std::int32_t index) const;
    std::string ColumnText(std::int32_t index) const;

private:
    std::shared_ptr<TSqliteDatabase> m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace tornel::library
