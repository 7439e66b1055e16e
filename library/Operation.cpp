/*
 * Edits and renders a query's expression tree. Each change to an operand's text, to an operation's
 * operator or to its operand list is reported to the tree's owner. Rendering walks the operands
 * recursively and joins their texts with the operator's display word or, given a formatter, its
 * SQL word.
 */
#include "library/Operation.h"

#include <algorithm>

namespace tornel::library {

void TOperand::SetText(std::string text)
{
    // Setting the same text again does not notify the owner.
    if (text == m_text) return;
    m_text = std::move(text);
    Changed();
}

void TOperation::SetOperatorIndex(std::int32_t index)
{
    // An out-of-range index is ignored, and so is the index already set, so the owner only hears
    // of real changes.
    if (index < 0 || index >= TOperatorSet::Instance().Count() || index == m_operator) return;
    m_operator = index;
    Changed();
}

void TOperation::AddOperand(std::shared_ptr<TOperand> operand)
{
    operand->SetParent(this);
    // Through the virtual SetOwner, an operand that is itself an operation passes this tree's
    // owner on to its whole subtree.
    operand->SetOwner(Owner());
    m_operands.push_back(std::move(operand));
    Changed();
}

void TOperation::RemoveOperand(const TOperand* operand)
{
    const auto it = std::find_if(m_operands.begin(), m_operands.end(),
                                 [operand](const auto& item) { return item.get() == operand; });
    if (it == m_operands.end()) return;
    (*it)->SetParent(nullptr);
    (*it)->SetOwner(nullptr);
    // The operand's parent and owner are cleared before the erase. If nothing else holds it, the
    // erase destroys it; otherwise its later changes no longer reach this tree's owner.
    m_operands.erase(it);
    Changed();
}

std::int32_t TOperation::IndexOfOperand(const TOperand* operand) const
{
    for (std::size_t i = 0; i < m_operands.size(); ++i)
        if (m_operands[i].get() == operand) return static_cast<std::int32_t>(i);
    // An operand that is not a direct child gives -1.
    return -1;
}

void TOperation::SetOwner(ITreeOwner* owner)
{
    TOperand::SetOwner(owner);
    // Operands that are operations override SetOwner, so the owner reaches every descendant.
    for (auto& operand : m_operands) operand->SetOwner(owner);
}

TSqlText TOperation::Render(IEquationFormat* formatter)
{
    const TOperator& op = OperatorSet();
    const std::string word = formatter ? op.SqlWord() : op.DisplayWord();
    std::vector<std::pair<TSqlText, bool>> parts; // text, is an operation
    for (const auto& operand : m_operands) {
        if (!operand->TakingPart()) continue;
        TSqlText text = operand->Render(formatter);
        if (text.Empty()) continue;
        // Operands that do not take part are skipped, and so are empty texts. An operand whose
        // precedence is not above this one's is bracketed: a nested operation (253 inside 253)
        // gets parentheses, a leaf (255) does not.
        parts.emplace_back(std::move(text), operand->Precedence() <= Precedence());
    }
    TSqlText out;
    for (const auto& [text, enclose] : parts) {
        // The operator word goes only between kept parts: three parts give "a and (b or c) and d".
        if (!out.Empty()) out += " " + word + " ";
        out += enclose ? "(" + text + ")" : text;
    }
    return out;
}

} // namespace tornel::library
