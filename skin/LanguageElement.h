#pragma once
// The Language tag: the String and Mapping tags of one language.

#include "skin/SectionElement.h"

namespace tornel::skin {

class TLanguageElement : public TSectionElement
{
public:
    TLanguageElement(TSkinElement* parent, TLoadContext& context)
        : TSectionElement(parent, context, {"String", "Mapping"}, "Invalid child in Language")
    {}
    const QString& Language() const { return m_language; }

protected:
    void LoadAttributes(const ISkinAttributes& attrs) override;

private:
    QString m_language;
};

} // namespace tornel::skin
