/*
 * Builds the SQLite statements of the library from the field and table description in
 * IQueryStructure and the optional classifier set. Selects span the requested table and every
 * table reachable through joined lookups. A text field that ignores case has a companion "Folded"
 * column: sorting, comparison and search read it, and updates and inserts write it alongside the
 * raw value. Searches choose between LIKE patterns, instr on folded columns, one joined search
 * column and a full-text prefilter; the last two apply only after SetSearchColumn and
 * SetSearchIndex have named them. Values reach the SQL through Bind, while names come from the
 * structure.
 */
#include "library/SQLGenerator.h"

#include <algorithm>
#include <cmath>

#include "library/DatabaseError.h"
#include "library/Operators.h"
#include "library/SqliteDatabase.h"
#include "library/UnicodeFold.h"

namespace tornel::library {

namespace {

bool Contains(const TStringArray& list, const std::string& text)
{
    return foundation::IndexOfText(list, text) >= 0;
}

TSqlText Where(const TSqlText& condition)
{
    TSqlText sql;
    // An empty condition adds nothing, so the caller gets a statement with no WHERE clause.
    if (!condition.Empty()) sql += " WHERE (" + condition + ")";
    return sql;
}

} // namespace

TSQLGenerator::TSQLGenerator(IQueryStructure& structure, com::TComPtr<IClassifierSet> classifiers)
    : m_structure(structure), m_classifiers(std::move(classifiers))
{}

std::string TSQLGenerator::Table(const std::string& table) const
{
    // An empty table name means the structure's default table, in every builder here that takes a
    // table.
    return table.empty() ? m_structure.DefaultTable() : table;
}

std::string TSQLGenerator::FieldReference(const std::string& field) const
{
    return m_structure.FieldTableName(field) + "." + m_structure.FieldColumn(field);
}

bool TSQLGenerator::IsFolded(const std::string& field) const
{
    // Folded means a text field that is not case sensitive; only such fields have the companion
    // column that FoldColumn names.
    return m_structure.FieldType(field) == TDBFieldType::dtText && !m_structure.FieldCaseSensitive(field);
}

std::string TSQLGenerator::FoldColumn(const std::string& field) const
{
    return m_structure.FieldColumn(field) + "Folded";
}

std::string TSQLGenerator::SortReference(const std::string& field) const
{
    // Non-folded fields sort and compare on the raw column, folded ones on the companion column in
    // the same table, so ORDER BY ignores letter case.
    if (!IsFolded(field)) return FieldReference(field);
    return m_structure.FieldTableName(field) + "." + FoldColumn(field);
}

void TSQLGenerator::SetSearchColumn(std::string column, TStringArray fields)
{
    m_searchColumn = std::move(column);
    m_searchColumnFields = std::move(fields);
}

std::string TSQLGenerator::SearchColumnExpression(const TStringArray& fields) const
{
    std::string expression;
    for (const auto& field : fields) {
        // The folded columns are joined with char(31) between them; ifnull turns a null field into
        // empty text, so one missing value does not make the whole concatenation null.
        if (!expression.empty()) expression += " || char(31) || ";
        expression += "ifnull(" + FoldColumn(field) + ", '')";
    }
    return expression;
}

void TSQLGenerator::SetSearchIndex(std::string indexName, TStringArray fields)
{
    m_searchIndex = std::move(indexName);
    m_searchIndexFields = std::move(fields);
}

TSQLGenerator::TReach TSQLGenerator::Reach(const std::string& table) const
{
    // A depth-first walk. A table is expanded once, and each joined lookup whose field belongs to
    // it adds an equality join to the lookup's target field and queues the target's table. E.g. a
    // default table A with a joined lookup into B gives the tables A and B and one join.
    TReach reach;
    std::vector<std::string> pending{Table(table)};
    while (!pending.empty()) {
        const std::string current = pending.back();
        pending.pop_back();
        // A table reached a second time, through another lookup or a cycle, is skipped here, which
        // ends the walk on cyclic lookups.
        if (Contains(reach.tables, current)) continue;
        reach.tables.push_back(current);
        for (std::int32_t i = 0; i < m_structure.LookupCount(); ++i) {
            if (!m_structure.LookupJoin(i)) continue;
            const std::string field = m_structure.LookupField(i);
            if (!foundation::SameText(m_structure.FieldTable(field), current)) continue;
            const std::string target = m_structure.LookupTargetByIndex(i);
            reach.joins.push_back(FieldReference(field) + " = " + FieldReference(target));
            const std::string targetTable = m_structure.FieldTable(target);
            if (!Contains(reach.tables, targetTable)) pending.push_back(targetTable);
        }
    }
    return reach;
}

TStringArray TSQLGenerator::ReachableTables(const std::string& table) const
{
    return Reach(table).tables;
}

TStringArray TSQLGenerator::ResultFields(const std::string& table) const
{
    const TStringArray tables = ReachableTables(table);
    TStringArray fields;
    // Fields keep the structure's own order, filtered to the tables the walk reached.
    for (std::int32_t i = 0; i < m_structure.FieldCount(); ++i)
        if (Contains(tables, m_structure.FieldTableByIndex(i))) fields.push_back(m_structure.FieldID(i));
    return fields;
}

TSqlText TSQLGenerator::SelectColumns(const std::string& columns, const TSqlText& condition,
                                      const std::string& table) const
{
    const TReach reach = Reach(table);
    std::string names;
    for (const auto& t : reach.tables) {
        if (!names.empty()) names += ", ";
        names += m_structure.TableName(t);
    }
    TSqlText sql("SELECT " + columns + " FROM " + names);
    if (!reach.joins.empty()) {
        std::string joins;
        for (const auto& j : reach.joins) {
            if (!joins.empty()) joins += " AND ";
            joins += j;
        }
        // The join equalities lead the WHERE, and the caller's condition follows after AND in its
        // own parentheses, so an OR inside it cannot loosen the joins.
        sql += " WHERE (" + joins + ")";
        if (!condition.Empty()) sql += " AND (" + condition + ")";
    } else {
        sql += Where(condition);
    }
    return sql;
}

TSqlText TSQLGenerator::SelectStatement(const TSqlText& condition, const std::string& table, bool ascending,
                                        const std::string& orderField) const
{
    std::string columns;
    for (const auto& field : ResultFields(table)) {
        if (!columns.empty()) columns += ", ";
        columns += FieldReference(field);
    }
    TSqlText sql = SelectColumns(columns, condition, table);
    // An empty orderField leaves the row order to the database.
    if (!orderField.empty()) sql += " ORDER BY " + SortReference(orderField) + (ascending ? " ASC" : " DESC");
    return sql;
}

TSqlText TSQLGenerator::SelectField(const TSqlText& condition, const std::string& table, const std::string& field) const
{
    // Reads only the one table, without the joins that SelectStatement adds.
    return "SELECT " + FieldReference(field) + " FROM " + m_structure.TableName(Table(table)) + Where(condition);
}

TSqlText TSQLGenerator::SelectTable(const TSqlText& condition, const std::string& table) const
{
    const std::string t = Table(table);
    std::string columns;
    for (std::int32_t i = 0; i < m_structure.TableFieldCount(t); ++i) {
        if (i > 0) columns += ", ";
        // Bare column names of the table's own fields in the structure's order, with no table
        // prefix.
        columns += m_structure.FieldColumn(m_structure.TableField(t, i));
    }
    return "SELECT " + columns + " FROM " + m_structure.TableName(t) + Where(condition);
}

TStringArray TSQLGenerator::DefaultSearchFields(const std::string& table) const
{
    // What a user reads and edits: the editable text fields (never the key or the file name).
    TStringArray fields;
    // When the structure is not a full IDatabaseStructure, editability cannot be asked, and every
    // text field of the reachable tables is searched.
    auto* full = dynamic_cast<IDatabaseStructure*>(&m_structure);
    for (const auto& field : ResultFields(table)) {
        if (m_structure.FieldType(field) != TDBFieldType::dtText) continue;
        if (full && !full->FieldEditable(field)) continue;
        fields.push_back(field);
    }
    return fields;
}

std::string TSQLGenerator::LikePattern(const std::string& searchText, bool prefixMatch)
{
    std::string pattern = prefixMatch ? "" : "%";
    for (char c : searchText) {
        // Escapes the LIKE wildcards and the backslash itself, to pair with ESCAPE '\'; e.g. "50%"
        // gives "%50\%%" for a contains search and "50\%%" for a prefix search.
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

TSqlText TSQLGenerator::LikeList(const std::string& pattern, const TStringArray& searchFields) const
{
    TSqlText list;
    for (const auto& field : searchFields) {
        if (!list.Empty()) list += " OR ";
        list += FieldReference(field) + " LIKE ";
        list.Bind(pattern);
        list += " ESCAPE '\\'";
    }
    if (list.Empty()) list = TSqlText("0"); // nothing to search in: nothing found
    return list;
}

TSqlText TSQLGenerator::ContainsList(const std::string& searchText, const TStringArray& searchFields) const
{
    // A folded column holds the text as the search compares it: a plain substring test.
    TSqlText list;
    // The search text is folded like the stored companion columns, so instr and the joined column
    // find it whatever its letter case.
    const std::string folded = FoldText(searchText);
    // All of them at once in the joined column, when the search is over its fields: a text
    // without the separator cannot match across two fields.
    if (!m_searchColumn.empty() && folded.find(kSearchSeparator) == std::string::npos &&
        searchFields.size() == m_searchColumnFields.size() &&
        std::equal(searchFields.begin(), searchFields.end(), m_searchColumnFields.begin(),
                   [](const std::string& a, const std::string& b) { return foundation::SameText(a, b); })) {
        // Taken only when the column is set, the folded text lacks the separator, and the search
        // fields equal the column's fields one by one in the same order (names compared without
        // case); the column is read from the default table.
        list += std::string(kContainsFunction) + "(" + m_structure.TableName(m_structure.DefaultTable()) + "." +
                m_searchColumn + ", ";
        list.Bind(folded);
        list += ")";
        return list;
    }
    for (const auto& field : searchFields) {
        if (!list.Empty()) list += " OR ";
        // Otherwise each field gets its own test, joined by OR: instr on the companion column for
        // folded fields, and for the others a LIKE contains pattern built from the unfolded text.
        if (IsFolded(field)) {
            list += "instr(" + SortReference(field) + ", ";
            list.Bind(folded);
            list += ") > 0";
        } else {
            list += FieldReference(field) + " LIKE ";
            list.Bind(LikePattern(searchText, false));
            list += " ESCAPE '\\'";
        }
    }
    if (list.Empty()) list = TSqlText("0");
    return list;
}

namespace {

std::size_t CodePointCount(std::string_view text)
{
    std::size_t count = 0;
    // Counts UTF-8 lead bytes and skips continuation bytes of the form 10xxxxxx, so "é" counts as
    // one although it takes two bytes.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

// A phrase of the full-text query language that stands for the text itself.
std::string QuotedPhrase(const std::string& text)
{
    std::string phrase = "\"";
    for (char c : text) {
        // Doubles each quote so the text stays a single phrase, e.g. say "hi" becomes "say ""hi"""
        // once enclosed.
        if (c == '"') phrase += '"';
        phrase += c;
    }
    return phrase + "\"";
}

} // namespace

std::optional<std::string> TSQLGenerator::SearchIndexMatch(const std::string& searchText, bool prefixMatch,
                                                           const TStringArray& searchFields) const
{
    // The index is used only for contains searches of at least three code points without a NUL
    // byte, and, in the loop below, only when every search field is indexed and lives in the
    // default table; in any other case nothing is returned and the plain test runs alone.
    if (m_searchIndex.empty() || prefixMatch || searchFields.empty() || CodePointCount(searchText) < 3 ||
        searchText.find('\0') != std::string::npos)
        return std::nullopt;
    std::string columns;
    for (const auto& field : searchFields) {
        if (foundation::IndexOfText(m_searchIndexFields, field) < 0 ||
            !foundation::SameText(m_structure.FieldTable(field), m_structure.DefaultTable()))
            return std::nullopt;
        columns += (columns.empty() ? "" : " ") + m_structure.FieldColumn(field);
    }
    // The columns are listed with spaces between them inside braces, then the quoted phrase, e.g.
    // two indexed columns Title and Artist give {Title Artist} : "love".
    return "{" + columns + "} : " + QuotedPhrase(searchText);
}

TSqlText TSQLGenerator::SearchCondition(const TSqlText& condition, const std::string& searchText, bool prefixMatch,
                                        const TStringArray& searchFields, bool useIndex) const
{
    // An empty search text returns the condition unchanged, even when that condition is empty.
    if (searchText.empty()) return condition;
    TSqlText list = prefixMatch ? LikeList(LikePattern(searchText, true), searchFields)
                                : ContainsList(searchText, searchFields);
    // The trigram index finds the rows that may hold the text; the test over them keeps the
    // meaning of the search exactly.
    const auto match = useIndex ? SearchIndexMatch(searchText, prefixMatch, searchFields) : std::nullopt;
    if (match) {
        // The match expression is bound as one value, and the result reads rowid IN (subselect)
        // AND (tests).
        TSqlText indexed(m_structure.TableName(m_structure.DefaultTable()) + ".rowid IN (SELECT rowid FROM " +
                         m_searchIndex + " WHERE " + m_searchIndex + " MATCH ");
        indexed.Bind(*match);
        list = indexed + ") AND (" + list + ")";
    }
    if (condition.Empty()) return list;
    // The condition is enclosed so that an OR inside it cannot swallow the search.
    return "(" + condition + ") AND (" + list + ")";
}

TSqlText TSQLGenerator::SearchSelect(const TSqlText& condition, const std::string& table, bool ascending,
                                     const std::string& orderField, bool prefixMatch, const TStringArray& searchFields,
                                     const std::string& searchText, bool useIndex) const
{
    // Empty search fields fall back to DefaultSearchFields of the same table.
    const TStringArray fields = searchFields.empty() ? DefaultSearchFields(table) : searchFields;
    return SelectStatement(SearchCondition(condition, searchText, prefixMatch, fields, useIndex), table, ascending,
                           orderField);
}

TVariant TSQLGenerator::Literal(const std::string& field, const TVariant& value) const
{
    switch (m_structure.FieldType(field)) {
    case TDBFieldType::dtText:
    case TDBFieldType::dtGuid:
        return VariantText(value);
    case TDBFieldType::dtInteger:
    case TDBFieldType::dtAutoInteger:
    case TDBFieldType::dtBoolean: {
        // A missing value becomes 0 for the numeric field types.
        if (std::holds_alternative<std::monostate>(value)) return std::int64_t{0};
        double number = 0;
        // Whole numbers under 9e18 (below 2^63, so the cast fits) become 64-bit integers, so 3.0
        // is bound as 3, while 2.5 stays a double.
        if (VariantNumber(value, number) && number == std::floor(number) && std::fabs(number) < 9e18)
            return static_cast<std::int64_t>(number);
        if (VariantNumber(value, number)) return number;
        return VariantText(value); // not a number: compares unequal to every stored number
    }
    }
    // Any other field type raises EDatabaseError that names the field.
    throw EDatabaseError("Unknown type for field \"" + field + "\"");
}

TSqlText TSQLGenerator::UpdateStatement(const TSqlText& condition, const std::string& table,
                                        const TStringArray& fields, const TVarArray& values) const
{
    // SQLite takes bare column names on the left of SET.
    TSqlText sql("UPDATE " + m_structure.TableName(Table(table)) + " SET ");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) sql += ", ";
        // When values is shorter than fields, the remaining fields get an empty value, which
        // Literal converts by the field's type (0 for the numeric types).
        const TVariant literal = Literal(fields[i], i < values.size() ? values[i] : TVariant{});
        sql += m_structure.FieldColumn(fields[i]) + " = ";
        sql.Bind(literal);
        // A folded field also gets its companion column set to the folded text of the same
        // literal, so the two columns stay in step after an update.
        if (IsFolded(fields[i])) {
            sql += ", " + FoldColumn(fields[i]) + " = ";
            sql.Bind(FoldText(VariantText(literal)));
        }
    }
    sql += " WHERE " + condition;
    return sql;
}

TSqlText TSQLGenerator::InsertStatement(const std::string& table, const TStringArray& fields,
                                        const TVarArray& values) const
{
    std::string columns;
    TSqlText literals;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            columns += ", ";
            literals += ", ";
        }
        const TVariant literal = Literal(fields[i], i < values.size() ? values[i] : TVariant{});
        columns += m_structure.FieldColumn(fields[i]);
        literals.Bind(literal);
        // As in UpdateStatement, the companion column and its folded value come right after the
        // raw ones, keeping the column and value lists aligned.
        if (IsFolded(fields[i])) {
            columns += ", " + FoldColumn(fields[i]);
            literals += ", ";
            literals.Bind(FoldText(VariantText(literal)));
        }
    }
    return "INSERT INTO " + m_structure.TableName(Table(table)) + " (" + columns + ") VALUES (" + literals + ")";
}

TSqlText TSQLGenerator::DeleteWhere(const TSqlText& condition, const std::string& table) const
{
    return "DELETE FROM " + m_structure.TableName(Table(table)) + " WHERE " + condition;
}

TSqlText TSQLGenerator::DeleteAll(const std::string& table) const
{
    return TSqlText("DELETE FROM " + m_structure.TableName(Table(table)));
}

TSqlText TSQLGenerator::CountStatement(const TSqlText& condition, const std::string& table) const
{
    // The full select, joins included, is counted as a subquery aliased with the table's name; it
    // has no ORDER BY because the order field is empty.
    return "SELECT COUNT(*) FROM (" + SelectStatement(condition, table, true, {}) + ") AS " +
           m_structure.TableName(Table(table));
}

TSqlText TSQLGenerator::Comparison(const std::string& field, const TVariant& value, bool equal) const
{
    if (!IsFolded(field)) {
        TSqlText sql(FieldReference(field) + " " + OperatorWord(equal ? owEqual : owNotEqual) + " ");
        sql.Bind(Literal(field, value));
        return sql;
    }
    TSqlText sql(SortReference(field) + " " + OperatorWord(equal ? owEqual : owNotEqual) + " ");
    // Folded fields compare the companion column with the folded literal text, so "ABBA" matches
    // "abba".
    sql.Bind(FoldText(VariantText(Literal(field, value))));
    return sql;
}

TSqlText TSQLGenerator::ExactComparison(const std::string& field, const TVariant& value) const
{
    // Unlike Comparison, this always uses the raw column, so letter case matters for folded fields
    // too.
    TSqlText sql(FieldReference(field) + " = ");
    sql.Bind(Literal(field, value));
    return sql;
}

TSqlText TSQLGenerator::FieldValueCondition(std::int32_t operatorWord, const TStringArray& fields,
                                            const TVarArray& values) const
{
    TSqlText sql;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Each equality is put in parentheses, and they are joined by the word for operatorWord;
        // fields beyond the values compare against an empty value.
        if (i > 0) sql += " " + OperatorWord(operatorWord) + " ";
        sql += "(" + Comparison(fields[i], i < values.size() ? values[i] : TVariant{}, true) + ")";
    }
    return sql;
}

com::TComPtr<IClassifier> TSQLGenerator::ClassifierOf(const std::string& field) const
{
    const std::uint8_t index = m_structure.FieldClassifier(field);
    // There is no classifier when the field's index is kNoIndex or no classifier set was given.
    if (index == kNoIndex || !m_classifiers) return nullptr;
    return m_classifiers->Classifier(index);
}

bool TSQLGenerator::IsClassified(const std::string& field) const
{
    return ClassifierOf(field) != nullptr;
}

TSqlText TSQLGenerator::ValueCondition(const std::string& field, const std::string& valueText) const
{
    // For a classified field, valueText is a class label and becomes the classifier's condition;
    // otherwise it is tested for equality after Literal converts it by the field's type.
    if (auto classifier = ClassifierOf(field))
        return "(" + classifier->Condition(valueText, FieldReference(field)) + ")";
    return "(" + Comparison(field, valueText, true) + ")";
}

TSqlText TSQLGenerator::DistinctValues(const std::string& field, const TSqlText& condition, TStringArray& list,
                                       const std::string& table) const
{
    if (auto classifier = ClassifierOf(field)) {
        // For a classified field the labels go straight into list and the SQL returned is empty,
        // so the caller must check for empty SQL before running it.
        classifier->ListLabels(list);
        return {};
    }
    const std::string reference = FieldReference(field);
    if (!IsFolded(field)) return SelectColumns("DISTINCT " + reference, condition, table) + " ORDER BY " + reference;
    // Values that differ only in letter case are one value, shown in one of its spellings.
    const std::string folded = SortReference(field);
    // MIN of the raw column within each folded group keeps one spelling per value, e.g. "Rock" and
    // "rock" come back as a single row.
    return SelectColumns("MIN(" + reference + ")", condition, table) + " GROUP BY " + folded + " ORDER BY " + folded;
}

} // namespace tornel::library
