/*
 * Opens one song database file described by a definition and carries out every read and write on
 * it. The constructor builds the catalogue and the SQL generator and checks the file. It then
 * either brings the schema to the present version under a write lock or switches to read-only,
 * sets up full-text search and runs a test query. Reads open TDataset objects or single statements
 * from generator SQL. Writes go through StoreTable, which stores lookup rows before the rows that
 * refer to them, inside nested transactions counted by m_depth; observers hear of changes once the
 * outermost transaction ends.
 */
#include "library/DatabaseConnection.h"

#include <algorithm>
#include <cmath>

#include "library/DatabaseError.h"
#include "library/Operators.h"
#include "platform/com/Guid.h"

namespace tornel::library {

namespace {

// Prefix of every error raised while opening, so an open failure reads differently from later
// errors.
constexpr const char* kOpenFailed = "Couldn't open the database";
// The longest text a field stores, in bytes (a file path fits with room to spare).
constexpr std::size_t kMaxTextBytes = 4096;
// The searched fields' folded text joined in one computed column of the songs table.
constexpr const char* kSearchColumn = "SearchFolded";

// Only a missing value or an empty string counts as empty; 0 and false are real values.
bool IsEmptyValue(const TVariant& value)
{
    if (std::holds_alternative<std::monostate>(value)) return true;
    if (const auto* s = std::get_if<std::string>(&value)) return s->empty();
    return false;
}

} // namespace

TDatabaseConnection::TDatabaseConnection(com::TComPtr<IDatabaseDef> def, std::string name)
    : m_def(std::move(def)), m_name(std::move(name))
{
    if (!m_def) throw EDatabaseError(kOpenFailed);
    // The catalogue must exist before the generator, which reads it. Both come before the file is
    // opened, so a bad definition fails without touching any file.
    m_catalogue = std::make_unique<TDatabaseCatalogue>(*m_def);
    m_generator = std::make_unique<TSQLGenerator>(*m_catalogue, m_def->GetClassifiers());
    m_db = std::make_shared<TSqliteDatabase>(m_def->GetConnectionString());
    // A damaged file is opened for reading only: what can still be read is shown, and no write
    // lands on broken pages and spreads the damage.
    m_damage = CheckIntegrity();
    // m_damage holds the integrity message and is empty for a sound file. query_only makes SQLite
    // refuse every write on this connection, so neither the schema step nor a later store can
    // change the file.
    if (!m_damage.empty() || m_db->ReadOnly()) {
        m_db->Execute("PRAGMA query_only = ON");
    } else {
        // Nothing is written to a file that turns out not to be a song database of this version.
        CreateSchema();
    }
    // The search index is named after the default table's name. The joined column is offered only
    // when the file really has it, which a read-only file of an older form may not.
    const std::string table = m_catalogue->DefaultTable();
    m_generator->SetSearchIndex(SearchIndexName(table), m_generator->DefaultSearchFields(table));
    if (foundation::IndexOfText(FileColumns(m_catalogue->TableName(table)), kSearchColumn) >= 0)
        m_generator->SetSearchColumn(kSearchColumn, JoinedSearchFields(table));
    // Runs after the schema step, so the test query sees the final columns. When it throws, the
    // write-ahead log is never switched on and MarkOpened is not reached.
    TestOpen();
    if (m_damage.empty() && !m_db->ReadOnly()) m_db->EnableWriteAheadLog();
    m_db->MarkOpened();
}

// Returns an empty string for a sound file. Otherwise it returns SQLite's first reported problem,
// or a fixed message when the answer is missing or not text. An exception during the check also
// counts as damage.
std::string TDatabaseConnection::CheckIntegrity()
{
    try {
        // The quick check reads every page and row once (not the indexes' contents): a fraction
        // of a second for a large library.
        TSqliteStatement check(m_db, TSqlText("PRAGMA quick_check(1)"));
        if (!check.Step()) return "the integrity check gave no answer";
        const TVariant answer = check.Column(0);
        const std::string* text = std::get_if<std::string>(&answer);
        if (text && *text == "ok") return {};
        return text ? *text : "the integrity check failed";
    } catch (const std::exception& error) {
        return error.what();
    }
}

TDatabaseConnection::~TDatabaseConnection()
{
    // An update still open at destruction, meaning a BeginUpdate without its end, is rolled back.
    // Failures are swallowed because a destructor must not throw.
    if (m_depth > 0) {
        try {
            m_db->Execute("ROLLBACK");
        } catch (...) {
        }
    }
}

void TDatabaseConnection::CreateSchema()
{
    // Tables the file has and the definition names.
    auto hasTable = [this](const std::string& name) {
        // Matches the name exactly, bound as a parameter, and counts only tables, not views or
        // indexes.
        TSqlText sql("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ");
        sql.Bind(name);
        TSqliteStatement statement(m_db, sql);
        return statement.Step() && std::get<std::int64_t>(statement.Column(0)) > 0;
    };
    // The tables the file lacks; raises when the file is some other database.
    auto missingTables = [&] {
        // All tables are counted first, so a new empty file (0 tables) can be told apart from a
        // file that belongs to some other program.
        std::int64_t tableCount = 0;
        {
            TSqliteStatement all(m_db, TSqlText("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"));
            if (all.Step()) tableCount = std::get<std::int64_t>(all.Column(0));
        }
        TStringArray missing;
        for (std::int32_t t = 0; t < m_catalogue->TableCount(); ++t) {
            const std::string name = m_catalogue->TableName(m_catalogue->TableID(t));
            if (!hasTable(name)) missing.push_back(m_catalogue->TableID(t));
        }
        // A file that has tables but none of the definition's is rejected before anything is
        // written. For example, 3 foreign tables against a 2-table definition leave 2 of 2
        // missing, so this raises with TDatabaseFault::Damaged.
        if (tableCount > 0 && static_cast<std::int32_t>(missing.size()) == m_catalogue->TableCount())
            throw EDatabaseError(std::string(kOpenFailed) + ": the file " + m_db->Path() +
                                 " is not a song database; it was left as it is.",
                                 TDatabaseFault::Damaged);
        return missing;
    };

    TStringArray missing = missingTables();
    std::int32_t version = m_db->UserVersion();
    // Fast path without any lock: a complete, current file only has its folded copies checked.
    if (missing.empty() && version >= kSchemaVersion && hasTable(kHotCueTable)) {
        RefoldChanged();
        return;
    }

    // IMMEDIATE takes the write lock at once, so the re-check below and the changes that follow
    // cannot interleave with another writer.
    m_db->Execute("BEGIN IMMEDIATE");
    try {
        // Another program starting on the same file may have made the tables between the look
        // above and the lock: look again, under the lock.
        missing = missingTables();
        version = m_db->UserVersion();
        const bool done = missing.empty() && version >= kSchemaVersion && hasTable(kHotCueTable);
        // Per table: a missing one is created, one at version 2 or later only gains columns, and
        // an older one is migrated. The loop does nothing when the re-check found the file
        // complete.
        for (std::int32_t t = 0; t < m_catalogue->TableCount() && !done; ++t) {
            const std::string table = m_catalogue->TableID(t);
            if (foundation::IndexOfText(missing, table) >= 0)
                CreateTable(table);
            else if (version >= 2)
                AddMissingColumns(table); // the present form, short of the columns added since
            else
                MigrateTable(table);
        }
        // The hot cue table and the version stamp are written in the same transaction as the
        // tables. A failure therefore leaves the file unstamped, and the next open tries again.
        if (!done) {
            // Tables outside the definition: those of the decks.
            m_db->Execute(TSqlText(std::string("CREATE TABLE IF NOT EXISTS ") + kHotCueTable +
                                   " (FileName TEXT NOT NULL, Slot INTEGER NOT NULL, Frame INTEGER NOT NULL, "
                                   "Colour INTEGER NOT NULL DEFAULT 0, Label TEXT NOT NULL DEFAULT '', "
                                   "PRIMARY KEY (FileName, Slot))"));
            m_db->Execute(TSqlText("PRAGMA user_version = " + std::to_string(kSchemaVersion)));
        }
        m_db->Execute("COMMIT");
        // This runs only when another program finished the schema first; its rows may still need
        // refolding.
        if (done) RefoldChanged();
    } catch (...) {
        try {
            m_db->Execute("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

std::string TDatabaseConnection::SearchIndexName(const std::string& table) const
{
    return m_catalogue->TableName(table) + "Search";
}

// Returns the table's fields that the generator stores with a folded copy, in the table's field
// order.
TStringArray TDatabaseConnection::FoldedFields(const std::string& table) const
{
    TStringArray fields;
    for (std::int32_t i = 0; i < m_catalogue->TableFieldCount(table); ++i) {
        const std::string field = m_catalogue->TableField(table, i);
        if (m_generator->IsFolded(field)) fields.push_back(field);
    }
    return fields;
}

// Builds one CREATE TABLE from the definition. An auto-increment key becomes the row number
// column; otherwise a row number column is put first. Each folded field is followed by its fold
// column. Non-key fields with a positive width and no classifier get an index, placed on the fold
// column when there is one.
void TDatabaseConnection::CreateTable(const std::string& table)
{
    const std::string name = m_catalogue->TableName(table);
    std::string columns;
    std::string rowNumber; // the column that numbers the rows (the full-text index refers to it)
    std::vector<std::string> indexed;
    for (std::int32_t i = 0; i < m_catalogue->TableFieldCount(table); ++i) {
        const std::string field = m_catalogue->TableField(table, i);
        const TDBFieldType type = m_catalogue->FieldType(field);
        const std::string column = m_catalogue->FieldColumn(field);
        const bool isKey = m_catalogue->FieldIsKey(field);
        if (!columns.empty()) columns += ", ";
        columns += column;
        // An INTEGER PRIMARY KEY column is SQLite's rowid, which the full-text index refers to.
        // continue skips typing, uniqueness and folding for this column.
        if (type == TDBFieldType::dtAutoInteger && isKey) {
            columns += " INTEGER PRIMARY KEY AUTOINCREMENT";
            rowNumber = column;
            continue;
        }
        const bool text = type == TDBFieldType::dtText || type == TDBFieldType::dtGuid;
        columns += text ? " TEXT" : " INTEGER";
        // Keys that are not auto-increment, such as Guid keys, are stored as unique, non-null text
        // or integers.
        if (isKey) columns += " NOT NULL UNIQUE";
        const bool folded = m_generator->IsFolded(field);
        if (folded) columns += ", " + m_generator->FoldColumn(field) + " TEXT";
        // Classified fields are asked for by ranges that cover a large share of the songs;
        // scanning beats an index there, so they get none.
        if (!isKey && m_catalogue->FieldWidth(field) > 0 && m_catalogue->FieldClassifier(field) == kNoIndex)
            indexed.push_back(folded ? m_generator->FoldColumn(field) : column);
    }
    // With no auto-increment key, the table still needs a rowid alias for the full-text index.
    // That column is put first as kRowNumberColumn INTEGER PRIMARY KEY.
    if (rowNumber.empty()) {
        rowNumber = kRowNumberColumn;
        columns = rowNumber + " INTEGER PRIMARY KEY, " + columns;
    }
    const TStringArray joined = JoinedSearchFields(table);
    // A VIRTUAL generated column takes no storage; its value is computed from the fold columns
    // whenever it is read.
    if (!joined.empty())
        columns += std::string(", ") + kSearchColumn + " TEXT GENERATED ALWAYS AS (" +
                   m_generator->SearchColumnExpression(joined) + ") VIRTUAL";
    m_db->Execute(TSqlText("CREATE TABLE " + name + " (" + columns + ")"));
    const std::string order = OrderIndexColumn(table);
    // The column that orders the list gets the wider index built by CreateOrderIndex instead of a
    // plain one.
    for (const auto& column : indexed) {
        if (column == order)
            CreateOrderIndex(table);
        else
            m_db->Execute(TSqlText("CREATE INDEX ix_" + name + "_" + column + " ON " + name + " (" + column + ")"));
    }
    // Only the default table gets a full-text index and triggers.
    if (!foundation::SameText(table, m_catalogue->DefaultTable())) return;

    // The trigram index of the searched fields, its content read from the table; triggers keep
    // it in step with every writer of the file, this program or another.
    const TStringArray searched = m_generator->DefaultSearchFields(table);
    if (searched.empty()) return;
    std::string list, newValues, oldValues;
    for (const auto& field : searched) {
        const std::string column = m_catalogue->FieldColumn(field);
        list += ", " + column;
        newValues += ", new." + column;
        oldValues += ", old." + column;
    }
    const std::string index = SearchIndexName(table);
    // An external-content FTS5 table stores only its index and reads the text from the named table
    // by rowid. The trigram tokenizer, without case sensitivity, matches any substring of three or
    // more characters. substr(2) drops the leading ", ".
    m_db->Execute(TSqlText("CREATE VIRTUAL TABLE " + index + " USING fts5(" + list.substr(2) + ", content='" + name +
                           "', content_rowid='" + rowNumber + "', tokenize='trigram case_sensitive 0')"));
    const std::string insertNew =
        "INSERT INTO " + index + " (rowid" + list + ") VALUES (new." + rowNumber + newValues + ");";
    // An external-content index cannot see old values itself, so deletions are fed through FTS5's
    // 'delete' command with the old column values.
    const std::string deleteOld = "INSERT INTO " + index + " (" + index + ", rowid" + list + ") VALUES ('delete', old." +
                                  rowNumber + oldValues + ");";
    m_db->Execute(TSqlText("CREATE TRIGGER " + index + "_insert AFTER INSERT ON " + name + " BEGIN " + insertNew +
                           " END"));
    m_db->Execute(TSqlText("CREATE TRIGGER " + index + "_delete AFTER DELETE ON " + name + " BEGIN " + deleteOld +
                           " END"));
    // Fires only when a searched column changes; the old entry is removed, then the new one added.
    // For example, searched columns A and B give AFTER UPDATE OF A, B.
    m_db->Execute(TSqlText("CREATE TRIGGER " + index + "_update AFTER UPDATE OF " + list.substr(2) + " ON " + name +
                           " BEGIN " + deleteOld + " " + insertNew + " END"));
}

void TDatabaseConnection::MigrateTable(const std::string& table)
{
    // A file of the first version: text columns carried a collation of this program, which no
    // other reader of the file knows. The rows move to a table of the present form.
    const std::string name = m_catalogue->TableName(table);
    // Indexes and triggers keep their names when their table is renamed. They are dropped first so
    // that the same-named ones CreateTable makes do not collide. The condition sql IS NOT NULL
    // leaves out SQLite's automatic indexes.
    std::vector<std::pair<std::string, std::string>> drops;
    {
        TSqlText kinds("SELECT type, name FROM sqlite_master WHERE type IN ('index', 'trigger') AND sql IS NOT NULL "
                       "AND tbl_name = ");
        kinds.Bind(name);
        TSqliteStatement statement(m_db, kinds);
        while (statement.Step()) drops.emplace_back(statement.ColumnText(0), statement.ColumnText(1));
    }
    for (const auto& [kind, item] : drops)
        m_db->Execute(TSqlText(std::string(kind == "index" ? "DROP INDEX " : "DROP TRIGGER ") + "\"" + item + "\""));
    const std::string old = name + "_previous";
    // Clears any table that already holds the name the old rows are about to move to.
    m_db->Execute(TSqlText("DROP TABLE IF EXISTS " + old));
    m_db->Execute(TSqlText("ALTER TABLE " + name + " RENAME TO " + old));
    const TStringArray had = FileColumns(old);
    CreateTable(table);
    std::string target, source;
    for (std::int32_t i = 0; i < m_catalogue->TableFieldCount(table); ++i) {
        const std::string field = m_catalogue->TableField(table, i);
        const std::string column = m_catalogue->FieldColumn(field);
        if (foundation::IndexOfText(had, column) < 0) continue; // a column added since: empty
        target += (target.empty() ? "" : ", ") + column;
        source += (source.empty() ? "" : ", ") + column;
        // Fold columns are filled during the copy by applying kFoldFunction to the copied text.
        if (m_generator->IsFolded(field)) {
            target += ", " + m_generator->FoldColumn(field);
            source += std::string(", ") + kFoldFunction + "(" + column + ")";
        }
    }
    // Read in the old table's order (by title), so rows are numbered in that order.
    m_db->Execute(TSqlText("INSERT INTO " + name + " (" + target + ") SELECT " + source + " FROM " + old));
    m_db->Execute(TSqlText("DROP TABLE " + old));
}

// Empty unless the table is the default one and every searched field has a fold column; only then
// can the searched text be joined into one generated column.
TStringArray TDatabaseConnection::JoinedSearchFields(const std::string& table) const
{
    if (!foundation::SameText(table, m_catalogue->DefaultTable())) return {};
    TStringArray fields = m_generator->DefaultSearchFields(table);
    for (const auto& field : fields)
        if (!m_generator->IsFolded(field)) return {};
    return fields;
}

// Picks the first field that CreateTable would give a plain index (non-key, positive width, no
// classifier), which is the list's usual order. Returns empty when no field qualifies.
std::string TDatabaseConnection::OrderIndexColumn(const std::string& table) const
{
    for (std::int32_t i = 0; i < m_catalogue->TableFieldCount(table); ++i) {
        const std::string field = m_catalogue->TableField(table, i);
        // Classified fields are asked for by ranges that cover a large share of the songs;
        // scanning beats an index there, so they get none.
        if (m_catalogue->FieldIsKey(field) || m_catalogue->FieldWidth(field) <= 0 ||
            m_catalogue->FieldClassifier(field) != kNoIndex)
            continue;
        return m_generator->IsFolded(field) ? m_generator->FoldColumn(field) : m_catalogue->FieldColumn(field);
    }
    return {};
}

void TDatabaseConnection::CreateOrderIndex(const std::string& table)
{
    // The list's usual order (its first shown text field) carries the folded searched text as
    // well: a search that no other index answers reads that index alone, in the list's order,
    // and visits only the rows it finds.
    const std::string name = m_catalogue->TableName(table);
    const std::string column = OrderIndexColumn(table);
    if (column.empty()) return;
    std::vector<std::string> foldedSearched;
    for (const auto& field : m_generator->DefaultSearchFields(table))
        if (m_generator->IsFolded(field)) foldedSearched.push_back(m_generator->FoldColumn(field));
    std::string key = column;
    // Search columns are added only when the order column is itself a searched fold column. For
    // example, with searched fold columns A and B and A as the order column, the key is "A,
    // SearchFolded" when joined and "A, B" otherwise.
    if (std::find(foldedSearched.begin(), foldedSearched.end(), column) != foldedSearched.end()) {
        if (!JoinedSearchFields(table).empty()) {
            key += std::string(", ") + kSearchColumn;
        } else {
            for (const auto& other : foldedSearched)
                if (other != column) key += ", " + other;
        }
    }
    // Dropped first so that an existing plain index of the same name is replaced, as happens when
    // AddMissingColumns adds the joined column to an older file.
    m_db->Execute(TSqlText("DROP INDEX IF EXISTS ix_" + name + "_" + column));
    m_db->Execute(TSqlText("CREATE INDEX ix_" + name + "_" + column + " ON " + name + " (" + key + ")"));
}

TStringArray TDatabaseConnection::FileColumns(const std::string& name)
{
    TStringArray columns;
    // table_xinfo also lists generated columns, which table_info leaves out, so the joined search
    // column is found.
    TSqlText sql("SELECT name FROM pragma_table_xinfo(");
    sql.Bind(name);
    sql += ")";
    TSqliteStatement statement(m_db, sql);
    while (statement.Step()) columns.push_back(statement.ColumnText(0));
    return columns;
}

// Brings a present-form table up to the definition by adding the columns it lacks; nothing is
// removed or retyped. Added columns, including fold columns, start as NULL in existing rows.
void TDatabaseConnection::AddMissingColumns(const std::string& table)
{
    const std::string name = m_catalogue->TableName(table);
    const TStringArray had = FileColumns(name);
    for (std::int32_t i = 0; i < m_catalogue->TableFieldCount(table); ++i) {
        const std::string field = m_catalogue->TableField(table, i);
        const std::string column = m_catalogue->FieldColumn(field);
        if (foundation::IndexOfText(had, column) >= 0) continue;
        const TDBFieldType type = m_catalogue->FieldType(field);
        const bool text = type == TDBFieldType::dtText || type == TDBFieldType::dtGuid;
        m_db->Execute(TSqlText("ALTER TABLE " + name + " ADD COLUMN " + column + (text ? " TEXT" : " INTEGER")));
        if (m_generator->IsFolded(field))
            m_db->Execute(TSqlText("ALTER TABLE " + name + " ADD COLUMN " + m_generator->FoldColumn(field) + " TEXT"));
    }
    const TStringArray joined = JoinedSearchFields(table);
    // The joined column is added only when it is absent, and after the fold columns it reads
    // exist. The order index is then rebuilt to include it.
    if (!joined.empty() && foundation::IndexOfText(had, kSearchColumn) < 0) {
        m_db->Execute(TSqlText("ALTER TABLE " + name + " ADD COLUMN " + kSearchColumn + " TEXT GENERATED ALWAYS AS (" +
                               m_generator->SearchColumnExpression(joined) + ") VIRTUAL"));
        CreateOrderIndex(table);
    }
}

void TDatabaseConnection::RefoldChanged()
{
    // Another program may have written text without its folded copy: those rows are folded
    // again (a read first, so that an unchanged file is never written to).
    for (std::int32_t t = 0; t < m_catalogue->TableCount(); ++t) {
        const std::string table = m_catalogue->TableID(t);
        const TStringArray folded = FoldedFields(table);
        if (folded.empty()) continue;
        // For each table, builds "fold IS NOT kFoldFunction(column)" for every folded field,
        // joined with OR. IS NOT also catches a fold that is NULL while the fresh value is not.
        std::string differs, assign;
        for (const auto& field : folded) {
            const std::string column = m_catalogue->FieldColumn(field);
            const std::string fold = m_generator->FoldColumn(field);
            const std::string fresh = std::string(kFoldFunction) + "(" + column + ")";
            differs += (differs.empty() ? "" : " OR ") + fold + " IS NOT " + fresh;
            assign += (assign.empty() ? "" : ", ") + fold + " = " + fresh;
        }
        const std::string name = m_catalogue->TableName(table);
        bool stale = false;
        {
            // EXISTS stops at the first stale row, so a sound file costs one read and no write.
            TSqliteStatement any(m_db, TSqlText("SELECT EXISTS (SELECT 1 FROM " + name + " WHERE " + differs + ")"));
            stale = any.Step() && std::get<std::int64_t>(any.Column(0)) != 0;
        }
        if (!stale) continue;
        // Only stale rows are rewritten, selected by the same condition.
        m_db->Execute(TSqlText("UPDATE " + name + " SET " + assign + " WHERE " + differs));
    }
}

// Runs the default list query for one row. Any failure becomes an open error, and a database error
// keeps its TDatabaseFault.
void TDatabaseConnection::TestOpen()
{
    try {
        TSqliteStatement statement(m_db, m_generator->SelectStatement({}, {}, true, {}));
        statement.Step();
    } catch (const EDatabaseError& error) {
        throw EDatabaseError(std::string(kOpenFailed) + ": " + error.what(), error.Fault());
    } catch (const std::exception& error) {
        throw EDatabaseError(std::string(kOpenFailed) + ": " + error.what());
    }
}

// Each column gets its field id, its translated caption and a shown flag taken from a positive
// width.
void TDatabaseConnection::LabelColumns(TDataset& dataset, const TStringArray& fields)
{
    std::vector<TDatasetColumn> columns;
    for (const auto& field : fields)
        columns.push_back({field, m_catalogue->FieldCaption(field), m_catalogue->FieldWidth(field) > 0});
    dataset.SetColumns(std::move(columns));
}

void TDatabaseConnection::OpenSelect(TDataset& dataset, const TSqlText& condition, const TStringArray& searchFields,
                                     const std::string& searchText, bool ascending, const std::string& orderField,
                                     const std::string& table)
{
    dataset.Close();
    TSqlText sql;
    // Without search text this is a plain select. With text, the generator builds a search select
    // that reads either through the full-text index or in list order.
    if (searchText.empty()) {
        sql = m_generator->SelectStatement(condition, table, ascending, orderField);
    } else {
        // A text that many songs hold is found at once by reading in the grid's order; a rarer
        // one through the full-text index (its few rows are then sorted).
        const TStringArray fields = searchFields.empty() ? m_generator->DefaultSearchFields(table) : searchFields;
        const auto match = m_generator->SearchIndexMatch(searchText, false, fields);
        // No match expression means the index is not used. Otherwise the index is used only when
        // fewer than kManySearchHits rows hold the text.
        const bool useIndex = match && SearchHits(*match) < kManySearchHits;
        sql = m_generator->SearchSelect(condition, table, ascending, orderField, false, fields, searchText, useIndex);
    }
    dataset.Open(m_db, sql);
    LabelColumns(dataset, m_generator->ResultFields(table));
}

void TDatabaseConnection::OpenTable(TDataset& dataset, const std::string& table, const TSqlText& condition,
                                    const std::string& searchText, bool prefixMatch, const TStringArray& searchFields)
{
    try {
        dataset.Close();
        const TStringArray fields = searchFields.empty() ? m_generator->DefaultSearchFields(table) : searchFields;
        dataset.Open(m_db, m_generator->SelectTable(
                               m_generator->SearchCondition(condition, searchText, prefixMatch, fields), table));
        // Columns are labelled with the table's own fields; an empty table id means the default
        // table.
        const std::string t = table.empty() ? m_catalogue->DefaultTable() : table;
        TStringArray own;
        for (std::int32_t i = 0; i < m_catalogue->TableFieldCount(t); ++i) own.push_back(m_catalogue->TableField(t, i));
        LabelColumns(dataset, own);
    } catch (const std::exception&) {
        dataset.Close(); // the caller sees a closed dataset
    }
}

std::int64_t TDatabaseConnection::SearchHits(const std::string& match)
{
    const std::string index = m_generator->SearchIndex();
    // The inner LIMIT stops counting at kManySearchHits, so a common text costs at most that many
    // index reads and the result never exceeds the cap.
    TSqlText sql("SELECT COUNT(*) FROM (SELECT 1 FROM " + index + " WHERE " + index + " MATCH ");
    sql.Bind(match);
    sql += " LIMIT " + std::to_string(kManySearchHits) + ")";
    TSqliteStatement statement(m_db, sql);
    return statement.Step() ? std::get<std::int64_t>(statement.Column(0)) : 0;
}

std::int64_t TDatabaseConnection::CountRecords(const TSqlText& condition)
{
    // Counts over the default table. Returns 0 when there is no row or the count is not an
    // integer.
    TSqliteStatement statement(m_db, m_generator->CountStatement(condition, {}));
    if (!statement.Step()) return 0;
    const TVariant value = statement.Column(0);
    const auto* count = std::get_if<std::int64_t>(&value);
    return count ? *count : 0;
}

bool TDatabaseConnection::GetDistinctValues(const std::string& field, const TSqlText& condition, TStringArray& list,
                                            const std::string& table)
{
    const TSqlText sql = m_generator->DistinctValues(field, condition, list, table);
    // An empty statement means there is nothing to query: true is returned and list is left as
    // DistinctValues left it. Otherwise rows are appended and false is returned.
    if (sql.Empty()) return true;
    TSqliteStatement statement(m_db, sql);
    while (statement.Step()) list.push_back(statement.ColumnText(0));
    return false;
}

bool TDatabaseConnection::OpenDistinctValues(const std::string& field, const TSqlText& condition, TDataset& dataset,
                                             TStringArray& list, const std::string& table)
{
    dataset.Close();
    const TSqlText sql = m_generator->DistinctValues(field, condition, list, table);
    if (sql.Empty()) return true;
    dataset.Open(m_db, sql);
    LabelColumns(dataset, {field});
    return false;
}

std::string TDatabaseConnection::TranslateValue(const std::string& field, const TVariant& value)
{
    const std::uint8_t index = m_catalogue->FieldTranslator(field);
    auto translators = m_def->GetTranslators();
    // Returns empty text when the field has no translator or the definition supplies no translator
    // set. A missing translator at that index also gives empty text.
    if (index == kNoIndex || !translators) return {};
    auto translator = translators->Translator(index);
    return translator ? translator->Translate(value) : std::string();
}

TSqlText TDatabaseConnection::EqualityCondition(const TStringArray& fields, const TVarArray& values, bool exact) const
{
    // Non-exact matching uses the generator's usual field comparisons. The exact form below is
    // used by FindKey and LocateRecord, and a missing value is compared as empty.
    if (!exact) return m_generator->FieldValueCondition(owAnd, fields, values);
    // Locating matches letter for letter.
    TSqlText sql;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) sql += " AND ";
        sql += "(" + m_generator->ExactComparison(fields[i], i < values.size() ? values[i] : TVariant{}) + ")";
    }
    return sql;
}

TVariant TDatabaseConnection::FindKey(const TStringArray& fields, const TVarArray& values, const std::string& table)
{
    try {
        // Reads only the key column of the first exact match; a database error counts as not
        // found.
        TSqliteStatement statement(m_db, m_generator->SelectField(EqualityCondition(fields, values, true), table,
                                                                  m_catalogue->KeyField(table)) +
                                             " LIMIT 1");
        return statement.Step() ? statement.Column(0) : TVariant{};
    } catch (const EDatabaseError&) {
        return {};
    }
}

bool TDatabaseConnection::LocateRecord(const TStringArray& fields, const TVarArray& values, const std::string& table,
                                       IRecordInfo* record)
{
    try {
        TDataset dataset;
        dataset.Open(m_db, m_generator->SelectStatement(EqualityCondition(fields, values, true), table, true, {}) +
                               " LIMIT 1");
        LabelColumns(dataset, m_generator->ResultFields(table));
        if (dataset.Eof()) return false;
        if (record) dataset.CopyToRecord(*record, m_name);
        return true;
    } catch (const EDatabaseError&) {
        return false;
    }
}

bool TDatabaseConnection::Locate(const TStringArray& fields, const TVarArray& values, const std::string& table)
{
    // True when any key value came back.
    return !std::holds_alternative<std::monostate>(FindKey(fields, values, table));
}

TVariant TDatabaseConnection::SelectKey(const std::string& table, const TStringArray& fields, const TVarArray& values)
{
    // Unlike FindKey, database errors here are not caught and reach the caller.
    TSqliteStatement statement(m_db, m_generator->SelectField(EqualityCondition(fields, values, false), table,
                                                              m_catalogue->KeyField(table)) +
                                         " LIMIT 1");
    return statement.Step() ? statement.Column(0) : TVariant{};
}

bool TDatabaseConnection::SelectRecord(const std::string& table, const TStringArray& fields, const TVarArray& values,
                                       IRecordInfo* record)
{
    TDataset dataset;
    dataset.Open(m_db,
                 m_generator->SelectStatement(EqualityCondition(fields, values, false), table, true, {}) + " LIMIT 1");
    LabelColumns(dataset, m_generator->ResultFields(table));
    if (dataset.Eof()) return false;
    if (record) dataset.CopyToRecord(*record, m_name);
    return true;
}

// Validates one value against its field's type before anything is written; errors name the field
// by its translated caption.
void TDatabaseConnection::CheckValue(const std::string& field, const TVariant& value)
{
    if (m_catalogue->IndexOfField(field) < 0) throw EDatabaseError("Field \"" + field + "\" doesn't exist");
    const std::string caption = m_catalogue->FieldCaption(field);
    switch (m_catalogue->FieldType(field)) {
    case TDBFieldType::dtText:
    case TDBFieldType::dtGuid: {
        const std::string text = VariantText(value);
        // The limit is on bytes of the text form, not on characters, so 4096 bytes of multibyte
        // text hold fewer letters.
        if (text.size() > kMaxTextBytes)
            throw EDatabaseError(caption + ": the text is too long (at most " + std::to_string(kMaxTextBytes) +
                                 " bytes)");
        // An empty Guid text passes. Any other must be exactly 36 characters, the braceless form
        // NewGuidText produces, and must parse as a GUID.
        if (m_catalogue->FieldType(field) == TDBFieldType::dtGuid && !text.empty() &&
            (text.size() != 36 || !com::StringToGuid(text)))
            throw EDatabaseError(caption + ": \"" + text + "\" is not a valid key");
        return;
    }
    case TDBFieldType::dtInteger:
    case TDBFieldType::dtAutoInteger:
    case TDBFieldType::dtBoolean: {
        // Empty integers and booleans are accepted as they are.
        if (IsEmptyValue(value)) return;
        double number = 0;
        // Whole means integral and below 9e15 in size, inside the range where a double holds every
        // integer exactly; for example, 3.5 and 1e16 are both rejected.
        const bool whole = VariantNumber(value, number) && number == std::floor(number) && std::fabs(number) < 9e15;
        // Fields with translator 1 get the messages about seconds and lengths and must not be
        // negative.
        const bool duration = m_catalogue->FieldTranslator(field) == 1;
        if (!whole)
            throw EDatabaseError(caption + ": \"" + VariantText(value) + "\" is not " +
                                 (duration ? "a whole number of seconds" : "a whole number"));
        if (duration && number < 0) throw EDatabaseError(caption + ": a length cannot be negative");
        // Booleans take only 0 and 1; for example, 2 passes the whole-number test but fails here.
        if (m_catalogue->FieldType(field) == TDBFieldType::dtBoolean && number != 0 && number != 1)
            throw EDatabaseError(caption + ": \"" + VariantText(value) + "\" is neither yes (1) nor no (0)");
        return;
    }
    }
    throw EDatabaseError("Unknown type for field \"" + field + "\"");
}

TVariant TDatabaseConnection::NewGuidText() const
{
    std::string text = com::GuidToString(com::NewGuid());
    // Strips the braces GuidToString puts around the text, giving the 36-character form that
    // CheckValue accepts.
    if (text.size() >= 2 && text.front() == '{') text = text.substr(1, text.size() - 2);
    return text;
}

TVariant TDatabaseConnection::StoreValues(const TStringArray& fields, const TVarArray& values, const std::string& table,
                                          bool insertOnly, bool returnKey)
{
    // Every value is checked before the transaction starts, so an invalid one writes nothing.
    for (std::size_t i = 0; i < fields.size(); ++i) CheckValue(fields[i], i < values.size() ? values[i] : TVariant{});
    TVarArray given(values);
    // Padded with empty values so every field has one; values beyond the field count are dropped.
    given.resize(fields.size());
    TStringArray visited;
    // One update covers the row and the lookup rows stored for it. EndUpdate runs on both paths,
    // so m_depth stays balanced.
    BeginUpdate();
    TVariant key;
    try {
        key = StoreTable(table.empty() ? m_catalogue->DefaultTable() : table, fields, given, insertOnly, returnKey,
                         false, {}, false, visited);
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
    return key;
}

// Stores the given values that belong to the table, first storing the rows of joined lookups whose
// keys this table holds. visited carries the tables already on the path, so a lookup back to one
// of them is skipped and the recursion ends. A lookup row that is found or inserted is returned as
// its key.
TVariant TDatabaseConnection::StoreTable(const std::string& table, const TStringArray& fields, TVarArray& values,
                                         bool insertOnly, bool returnKey, bool asLookup,
                                         const std::string& displayField, bool force, TStringArray& visited)
{
    visited.push_back(table);
    auto indexOfGiven = [&fields](const std::string& field) { return foundation::IndexOfText(fields, field); };

    TStringArray kept;
    TVarArray keptValues;
    for (std::int32_t i = 0; i < m_catalogue->FieldCount(); ++i) {
        const std::string field = m_catalogue->FieldID(i);
        // Walks the catalogue's fields rather than the given list, so kept follows definition
        // order.
        if (!foundation::SameText(m_catalogue->FieldTable(field), table)) continue;
        const auto at = indexOfGiven(field);
        if (at < 0) continue;
        kept.push_back(field);
        keptValues.push_back(values[static_cast<std::size_t>(at)]);
    }
    // Nothing is stored here unless the caller forces it, as it does for a lookup whose key it
    // needs.
    if (kept.empty() && !force) return {};

    for (std::int32_t i = 0; i < m_catalogue->LookupCount(); ++i) {
        if (!m_catalogue->LookupJoin(i)) continue;
        const std::string field = m_catalogue->LookupField(i);
        if (!foundation::SameText(m_catalogue->FieldTable(field), table)) continue;
        const std::string targetTable = m_catalogue->FieldTable(m_catalogue->LookupTargetByIndex(i));
        if (foundation::IndexOfText(visited, targetTable) >= 0) continue;
        const std::string display = m_catalogue->LookupDisplay(field);
        const auto at = foundation::IndexOfText(kept, field);
        // When the lookup field was given, its target row is stored and that row's key replaces
        // the given value. The call is forced when the given value is empty; when no key comes
        // back, the given value stays.
        if (at >= 0) {
            const TVariant found = StoreTable(targetTable, fields, values, insertOnly, returnKey, true, display,
                                              IsEmptyValue(keptValues[static_cast<std::size_t>(at)]), visited);
            if (!std::holds_alternative<std::monostate>(found)) keptValues[static_cast<std::size_t>(at)] = found;
        } else {
            kept.push_back(field);
            keptValues.push_back(
                StoreTable(targetTable, fields, values, insertOnly, returnKey, true, display, true, visited));
        }
    }
    // A forced lookup with nothing given stores one row with an empty display text, so every row
    // lacking that value shares it.
    if (asLookup && kept.empty()) {
        kept.push_back(displayField);
        keptValues.push_back(std::string());
    }

    const std::string keyField = m_catalogue->KeyField(table);
    const auto keyAt = keyField.empty() ? -1 : foundation::IndexOfText(kept, keyField);
    const bool keyGiven = keyAt >= 0 && !IsEmptyValue(keptValues[static_cast<std::size_t>(keyAt)]);
    TVariant existing;
    // A given key locates the row alone. Otherwise all kept values must match, except for a plain
    // insert, which does not look. Lookup rows always look, so an existing one is reused instead
    // of duplicated.
    if (keyGiven)
        existing = SelectKey(table, {keyField}, {keptValues[static_cast<std::size_t>(keyAt)]});
    else if (!insertOnly || asLookup)
        existing = SelectKey(table, kept, keptValues);

    if (std::holds_alternative<std::monostate>(existing)) {
        // Guid keys are generated here when none was given; auto-increment integers are left to
        // SQLite.
        if (!keyField.empty() && m_catalogue->FieldType(keyField) == TDBFieldType::dtGuid && !keyGiven) {
            if (keyAt >= 0) {
                keptValues[static_cast<std::size_t>(keyAt)] = NewGuidText();
            } else {
                kept.push_back(keyField);
                keptValues.push_back(NewGuidText());
            }
        }
        m_db->Execute(m_generator->InsertStatement(table, kept, keptValues));
        // The new key is read back by matching the values just inserted.
        if (returnKey || asLookup) return SelectKey(table, kept, keptValues);
        return {};
    }

    // The key is left out of the SET list; the row is found by comparing the key exactly.
    TStringArray assigned;
    TVarArray assignedValues;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (foundation::SameText(kept[i], keyField)) continue;
        assigned.push_back(kept[i]);
        assignedValues.push_back(keptValues[i]);
    }
    if (!assigned.empty())
        m_db->Execute(m_generator->UpdateStatement(m_generator->Comparison(keyField, existing, true), table, assigned,
                                                   assignedValues));
    return existing;
}

void TDatabaseConnection::DeleteRecord(const TVariant& key, const std::string& table)
{
    // NotifyChanged does nothing while an update is open; the end of the outermost update notifies
    // instead.
    m_db->Execute(m_generator->DeleteWhere(m_generator->Comparison(m_catalogue->KeyField(table), key, true), table));
    NotifyChanged();
}

void TDatabaseConnection::DeleteAll(const std::string& table)
{
    m_db->Execute(m_generator->DeleteAll(table));
    NotifyChanged();
}

// Visits every row of the table in list order, copying each one into the same record object. The
// visitor stops early by clearing continueVisiting, and a fresh record is made when none is passed
// in.
void TDatabaseConnection::EnumerateRecords(const std::string& table, IRecordVisitor* visitor, bool reportCount,
                                           std::intptr_t tag, IRecordInfo* record)
{
    if (!visitor) return;
    TDataset dataset;
    dataset.Open(m_db, m_generator->SelectStatement({}, table, true, {}));
    LabelColumns(dataset, m_generator->ResultFields(table));
    // The count is a separate query, reported before the first visit.
    if (reportCount) {
        TSqliteStatement count(m_db, m_generator->CountStatement({}, table));
        visitor->SetCount(count.Step() ? std::get<std::int64_t>(count.Column(0)) : 0);
    }
    com::TComPtr<IRecordInfo> own;
    if (!record) {
        own = foundation::NewObject<TRecordInfo>();
        record = own.Get();
    }
    bool continueVisiting = true;
    for (; !dataset.Eof() && continueVisiting; dataset.Next()) {
        dataset.CopyToRecord(*record, m_name);
        visitor->Visit(record, tag, continueVisiting);
    }
}

// Keeps only the entries that name catalogue fields and stores them, looking for an existing row
// by values. The row key is written back when asked for.
void TDatabaseConnection::StoreRecord(IRecordInfo* record, const std::string& table, bool returnKey)
{
    if (!record) return;
    TStringArray fields;
    TVarArray values;
    for (std::int32_t i = 0; i < record->Count(); ++i) {
        const std::string field = record->Name(i);
        if (m_catalogue->IndexOfField(field) < 0) continue; // "Connection" and other carried entries
        fields.push_back(field);
        values.push_back(record->GetValue(field));
    }
    const TVariant key = StoreValues(fields, values, table, false, returnKey);
    if (returnKey) record->SetValue(m_catalogue->KeyField(table), key);
}

// Works like StoreRecord but insert-only: the main row is not searched for by its values, though a
// given key still finds its row.
void TDatabaseConnection::InsertRecord(IRecordInfo* record, const std::string& table, bool returnKey)
{
    if (!record) return;
    TStringArray fields;
    TVarArray values;
    for (std::int32_t i = 0; i < record->Count(); ++i) {
        const std::string field = record->Name(i);
        if (m_catalogue->IndexOfField(field) < 0) continue;
        fields.push_back(field);
        values.push_back(record->GetValue(field));
    }
    const TVariant key = StoreValues(fields, values, table, true, returnKey);
    if (returnKey) record->SetValue(m_catalogue->KeyField(table), key);
}

// Nested updates share one transaction. Only the outermost call begins it, and IMMEDIATE holds the
// write lock from the start.
void TDatabaseConnection::BeginUpdate()
{
    if (m_depth == 0) m_db->Execute("BEGIN IMMEDIATE");
    ++m_depth;
}

void TDatabaseConnection::EndTransaction(bool commit)
{
    // An end without a begin is ignored, and inner ends only lower the count, so the outermost end
    // alone commits or rolls back. For example, Begin, Begin, End, End gives depths 1, 2, 1, then
    // 0 with COMMIT.
    if (m_depth <= 0) return;
    if (--m_depth > 0) return;
    try {
        // When COMMIT or ROLLBACK fails, a rollback is tried and observers are told before the
        // error is rethrown. m_depth is already 0 here, so NotifyChanged does run.
        m_db->Execute(commit ? "COMMIT" : "ROLLBACK");
    } catch (...) {
        try {
            m_db->Execute("ROLLBACK");
        } catch (...) {
        }
        NotifyChanged();
        throw;
    }
    NotifyChanged();
}

void TDatabaseConnection::EndUpdate()
{
    EndTransaction(true);
}

void TDatabaseConnection::CancelUpdate()
{
    EndTransaction(false);
}

void TDatabaseConnection::OpenTableCache(const std::string&)
{
    ++m_tableCacheCount; // locating runs on the table's indexes; nothing to hold open
}

void TDatabaseConnection::CloseTableCache(const std::string&)
{
    if (m_tableCacheCount > 0) --m_tableCacheCount;
}

void TDatabaseConnection::NotifyChanged()
{
    // Suppressed during an update; the end of the outermost update calls it once for all of its
    // writes.
    if (m_depth > 0) return;
    foundation::TIntfArray observers;
    // Observers are collected first and only then called, so the calls work from a fixed list.
    Notifier().Collect(kDatabaseChangedCode, IDatabaseObserver::IID, observers);
    for (const auto& item : observers)
        if (auto observer = foundation::QueryAs<IDatabaseObserver>(item.Get())) observer->DatabaseChanged();
}

} // namespace tornel::library
