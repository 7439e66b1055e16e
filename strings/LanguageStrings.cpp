/*
 * Keeps one language's pairs in a vector with a hash index from identifier to position, so lookup
 * goes by key while GetID keeps the order of definition. A text this set lacks is sought along the
 * parent chain.
 */
#include "strings/LanguageStrings.h"

#include "strings/StringNotFound.h"

namespace tornel::skin {

bool TLanguageStrings::TryGetText(const std::string& id, std::string& text)
{
    for (TLanguageStrings* set = this; set;) {
        if (const auto it = set->m_index.find(id); it != set->m_index.end()) {
            text = set->m_pairs[it->second].second;
            return true;
        }
        // Parents of this class are walked by the loop itself. Any other implementation is asked
        // once and ends the walk, and its EStringNotFound becomes false.
        auto* parent = dynamic_cast<TLanguageStrings*>(set->m_parent.Get());
        if (!parent && set->m_parent) {
            // Another implementation: ask it through the interface.
            try {
                set->m_parent->GetText(id, text);
                return true;
            } catch (const EStringNotFound&) {
                return false;
            }
        }
        set = parent;
    }
    return false;
}

void TLanguageStrings::GetText(const std::string& id, std::string& text)
{
    if (!TryGetText(id, text)) throw EStringNotFound(id);
}

void TLanguageStrings::SetText(const std::string& id, const std::string& text)
{
    if (const auto it = m_index.find(id); it != m_index.end()) {
        m_pairs[it->second].second = text;
        return;
    }
    // The index takes m_pairs.size() before the append, which is the new pair's position. A
    // redefined id keeps its first position.
    m_index.emplace(id, m_pairs.size());
    m_pairs.emplace_back(id, text);
}

void TLanguageStrings::GetID(std::int32_t index, std::string& id)
{
    if (index < 0 || index >= Count()) throw EStringNotFound("Index " + std::to_string(index));
    id = m_pairs[static_cast<std::size_t>(index)].first;
}

} // namespace tornel::skin
