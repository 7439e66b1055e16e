/*
 * Holds the fixed table of operator words and the process-wide operator list, with AND at index 0
 * and OR at 1. It also joins texts with an operator word.
 */
#include "library/Operators.h"

#include <array>

namespace tornel::library {

const std::string& OperatorWord(std::int32_t index)
{
    static const std::array<std::string, 9> kWords = {"AND", "OR", "NOT", "=", "<>", "<", ">", "<=", ">="};
    static const std::string kNone;
    // An out-of-range index yields an empty word, so JoinWithOperator would then join with two
    // blanks.
    if (index < 0 || index >= static_cast<std::int32_t>(kWords.size())) return kNone;
    return kWords[static_cast<std::size_t>(index)];
}

std::string JoinWithOperator(std::span<const std::string> texts, std::int32_t wordIndex, bool parenthesize)
{
    std::string out;
    for (const auto& text : texts) {
        // Empty texts are skipped so that no operator dangles: {"a", "", "b"} with index 1 gives
        // "a OR b".
        if (text.empty()) continue;
        if (!out.empty()) out += " " + OperatorWord(wordIndex) + " ";
        out += parenthesize ? "(" + text + ")" : text;
    }
    return out;
}

TOperatorSet::TOperatorSet()
{
    m_operators.push_back(std::make_unique<TAndOperator>());
    m_operators.push_back(std::make_unique<TOrOperator>());
}

const TOperatorSet& TOperatorSet::Instance()
{
    // Built on first call and shared for the rest of the program.
    static const TOperatorSet instance;
    return instance;
}

const TOperator& TOperatorSet::Get(std::int32_t index) const
{
    // An index out of range falls back to the AND operator.
    if (index < 0 || index >= Count()) return *m_operators[0];
    return *m_operators[static_cast<std::size_t>(index)];
}

} // namespace tornel::library
