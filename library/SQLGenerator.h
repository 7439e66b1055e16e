#pragma once
// Turns requests phrased in field and table identifiers into SQLite statements. It is the only
// place where statements are spelled; values never enter the text: each is bound to a '?'
// placeholder (TSqlText carries them), so quotes, '%', '_', '\', '--' and ';' in values are inert.
// An empty table argument means the default table; conditions may be empty.

#include <optional>
#include <vector>

#include "library/DatabaseStructure.h"

namespace tornel::library {

class TSQLGenerator
{
public:
    TSQLGenerator(IQueryStructure& structure, com::TComPtr<IClassifierSet> classifiers);

    TSqlText SelectStatement(const TSqlText& condition, const std::string& table, bool ascending,
                             const std::string& orderField) const;
    TSqlText SelectField(const TSqlText& condition, const std::string& table, const std::string& field) const;
    TSqlText SelectTable(const TSqlText& condition, const std::string& table) const;
    // searchFields empty: the fields a user reads (editable text fields of the select).
    // useIndex: the full-text index may answer (when it can; see SearchIndexMatch).
    TSqlText SearchSelect(const TSqlText& condition, const std::string& table, bool ascending,
                          const std::string& orderField, bool prefixMatch, const TStringArray& searchFields,
                          const std::string& searchText, bool useIndex = true) const;
    TSqlText SearchCondition(const TSqlText& condition, const std::string& searchText, bool prefixMatch,
                             const TStringArray& searchFields, bool useIndex = true) const;
    // The full-text query that finds the rows which may hold the search text in those fields;
    // none when the index cannot answer (no index, a prefix match, fewer than three characters,
    // a field it does not hold).
    std::optional<std::string> SearchIndexMatch(const std::string& searchText, bool prefixMatch,
                                                const TStringArray& searchFields) const;
    TSqlText UpdateStatement(const TSqlText& condition, const std::string& table, const TStringArray& fields,
                             const TVarArray& values) const;
    TSqlText InsertStatement(const std::string& table, const TStringArray& fields, const TVarArray& values) const;
    TSqlText DeleteWhere(const TSqlText& condition, const std::string& table) const;
    TSqlText DeleteAll(const std::string& table) const;
    TSqlText CountStatement(const TSqlText& condition, const std::string& table) const;
    TStringArray ReachableTables(const std::string& table) const;
    TStringArray ResultFields(const std::string& table) const;
    // Text fields that compare without regard to case compare their folded shadow columns.
    TSqlText Comparison(const std::string& field, const TVariant& value, bool equal) const;
    // Letter for letter, on the stored column.
    TSqlText ExactComparison(const std::string& field, const TVariant& value) const;
    TSqlText FieldValueCondition(std::int32_t operatorWord, const TStringArray& fields, const TVarArray& values) const;
    TSqlText ValueCondition(const std::string& field, const std::string& valueText) const;
    // A classified field answers an empty statement and appends its class labels to list.
    TSqlText DistinctValues(const std::string& field, const TSqlText& condition, TStringArray& list,
                            const std::string& table) const;
    bool IsClassified(const std::string& field) const;

    // Table name, ".", column name.
    std::string FieldReference(const std::string& field) const;
    // What a field is sorted and grouped by: its folded shadow column when it has one.
    std::string SortReference(const std::string& field) const;
    // A text field that compares without regard to case keeps a folded copy of its text in a
    // shadow column beside it (so the file needs no collation of ours to be read).
    bool IsFolded(const std::string& field) const;
    std::string FoldColumn(const std::string& field) const;
    // Searches of three characters or more over fields of this full-text index (a trigram index
    // with content taken from the table by row number) ask the index first; an empty name turns
    // the index off.
    void SetSearchIndex(std::string indexName, TStringArray fields);
    const std::string& SearchIndex() const { return m_searchIndex; }
    // The table's searched text in one column: the folded copies of these fields joined by
    // kSearchSeparator (a column the table computes itself). A search over exactly these
    // fields tests it once per row instead of each field; an empty name turns it off.
    static constexpr char kSearchSeparator = '\x1F';
    void SetSearchColumn(std::string column, TStringArray fields);
    const std::string& SearchColumn() const { return m_searchColumn; }
    // The expression that column holds: the fields' folded columns joined by the separator.
    std::string SearchColumnExpression(const TStringArray& fields) const;
    // The value as it is bound for the field's type; raises "Unknown type for field".
    TVariant Literal(const std::string& field, const TVariant& value) const;
    // The fields searched when none are given.
    TStringArray DefaultSearchFields(const std::string& table) const;
    // The LIKE pattern of a search text ('\' escapes '%', '_' and itself).
    static std::string LikePattern(const std::string& searchText, bool prefixMatch);

private:
    struct TReach
    {
        TStringArray tables;
        std::vector<std::string> joins;
    };
    TReach Reach(const std::string& table) const;
    com::TComPtr<IClassifier> ClassifierOf(const std::string& field) const;
    std::string Table(const std::string& table) const;

    TSqlText SelectColumns(const std::string& columns, const TSqlText& condition, const std::string& table) const;
    TSqlText LikeList(const std::string& pattern, const TStringArray& searchFields) const;
    TSqlText ContainsList(const std::string& searchText, const TStringArray& searchFields) const;

    IQueryStructure& m_structure; // owns the generator
    com::TComPtr<IClassifierSet> m_classifiers;
    std::string m_searchIndex;
    TStringArray m_searchIndexFields;
    std::string m_searchColumn;
    TStringArray m_searchColumnFields;
};

} // namespace tornel::library
