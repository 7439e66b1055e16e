/*
 * Keeps the string table as a vector of entries plus a map from identifier to position, both
 * guarded by one shared mutex. Readers take the mutex shared; Register, SetText and ResetTexts
 * take it exclusively. Instance builds the program's table once, registering every default text.
 * ApplyLanguage then overwrites texts from the skin's set for the current language, one identifier
 * at a time, through the same locked methods.
 */
#include "strings/SkinStrings.h"

#include <mutex>

#include "settings/Settings.h"
#include "foundation/TextUtils.h"
#include "strings/StringNotFound.h"

namespace tornel::skin {

std::int32_t BuiltInLanguageIndex(std::string_view language)
{
    // The comparison is exact and case-sensitive, so "french" gives 0 like any unknown name.
    if (language == "French") return 1;
    if (language == "Spanish") return 2;
    return 0;
}

TSkinStrings::TSkinStrings(std::string language)
{
    SetLanguage(std::move(language));
}

TSkinStrings& TSkinStrings::Instance()
{
    // The lambda runs once, on the first call from any thread, and the table is never released;
    // TranslateTerm without an index also reaches this through LanguageIndex.
    static const com::TComPtr<TSkinStrings> instance = [] {
        auto table = foundation::NewObject<TSkinStrings>(settings::Language());
        for (const auto& entry : DefaultStrings())
            table->Register(std::string(entry.id), std::string(entry.text));
        return table;
    }();
    return *instance;
}

std::ptrdiff_t TSkinStrings::IndexOf(std::string_view id) const
{
    // Takes no lock itself: every caller already holds m_mutex, shared or exclusive.
    const std::size_t* index = m_index.Lookup(id);
    return index ? static_cast<std::ptrdiff_t>(*index) : -1;
}

std::int32_t TSkinStrings::Count()
{
    std::shared_lock lock(m_mutex);
    return static_cast<std::int32_t>(m_entries.size());
}

void TSkinStrings::Register(const std::string& id, const std::string& text)
{
    std::unique_lock lock(m_mutex);
    // Adding to the map before the push makes the stored position equal to the new entry's index,
    // and a duplicate raises before the vector grows, so map and vector keep the same size.
    m_index.Add(id, m_entries.size()); // raises for an identifier registered twice
    // Fields are in declaration order (id, defaultText, text), so the default and the current text
    // both start as text.
    m_entries.push_back({id, text, text});
}

void TSkinStrings::GetText(const std::string& id, std::string& text)
{
    std::shared_lock lock(m_mutex);
    const auto index = IndexOf(id);
    if (index < 0) throw EStringNotFound(id);
    text = m_entries[static_cast<std::size_t>(index)].text;
}

void TSkinStrings::SetText(const std::string& id, const std::string& text)
{
    // The replacement runs on a copy before the exclusive lock is taken; "A^MB" is stored as "A",
    // a carriage return, then "B".
    std::string value = text;
    foundation::ReplaceText(value, "^M", "\r", foundation::kReplaceAll);
    std::unique_lock lock(m_mutex);
    const auto index = IndexOf(id);
    if (index < 0) throw EStringNotFound(id);
    m_entries[static_cast<std::size_t>(index)].text = std::move(value);
}

void TSkinStrings::GetID(std::int32_t index, std::string& id)
{
    std::shared_lock lock(m_mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
        throw EStringNotFound("Index " + std::to_string(index));
    id = m_entries[static_cast<std::size_t>(index)].id;
}

void TSkinStrings::ApplyLanguage(ILanguageStringsCollection* collection)
{
    if (!collection) return;
    com::TComPtr<ILanguageStrings> set;
    collection->GetLanguage(m_language, set);
    if (!set) return;
    // Count is read once, and GetID, GetText and SetText below each lock on their own, so a reader
    // may see the language only partly applied.
    const std::int32_t count = Count();
    for (std::int32_t i = 0; i < count; ++i) {
        try {
            std::string id;
            GetID(i, id);
            std::string text;
            set->GetText(id, text);
            SetText(id, text);
        } catch (const EStringNotFound&) {
            // Not defined by the skin: the identifier keeps its text.
        }
    }
}

std::string TSkinStrings::Text(std::size_t index) const
{
    std::shared_lock lock(m_mutex);
    // An index past the end gives an empty string rather than an exception.
    return index < m_entries.size() ? m_entries[index].text : std::string();
}

std::string TSkinStrings::DefaultText(std::size_t index) const
{
    std::shared_lock lock(m_mutex);
    return index < m_entries.size() ? m_entries[index].defaultText : std::string();
}

void TSkinStrings::SetLanguage(std::string name)
{
    // The index must be computed before the move, which leaves name empty.
    m_languageIndex = BuiltInLanguageIndex(name);
    m_language = std::move(name);
}

void TSkinStrings::ResetTexts()
{
    std::unique_lock lock(m_mutex);
    for (auto& entry : m_entries)
        entry.text = entry.defaultText;
}

} // namespace tornel::skin
