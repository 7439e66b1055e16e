#pragma once
// Every language's string set read from skins, by language name (compared exactly). Entry 0 is
// the neutral set (empty name), the parent of every other set. One instance for the program;
// skins loaded later add to it and never empty it.

#include <string>
#include <utility>
#include <vector>

#include "strings/LanguageStrings.h"

namespace tornel::skin {

struct ILanguageStringsCollection : com::IUnknown
{
    TORNEL_INTERFACE_ID("{6972180A-614C-4613-B14E-2C2A30FE71F9}");
    // The set of a language, created (with the neutral set as parent) when it is new; the empty
    // name answers the neutral set.
    virtual void GetLanguage(const std::string& name, com::TComPtr<ILanguageStrings>& set) = 0;
    virtual std::int32_t Count() = 0;
    // Empty text when index is out of range.
    virtual void GetLanguageName(std::int32_t index, std::string& name) = 0;

protected:
    ~ILanguageStringsCollection() = default;
};

class TLanguageStringsCollection
    : public foundation::TInterfaced<foundation::TInterfacedObject, ILanguageStringsCollection>
{
public:
    TLanguageStringsCollection();

    // The program's collection, created on first use.
    static TLanguageStringsCollection& Instance();

    void GetLanguage(const std::string& name, com::TComPtr<ILanguageStrings>& set) override;
    std::int32_t Count() override { return static_cast<std::int32_t>(m_languages.size()); }
    void GetLanguageName(std::int32_t index, std::string& name) override;

    com::TComPtr<ILanguageStrings> Language(const std::string& name)
    {
        com::TComPtr<ILanguageStrings> set;
        GetLanguage(name, set);
        return set;
    }

private:
    std::vector<std::pair<std::string, com::TComPtr<ILanguageStrings>>> m_languages;
};

} // namespace tornel::skin
