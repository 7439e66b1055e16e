#include "library/SqliteDatabase.h"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "library/DatabaseError.h"
#include "library/UnicodeFold.h"

namespace tornel::library {

namespace {

constexpr const char* kOpenFailed = "Couldn't open the database";

// Whether the file system that holds path has no room left for a page of the database.
bool DiskFull(const std::string& path)
{
    struct statvfs info{};
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (statvfs(folder.empty() ? "." : folder.c_str(), &info) != 0) return false;
    constexpr unsigned long long kPageRoom = 64 * 1024; // a page, its log frame and the index
    return static_cast<unsigned long long>(info.f_bavail) * info.f_frsize < kPageRoom;
}

int CompareNoCase(void*, int lengthA, const void* a, int lengthB, const void* b)
{
    return CompareFolded(std::string_view(static_cast<const char*>(a), static_cast<std::size_t>(lengthA)),
                         std::string_view(static_cast<const char*>(b), static_cast<std::size_t>(lengthB)));
}

void DeletePattern(void* pattern)
{
    delete static_cast<TLikePattern*>(pattern);
}

// like(pattern, text [, escape]): letter case ignored for every script the folding knows.
void Like(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) return;
    char32_t escape = 0;
    if (argc == 3) {
        const auto* e = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
        const int length = sqlite3_value_bytes(argv[2]);
        if (!e || length != 1) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
        escape = static_cast<unsigned char>(e[0]);
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const std::string_view subject(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[1])));
    // The pattern is prepared once per statement (a bound parameter stays the same for every row).
    if (const auto* cached = static_cast<const TLikePattern*>(sqlite3_get_auxdata(context, 0))) {
        sqlite3_result_int(context, cached->Match(subject) ? 1 : 0);
        return;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    auto pattern = std::make_unique<TLikePattern>(
        std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))), escape);
    sqlite3_result_int(context, pattern->Match(subject) ? 1 : 0);
    sqlite3_set_auxdata(context, 0, pattern.release(), DeletePattern);
}

// fold(text): the text as the song table's shadow columns keep it.
void Fold(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string folded =
        FoldText(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
    sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Contains(sqlite3_context* context, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    // The text of each (bytes are asked for after the text, as SQLite wants).
    const auto* haystack = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const auto haystackBytes = static_cast<std::size_t>(sqlite3_value_bytes(argv[0]));
    const auto* needle = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const auto needleBytes = static_cast<std::size_t>(sqlite3_value_bytes(argv[1]));
    const bool found = needleBytes == 0 || (haystack && needle && memmem(haystack, haystackBytes, needle, needleBytes));
    sqlite3_result_int(context, found ? 1 : 0);
}

} // namespace

TSqliteDatabase::TSqliteDatabase(const std::string& path, std::int32_t busyTimeoutMs) : m_path(path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (!exists) {
        const fs::path folder = fs::path(path).parent_path();
        if (!folder.empty()) fs::create_directories(folder, ec);
        flags |= SQLITE_OPEN_CREATE;
        m_created = true;
    }
    try {
        Open(path, flags, busyTimeoutMs);
    } catch (const EDatabaseError& error) {
        // A file the user may not write, or in a folder that cannot be written (where the log's
        // index cannot be made), is opened for reading only: the library can still be browsed.
        if (error.Fault() != TDatabaseFault::ReadOnly || m_created || !fs::is_regular_file(path, ec)) throw;
        std::string uri = "file:";
        for (const char c : path) {
            if (c == '%' || c == '?' || c == '#') {
                static const char kHex[] = "0123456789ABCDEF";
                uri += '%';
                uri += kHex[static_cast<unsigned char>(c) >> 4];
                uri += kHex[c & 0xF];
            } else {
                uri += c;
            }
        }
        try {
            Open(uri + "?mode=ro", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, busyTimeoutMs);
        } catch (const EDatabaseError&) {
            // No log index can be made beside the file: read the file as it is, without its log.
            Open(uri + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, busyTimeoutMs);
        }
    }
}

void TSqliteDatabase::Open(const std::string& name, int flags, std::int32_t busyTimeoutMs)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string& path = m_path;
    const int rc = sqlite3_open_v2(name.c_str(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        // A folder in the file's place is no song database; otherwise the file or its folder
        // refused to be opened for writing.
        const TDatabaseFault fault = fs::is_directory(path, ec)                       ? TDatabaseFault::Damaged
                                     : (rc & 0xFF) == SQLITE_FULL || DiskFull(path) ? TDatabaseFault::DiskFull
                                     : (rc & 0xFF) == SQLITE_CANTOPEN || (rc & 0xFF) == SQLITE_PERM ||
                                             (rc & 0xFF) == SQLITE_READONLY
                                         ? TDatabaseFault::ReadOnly
                                         : TDatabaseFault::Other;
        throw EDatabaseError(std::string(kOpenFailed) + ": " + message + " (" + path + ")", fault);
    }
    sqlite3_extended_result_codes(m_db, 1);
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    // Memory settings of this connection only; nothing is written to the file.
    sqlite3_exec(m_db, "PRAGMA cache_size=-65536; PRAGMA mmap_size=268435456; PRAGMA temp_store=MEMORY", nullptr,
                 nullptr, nullptr);
    try {
        RegisterFunctions();
        // Reading the header tells a damaged or foreign file and a lock held by another
        // program apart before anything is written.
        const std::int32_t version = UserVersion();
        if (version > kSchemaVersion)
            throw EDatabaseError(std::string(kOpenFailed) + ": the file " + path +
                                 " was written by a newer version of Tornel; it was left as it is.",
                                 TDatabaseFault::Newer);
    } catch (...) {
        sqlite3_close_v2(m_db);
        m_db = nullptr;
        throw;
    }
}

void TSqliteDatabase::MarkOpened()
{
    m_opened = true;
}

TSqliteDatabase::~TSqliteDatabase()
{
    if (m_db) sqlite3_close_v2(m_db);
}

void TSqliteDatabase::RegisterFunctions()
{
    int rc = sqlite3_create_collation_v2(m_db, kNoCaseCollation, SQLITE_UTF8, nullptr, CompareNoCase, nullptr);
    if (rc != SQLITE_OK) Fail(rc, "collation");
    for (int args : {2, 3}) {
        rc = sqlite3_create_function_v2(m_db, "like", args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Like,
                                        nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) Fail(rc, "like");
    }
    rc = sqlite3_create_function_v2(m_db, kFoldFunction, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Fold, nullptr,
                                    nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(rc, "fold");
    rc = sqlite3_create_function_v2(m_db, kContainsFunction, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Contains,
                                    nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) Fail(rc, "contains");
}

void TSqliteDatabase::Fail(int code, const std::string& what) const
{
    const int primary = code & 0xFF;
    const std::string detail = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(code);
    // While opening, the message says the database could not be opened; later, what failed.
    const std::string head = m_opened ? "The song database " + m_path : std::string(kOpenFailed) + ": the file " + m_path;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT)
        throw EDatabaseError(head + " is damaged or is not a song database; it was left as it is.",
                             TDatabaseFault::Damaged);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
        throw EDatabaseError(head + " is in use by another program (" + detail + ").", TDatabaseFault::Busy);
    // SQLite reports a write that found no room as SQLITE_FULL, but making or growing the
    // shared-memory index or the log on a full disk comes back as an I/O error or as a file that
    // cannot be opened: the free space tells.
    if (primary == SQLITE_FULL ||
        ((primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) && DiskFull(m_path)))
        throw EDatabaseError(head + ": the disk is full; the change was not saved.", TDatabaseFault::DiskFull);
    if (primary == SQLITE_READONLY || primary == SQLITE_PERM || primary == SQLITE_CANTOPEN)
        throw EDatabaseError(head + " cannot be written (" + detail + ").", TDatabaseFault::ReadOnly);
    throw EDatabaseError("Database error (" + what + "): " + detail);
}

bool TSqliteDatabase::ReadOnly() const
{
    return m_db && sqlite3_db_readonly(m_db, "main") == 1;
}

void TSqliteDatabase::Execute(const TSqlText& sql)
{
    if (sql.params.empty()) {
        char* error = nullptr;
        const int rc = sqlite3_exec(m_db, sql.text.c_str(), nullptr, nullptr, &error);
        sqlite3_free(error);
        if (rc != SQLITE_OK) Fail(rc, sql.text);
        return;
    }
    // A statement of this database that does not keep it alive.
    std::shared_ptr<TSqliteDatabase> self(this, [](TSqliteDatabase*) {});
    TSqliteStatement statement(self, sql);
    while (statement.Step()) {}
}

void TSqliteDatabase::EnableWriteAheadLog()
{
    Execute("PRAGMA journal_mode=WAL");
}

std::int32_t TSqliteDatabase::UserVersion()
{
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(m_db, "PRAGMA user_version", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) Fail(rc, "user_version");
    rc = sqlite3_step(stmt);
    const std::int32_t version = rc == SQLITE_ROW ? sqlite3_column_int(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(rc, "user_version");
    return version;
}

TSqliteStatement::TSqliteStatement(std::shared_ptr<TSqliteDatabase> db, const TSqlText& sql) : m_db(std::move(db))
{
    sqlite3* handle = m_db->Handle();
    const int rc = sqlite3_prepare_v2(handle, sql.text.c_str(), static_cast<int>(sql.text.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK) m_db->Fail(rc, sql.text);
    if (sqlite3_bind_parameter_count(m_stmt) != static_cast<int>(sql.params.size())) {
        sqlite3_finalize(m_stmt);
        throw EDatabaseError("Database error: parameter count mismatch in " + sql.text);
    }
    for (std::size_t i = 0; i < sql.params.size(); ++i) {
        const int index = static_cast<int>(i) + 1;
        const TVariant& value = sql.params[i];
        int bound = SQLITE_OK;
        if (const auto* s = std::get_if<std::string>(&value))
            bound = sqlite3_bind_text64(m_stmt, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        else if (const auto* n = std::get_if<std::int64_t>(&value))
            bound = sqlite3_bind_int64(m_stmt, index, *n);
        else if (const auto* d = std::get_if<double>(&value))
            bound = sqlite3_bind_double(m_stmt, index, *d);
        else if (const auto* b = std::get_if<bool>(&value))
            bound = sqlite3_bind_int(m_stmt, index, *b ? 1 : 0);
        else
            bound = sqlite3_bind_null(m_stmt, index);
        if (bound != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            m_db->Fail(bound, "bind");
        }
    }
}

TSqliteStatement::~TSqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

bool TSqliteStatement::Step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    m_db->Fail(rc, sqlite3_sql(m_stmt));
}

std::int32_t TSqliteStatement::ColumnCount() const
{
    return sqlite3_column_count(m_stmt);
}

TVariant TSqliteStatement::Column(std::int32_t index) const
{
    switch (sqlite3_column_type(m_stmt, index)) {
    case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(m_stmt, index));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_stmt, index);
    case SQLITE_NULL:
        return {};
    default:
        return ColumnText(index);
    }
}

std::string TSqliteStatement::ColumnText(std::int32_t index) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
    if (!text) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, index)));
}

} // namespace tornel::library
