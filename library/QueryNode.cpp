/*
 * Holds a condition's field and values and rebuilds its display text after every change that
 * alters them. Render hands out that text in display mode and leaves SQL to the formatter, and
 * only for a complete condition.
 */
#include "library/QueryNode.h"

#include <algorithm>

namespace tornel::library {

bool TQueryNode::IsNewValue(const std::string& value) const
{
    // Values are compared exactly with std::string equality, unlike the SameText matching of
    // fields.
    return std::find(m_values.begin(), m_values.end(), value) == m_values.end();
}

void TQueryNode::AddValue(const std::string& value)
{
    // Without a field the value is ignored. Duplicates are not checked here.
    if (m_field.empty()) return;
    m_values.push_back(value);
    UpdateText();
}

void TQueryNode::RemoveValue(const std::string& value)
{
    // Only the first equal value is removed.
    const auto it = std::find(m_values.begin(), m_values.end(), value);
    if (it == m_values.end()) return;
    m_values.erase(it);
    UpdateText();
}

void TQueryNode::ClearValues()
{
    if (m_values.empty()) return;
    m_values.clear();
    UpdateText();
}

void TQueryNode::SetField(const std::string& field)
{
    // The same field keeps the values; a different one starts the condition afresh.
    if (field == m_field) return;
    m_field = field;
    m_values.clear();
    UpdateText();
}

void TQueryNode::SetCaptionSource(IDisplayNames* captions)
{
    m_captions = captions;
    UpdateText();
}

void TQueryNode::UpdateText()
{
    std::string text;
    // For example, a field captioned Artist with values a and b gives Artist = "a", "b"; without
    // values it gives Artist = ?.
    if (m_field.empty())
        text = "?";
    else
        text = m_captions ? m_captions->CaptionOf(m_field) : m_field;
    text += " = ";
    if (m_values.empty()) text += "?";
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        text += "\"" + m_values[i] + "\"";
        if (i + 1 < m_values.size()) text += ", ";
    }
    SetText(std::move(text));
}

TSqlText TQueryNode::Render(IEquationFormat* formatter)
{
    if (!formatter) return TSqlText(Text());
    // In formatter mode an incomplete condition renders as an empty TSqlText.
    if (!IsComplete()) return {};
    return formatter->FormatCondition(*this);
}

} // namespace tornel::library
