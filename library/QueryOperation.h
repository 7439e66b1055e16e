#pragma once
// An operation of a query, with query-specific access to its conditions and sub-operations.

#include "library/Operation.h"
#include "library/QueryNode.h"

namespace tornel::library {

class TQueryOperation : public TOperation
{
public:
    explicit TQueryOperation(IDisplayNames* captions = nullptr) : m_captions(captions) {}

    // Direct conditions, in order.
    std::vector<TQueryNode*> Conditions() const;
    std::vector<TQueryOperation*> SubOperations() const;
    // The first condition on field, searched depth-first (sub-operations included).
    TQueryNode* ConditionForField(const std::string& field) const;
    // Appends and answers a new empty condition or sub-operation.
    TQueryNode* NewCondition();
    TQueryOperation* NewOperation();
    // Removes every operand, last first; sub-operations are emptied before they go.
    void RemoveAll();

    IDisplayNames* CaptionSource() const { return m_captions; }
    void SetCaptionSource(IDisplayNames* captions);

private:
    IDisplayNames* m_captions;
};

} // namespace tornel::library
