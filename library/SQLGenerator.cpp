#include "library/SQLGenerator.h"

#include <cmath>

#include "library/DatabaseError.h"
#include "library/Operators.h"

namespace tornel::library {

namespace {

bool Contains(const TStringArray& list, const std::string& text)
{
    return foundation::IndexOfText(list, text) >= 0;
}

TSqlText Where(const TSqlText& condition)
{
    TSqlText sql;
    if (!condition.Empty()) sql += " WHERE (" + condition + ")";
    return sql;
}

} // namespace

TSQLGenerator::TSQLGenerator(IQueryStructure& structure, com::TComPtr<IClassifierSet> classifiers)
    : m_structure(structure), m_classifiers(std::move(classifiers))
{}

std::string TSQLGenerator::Table(const std::string& table) const
{
    return table.empty() ? m_structure.DefaultTable() : table;
}

std::string TSQLGenerator::FieldReference(const std::string& field) const
{
    return m_structure.FieldTableName(field) + "." + m_structure.FieldColumn(field);
}

TSQLGenerator::TReach TSQLGenerator::Reach(const std::string& table) const
{
    TReach reach;
    std::vector<std::string> pending{Table(table)};
    while (!pending.empty()) {
        const std::string current = pending.back();
        pending.pop_back();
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
    for (std::int32_t i = 0; i < m_structure.FieldCount(); ++i)
        if (Contains(tables, m_structure.FieldTableByIndex(i))) fields.push_back(m_structure.FieldID(i));
    return fields;
}

TSqlText TSQLGenerator::SelectStatement(const TSqlText& condition, const std::string& table, bool ascending,
                                        const std::string& orderField) const
{
    const TReach reach = Reach(table);
    std::vector<std::string> columns;
    for (std::int32_t i = 0; i < m_structure.FieldCount(); ++i)
        if (Contains(reach.tables, m_structure.FieldTableByIndex(i)))
            columns.push_back(FieldReference(m_structure.FieldID(i)));
    std::vector<std::string> names;
    for (const auto& t : reach.tables) names.push_back(m_structure.TableName(t));

    auto join = [](const std::vector<std::string>& items, const char* separator) {
        std::string out;
        for (const auto& item : items) {
            if (!out.empty()) out += separator;
            out += item;
        }
        return out;
    };
    TSqlText sql("SELECT " + join(columns, ", ") + " FROM " + join(names, ", "));
    if (!reach.joins.empty()) {
        sql += " WHERE (" + join(reach.joins, " AND ") + ")";
        if (!condition.Empty()) sql += " AND (" + condition + ")";
    } else {
        sql += Where(condition);
    }
    if (!orderField.empty()) sql += " ORDER BY " + FieldReference(orderField) + (ascending ? " ASC" : " DESC");
    return sql;
}

TSqlText TSQLGenerator::SelectField(const TSqlText& condition, const std::string& table, const std::string& field) const
{
    return "SELECT " + FieldReference(field) + " FROM " + m_structure.TableName(Table(table)) + Where(condition);
}

TSqlText TSQLGenerator::SelectTable(const TSqlText& condition, const std::string& table) const
{
    const std::string t = Table(table);
    std::string columns;
    for (std::int32_t i = 0; i < m_structure.TableFieldCount(t); ++i) {
        if (i > 0) columns += ", ";
        columns += m_structure.FieldColumn(m_structure.TableField(t, i));
    }
    return "SELECT " + columns + " FROM " + m_structure.TableName(t) + Where(condition);
}

TStringArray TSQLGenerator::DefaultSearchFields(const std::string& table) const
{
    // What a user reads and edits: the editable text fields (never the key or the file name).
    TStringArray fields;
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
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

TSqlText TSQLGenerator::SearchCondition(const TSqlText& condition, const std::string& searchText, bool prefixMatch,
                                        const TStringArray& searchFields) const
{
    if (searchText.empty()) return condition;
    const std::string pattern = LikePattern(searchText, prefixMatch);
    TSqlText list;
    for (const auto& field : searchFields) {
        if (!list.Empty()) list += " OR ";
        list += FieldReference(field) + " LIKE ";
        list.Bind(pattern);
        list += " ESCAPE '\\'";
    }
    if (list.Empty()) list = TSqlText("0"); // nothing to search in: nothing found
    if (condition.Empty()) return list;
    // The condition is enclosed so that an OR inside it cannot swallow the search.
    return "(" + condition + ") AND (" + list + ")";
}

TSqlText TSQLGenerator::SearchSelect(const TSqlText& condition, const std::string& table, bool ascending,
                                     const std::string& orderField, bool prefixMatch, const TStringArray& searchFields,
                                     const std::string& searchText) const
{
    const TStringArray fields = searchFields.empty() ? DefaultSearchFields(table) : searchFields;
    return SelectStatement(SearchCondition(condition, searchText, prefixMatch, fields), table, ascending, orderField);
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
        if (std::holds_alternative<std::monostate>(value)) return std::int64_t{0};
        double number = 0;
        if (VariantNumber(value, number) && number == std::floor(number) && std::fabs(number) < 9e18)
            return static_cast<std::int64_t>(number);
        if (VariantNumber(value, number)) return number;
        return VariantText(value); // not a number: compares unequal to every stored number
    }
    }
    throw EDatabaseError("Unknown type for field \"" + field + "\"");
}

TSqlText TSQLGenerator::UpdateStatement(const TSqlText& condition, const std::string& table,
                                        const TStringArray& fields, const TVarArray& values) const
{
    // SQLite takes bare column names on the left of SET.
    TSqlText sql("UPDATE " + m_structure.TableName(Table(table)) + " SET ");
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += m_structure.FieldColumn(fields[i]) + " = ";
        sql.Bind(Literal(fields[i], i < values.size() ? values[i] : TVariant{}));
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
        columns += m_structure.FieldColumn(fields[i]);
        literals.Bind(Literal(fields[i], i < values.size() ? values[i] : TVariant{}));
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
    return "SELECT COUNT(*) FROM (" + SelectStatement(condition, table, true, {}) + ") AS " +
           m_structure.TableName(Table(table));
}

TSqlText TSQLGenerator::Comparison(const std::string& field, const TVariant& value, bool equal) const
{
    TSqlText sql(FieldReference(field) + " " + OperatorWord(equal ? owEqual : owNotEqual) + " ");
    sql.Bind(Literal(field, value));
    return sql;
}

TSqlText TSQLGenerator::FieldValueCondition(std::int32_t operatorWord, const TStringArray& fields,
                                            const TVarArray& values) const
{
    TSqlText sql;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) sql += " " + OperatorWord(operatorWord) + " ";
        sql += "(" + Comparison(fields[i], i < values.size() ? values[i] : TVariant{}, true) + ")";
    }
    return sql;
}

com::TComPtr<IClassifier> TSQLGenerator::ClassifierOf(const std::string& field) const
{
    const std::uint8_t index = m_structure.FieldClassifier(field);
    if (index == kNoIndex || !m_classifiers) return nullptr;
    return m_classifiers->Classifier(index);
}

bool TSQLGenerator::IsClassified(const std::string& field) const
{
    return ClassifierOf(field) != nullptr;
}

TSqlText TSQLGenerator::ValueCondition(const std::string& field, const std::string& valueText) const
{
    if (auto classifier = ClassifierOf(field))
        return "(" + classifier->Condition(valueText, FieldReference(field)) + ")";
    return "(" + Comparison(field, valueText, true) + ")";
}

TSqlText TSQLGenerator::DistinctValues(const std::string& field, const TSqlText& condition, TStringArray& list,
                                       const std::string& table) const
{
    if (auto classifier = ClassifierOf(field)) {
        classifier->ListLabels(list);
        return {};
    }
    // SQLite needs a name for the derived table; naming it after the field's table keeps the
    // field reference valid outside it.
    const std::string reference = FieldReference(field);
    return "SELECT DISTINCT " + reference + " FROM (" + SelectStatement(condition, table, true, {}) + ") AS " +
           m_structure.FieldTableName(field) + " ORDER BY " + reference;
}

} // namespace tornel::library
