#pragma once
// A leaf of a query's expression tree, and the base of its operations. Operands are owned by
// their operation (shared pointers down, a plain pointer up) and tell the tree's owner about
// every change.

#include <cstdint>
#include <memory>
#include <string>

#include "library/Operators.h"
#include "library/SqlText.h"

namespace tornel::library {

class TOperation;
class TQueryNode;

// What the tree reports to (the query).
class ITreeOwner
{
public:
    virtual void TreeChanged() = 0;

protected:
    ~ITreeOwner() = default;
};

// Renders conditions for a formatter (SQL).
class IEquationFormat
{
public:
    virtual TSqlText FormatCondition(TQueryNode& node) = 0;

protected:
    ~IEquationFormat() = default;
};

class TOperand : public std::enable_shared_from_this<TOperand>
{
public:
    virtual ~TOperand() = default;

    virtual bool IsOperation() const { return false; }
    virtual std::int32_t Precedence() const { return kLeafPrecedence; }
    // Display text (formatter null) or formatter text.
    virtual TSqlText Render(IEquationFormat* formatter) = 0;

    const std::string& Text() const { return m_text; }
    bool TakingPart() const { return m_takingPart; }
    void SetTakingPart(bool takingPart) { m_takingPart = takingPart; }

    TOperation* Parent() const { return m_parent; }
    void SetParent(TOperation* parent) { m_parent = parent; }
    ITreeOwner* Owner() const { return m_owner; }
    virtual void SetOwner(ITreeOwner* owner) { m_owner = owner; }

protected:
    void SetText(std::string text);
    void Changed()
    {
        if (m_owner) m_owner->TreeChanged();
    }

private:
    std::string m_text;
    bool m_takingPart = true;
    TOperation* m_parent = nullptr;
    ITreeOwner* m_owner = nullptr;
};

} // namespace tornel::library
