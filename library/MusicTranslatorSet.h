#pragma once
// The music library's translators: index 0 a plain number (years), index 1 a duration in
// seconds shown as m:ss or h:mm:ss, index 2 a key (library/KeyColumn.h) in the chosen notation.

#include "library/Translators.h"

namespace tornel::library {

// "  -  " stands for a value that is empty or not above 0.
inline constexpr const char* kNoValueText = "  -  ";

class TNumberTranslator : public foundation::TInterfaced<foundation::TInterfacedObject, ITranslator>
{
public:
    std::string Translate(const TVariant& value) override;
};

class TDurationTranslator : public foundation::TInterfaced<foundation::TInterfacedObject, ITranslator>
{
public:
    std::string Translate(const TVariant& value) override;
};

class TKeyTranslator : public foundation::TInterfaced<foundation::TInterfacedObject, ITranslator>
{
public:
    std::string Translate(const TVariant& value) override;
};

class TMusicTranslatorSet : public foundation::TInterfaced<foundation::TInterfacedObject, ITranslatorSet>
{
public:
    static com::TComPtr<ITranslatorSet> Instance();
    TMusicTranslatorSet();

    com::TComPtr<ITranslator> Translator(std::int32_t index) override;

private:
    com::TComPtr<ITranslator> m_number;
    com::TComPtr<ITranslator> m_duration;
    com::TComPtr<ITranslator> m_key;
};

} // namespace tornel::library
