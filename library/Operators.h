#pragma once
// The operators of a query (AND, OR) and the shared operator words.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tornel::library {

inline constexpr std::int32_t kOperatorPrecedence = 253;
inline constexpr std::int32_t kLeafPrecedence = 255;

// Index 0 "AND", 1 "OR", 2 "NOT", 3 "=", 4 "<>", 5 "<", 6 ">", 7 "<=", 8 ">=".
enum TOperatorWord : std::int32_t { owAnd, owOr, owNot, owEqual, owNotEqual, owLess, owGreater, owLessEqual, owGreaterEqual };
const std::string& OperatorWord(std::int32_t index);

// Joins the non-empty texts with blank, word, blank; with parenthesize each is put in "(" ")".
std::string JoinWithOperator(std::span<const std::string> texts, std::int32_t wordIndex, bool parenthesize);

class TOperator
{
public:
    virtual ~TOperator() = default;
    virtual std::string Name() const { return {}; }
    virtual bool IsDisjunction() const { return false; }
    virtual std::int32_t Precedence() const { return kOperatorPrecedence; }
    virtual std::string DisplayWord() const { return {}; }
    virtual std::string SqlWord() const { return {}; }
};

class TAndOperator : public TOperator
{
public:
    std::string Name() const override { return "AND"; }
    std::string DisplayWord() const override { return "and"; }
    std::string SqlWord() const override { return OperatorWord(owAnd); }
};

class TOrOperator : public TOperator
{
public:
    std::string Name() const override { return "OR"; }
    bool IsDisjunction() const override { return true; }
    std::string DisplayWord() const override { return "or"; }
    std::string SqlWord() const override { return OperatorWord(owOr); }
};

// The process-wide operator list: index 0 AND, index 1 OR.
class TOperatorSet
{
public:
    static const TOperatorSet& Instance();
    std::int32_t Count() const { return static_cast<std::int32_t>(m_operators.size()); }
    // The operator at index, AND for an index out of range.
    const TOperator& Get(std::int32_t index) const;

private:
    TOperatorSet();
    std::vector<std::unique_ptr<TOperator>> m_operators;
};

inline constexpr std::int32_t kAndOperator = 0;
inline constexpr std::int32_t kOrOperator = 1;

} // namespace tornel::library
