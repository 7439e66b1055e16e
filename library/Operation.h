/*
 * Inner node of a query's expression tree. Its operands are held by shared pointers and joined by
 * an operator chosen by index into the process-wide operator set. A new operation starts with AND
 * and no operands.
 */
#pragma once
// An inner node of a query's expression tree: operands joined by an operator of the operator set.

#include <vector>

#include "library/Operand.h"

namespace tornel::library {

class TOperation : public TOperand
{
public:
    bool IsOperation() const override { return true; }
    // An operation's precedence is its operator's, so Render brackets a child operation but not a
    // leaf.
    std::int32_t Precedence() const override { return OperatorSet().Precedence(); }
    TSqlText Render(IEquationFormat* formatter) override;

    std::int32_t OperatorIndex() const { return m_operator; }
    void SetOperatorIndex(std::int32_t index);
    // The index is resolved on each call; TOperatorSet::Get would give AND for an index out of
    // range.
    const TOperator& OperatorSet() const { return TOperatorSet::Instance().Get(m_operator); }

    const std::vector<std::shared_ptr<TOperand>>& Operands() const { return m_operands; }
    std::int32_t OperandCount() const { return static_cast<std::int32_t>(m_operands.size()); }
    void AddOperand(std::shared_ptr<TOperand> operand);
    void RemoveOperand(const TOperand* operand);
    std::int32_t IndexOfOperand(const TOperand* operand) const;
    // This override carries the owner down to every operand.
    void SetOwner(ITreeOwner* owner) override;

private:
    std::int32_t m_operator = kAndOperator;
    std::vector<std::shared_ptr<TOperand>> m_operands;
};

} // namespace tornel::library
