/*
 * A node becomes SQL only through the generator's ValueCondition; an empty field, or a node with
 * no values, yields empty SQL so the caller can leave it out.
 */
#include "library/QuerySqlFormat.h"

#include "library/QueryNode.h"

namespace tornel::library {

TSqlText TQuerySqlFormat::FormatCondition(TQueryNode& node)
{
    if (node.GetField().empty()) return {};
    TSqlText list;
    for (const auto& value : node.Values()) {
        if (!list.Empty()) list += " OR ";
        list += m_generator.ValueCondition(node.GetField(), value);
    }
    if (list.Empty()) return {};
    return "(" + list + ")";
}

} // namespace tornel::library
