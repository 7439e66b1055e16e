/*
 * Views a generic operation's operands as query conditions and sub-operations, picking the type by
 * IsOperation, and creates new operands with the operation's caption source so their texts use the
 * same captions. Searches and caption changes recurse through sub-operations; RemoveAll empties
 * them from the bottom up.
 */
#include "library/QueryOperation.h"

namespace tornel::library {

std::vector<TQueryNode*> TQueryOperation::Conditions() const
{
    std::vector<TQueryNode*> result;
    for (const auto& operand : Operands())
        if (!operand->IsOperation()) result.push_back(static_cast<TQueryNode*>(operand.get()));
    return result;
}

std::vector<TQueryOperation*> TQueryOperation::SubOperations() const
{
    std::vector<TQueryOperation*> result;
    for (const auto& operand : Operands())
        if (operand->IsOperation()) result.push_back(static_cast<TQueryOperation*>(operand.get()));
    return result;
}

TQueryNode* TQueryOperation::ConditionForField(const std::string& field) const
{
    for (const auto& operand : Operands()) {
        if (operand->IsOperation()) {
            // Operands are searched in order, descending into a sub-operation before later
            // siblings, so a condition inside an earlier sub-operation wins over a later direct
            // one.
            if (auto* found = static_cast<TQueryOperation*>(operand.get())->ConditionForField(field)) return found;
        } else {
            auto* node = static_cast<TQueryNode*>(operand.get());
            if (foundation::SameText(node->GetField(), field)) return node;
        }
    }
    return nullptr;
}

TQueryNode* TQueryOperation::NewCondition()
{
    auto node = std::make_shared<TQueryNode>(m_captions);
    // The raw pointer stays valid only while the operand list keeps the node.
    TQueryNode* result = node.get();
    AddOperand(std::move(node));
    return result;
}

TQueryOperation* TQueryOperation::NewOperation()
{
    auto operation = std::make_shared<TQueryOperation>(m_captions);
    TQueryOperation* result = operation.get();
    AddOperand(std::move(operation));
    return result;
}

void TQueryOperation::RemoveAll()
{
    while (OperandCount() > 0) {
        // The shared pointer is copied so the operand stays alive while RemoveOperand takes it out
        // of the list.
        const auto last = Operands().back();
        if (last->IsOperation()) static_cast<TQueryOperation*>(last.get())->RemoveAll();
        RemoveOperand(last.get());
    }
}

void TQueryOperation::SetCaptionSource(IDisplayNames* captions)
{
    // Recursive, so every node of the subtree rebuilds its text with the new captions.
    m_captions = captions;
    for (const auto& operand : Operands()) {
        if (operand->IsOperation())
            static_cast<TQueryOperation*>(operand.get())->SetCaptionSource(captions);
        else
            static_cast<TQueryNode*>(operand.get())->SetCaptionSource(captions);
    }
}

} // namespace tornel::library
