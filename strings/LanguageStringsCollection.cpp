/*
 * Keeps language sets in creation order. The neutral set is created first, sits at entry 0 and
 * becomes the parent of every later set.
 */
#include "strings/LanguageStringsCollection.h"

namespace tornel::skin {

TLanguageStringsCollection::TLanguageStringsCollection()
{
    auto neutral = foundation::NewObject<TLanguageStrings>();
    m_languages.emplace_back(std::string(), com::TComPtr<ILanguageStrings>(neutral.Get()));
}

TLanguageStringsCollection& TLanguageStringsCollection::Instance()
{
    // The static pointer holds a reference, so the collection lives as long as the program.
    static const com::TComPtr<TLanguageStringsCollection> instance =
        foundation::NewObject<TLanguageStringsCollection>();
    return *instance;
}

void TLanguageStringsCollection::GetLanguage(const std::string& name, com::TComPtr<ILanguageStrings>& set)
{
    for (const auto& [language, strings] : m_languages) {
        if (language == name) {
            set = strings;
            return;
        }
    }
    // When no name matches, the new set gets entry 0 as parent and is appended: GetLanguage("de")
    // on a fresh collection leaves Count at 2. The empty name always finds entry 0, so no second
    // neutral set is made.
    auto created = foundation::NewObject<TLanguageStrings>(m_languages.front().second);
    set = com::TComPtr<ILanguageStrings>(created.Get());
    m_languages.emplace_back(name, set);
}

void TLanguageStringsCollection::GetLanguageName(std::int32_t index, std::string& name)
{
    if (index < 0 || index >= Count()) {
        name.clear();
        return;
    }
    name = m_languages[static_cast<std::size_t>(index)].first;
}

} // namespace tornel::skin
