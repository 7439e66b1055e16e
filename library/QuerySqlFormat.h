#pragma once
// Renders a query's conditions as SQL: one ValueCondition per value, joined with OR and enclosed
// in parentheses.

#include "library/Operand.h"
#include "library/SQLGenerator.h"

namespace tornel::library {

class TQuerySqlFormat : public IEquationFormat
{
public:
    explicit TQuerySqlFormat(const TSQLGenerator& generator) : m_generator(generator) {}
    TSqlText FormatCondition(TQueryNode& node) override;

private:
    const TSQLGenerator& m_generator;
};

} // namespace tornel::library
