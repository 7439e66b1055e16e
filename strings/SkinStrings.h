#pragma once
// The application string table: every registered identifier with its current text, which the
// code reads whenever it shows that text. It holds the built-in English default until a
// language is applied from the skin. Identifiers are looked up without regard to case.
//
// Also the current language: read once from the settings when the table is set up, with its
// index among the built-in languages (English 0, French 1, Spanish 2; any other language 0).
//
// Texts are read from any thread (the scan thread reports progress with them); they change on
// the GUI thread. A shared lock keeps readers consistent.

#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/MapStringToObject.h"
#include "strings/LanguageStringsCollection.h"
#include "strings/StringIds.h"

namespace tornel::skin {

struct ISkinStrings : com::IUnknown
{
    TORNEL_INTERFACE_ID("{A4FF4DA1-002F-4DCA-B53F-C0798A56A133}");
    virtual std::int32_t Count() = 0;
    // Appends an identifier holding text.
    virtual void Register(const std::string& id, const std::string& text) = 0;
    // Raise EStringNotFound for an identifier that is not registered.
    virtual void GetText(const std::string& id, std::string& text) = 0;
    // Stores text, each "^M" turned into a carriage return.
    virtual void SetText(const std::string& id, const std::string& text) = 0;
    virtual void GetID(std::int32_t index, std::string& id) = 0;
    // Takes every registered identifier's text from the current language's set (or the neutral
    // set behind it); identifiers neither defines keep their current text.
    virtual void ApplyLanguage(ILanguageStringsCollection* collection) = 0;

protected:
    ~ISkinStrings() = default;
};

class TSkinStrings : public foundation::TInterfaced<foundation::TInterfacedObject, ISkinStrings>
{
public:
    // An empty table (tests); the program uses Instance().
    explicit TSkinStrings(std::string language = "English");

    // The program's table: every identifier of StringIds.h registered with its default, and the
    // language from the settings.
    static TSkinStrings& Instance();

    std::int32_t Count() override;
    void Register(const std::string& id, const std::string& text) override;
    void GetText(const std::string& id, std::string& text) override;
    void SetText(const std::string& id, const std::string& text) override;
    void GetID(std::int32_t index, std::string& id) override;
    void ApplyLanguage(ILanguageStringsCollection* collection) override;

    // The current text, by position (StringIds.h registers in TStringId order).
    std::string Text(std::size_t index) const;
    // The text the identifier was registered with.
    std::string DefaultText(std::size_t index) const;

    const std::string& Language() const { return m_language; }
    std::int32_t LanguageIndex() const { return m_languageIndex; }
    // Makes name the current language; texts change at the next ApplyLanguage.
    void SetLanguage(std::string name);
    // Puts every text back to the one it was registered with.
    void ResetTexts();

private:
    struct TEntry
    {
        std::string id;
        std::string defaultText;
        std::string text;
    };
    std::ptrdiff_t IndexOf(std::string_view id) const;

    mutable std::shared_mutex m_mutex;
    std::vector<TEntry> m_entries;
    foundation::TMapStringToObject<std::size_t> m_index;
    std::string m_language;
    std::int32_t m_languageIndex = 0;
};

// Index of a language among the built-in ones (English 0, French 1, Spanish 2), 0 for others.
std::int32_t BuiltInLanguageIndex(std::string_view language);

} // namespace tornel::skin
