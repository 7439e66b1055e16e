#pragma once
// A condition of a query: one field and the values it accepts (any of them). Its display text is
// "Caption = "v1", "v2"", with a question mark for a missing field or missing values.

#include <vector>

#include "library/DatabaseStructure.h"
#include "library/Operand.h"

namespace tornel::library {

class TQueryNode : public TOperand
{
public:
    explicit TQueryNode(IDisplayNames* captions = nullptr) : m_captions(captions) { UpdateText(); }

    bool IsNewValue(const std::string& value) const;
    void AddValue(const std::string& value);
    void RemoveValue(const std::string& value);
    void ClearValues();
    std::int32_t ValueCount() const { return static_cast<std::int32_t>(m_values.size()); }
    const std::string& Value(std::int32_t i) const { return m_values.at(static_cast<std::size_t>(i)); }
    const std::vector<std::string>& Values() const { return m_values; }
    const std::string& GetField() const { return m_field; }
    // A different field clears the values.
    void SetField(const std::string& field);
    bool IsComplete() const { return !m_field.empty() && !m_values.empty(); }
    IDisplayNames* GetCaptionSource() const { return m_captions; }
    void SetCaptionSource(IDisplayNames* captions);

    // Display mode: the text; formatter mode: what the formatter makes of a complete condition.
    TSqlText Render(IEquationFormat* formatter) override;

private:
    void UpdateText();

    IDisplayNames* m_captions; // the connection's catalogue; outlives the query
    std::string m_field;
    std::vector<std::string> m_values;
};

} // namespace tornel::library
