#pragma once
// The String and Mapping tags: one text by identifier, one translation of a skin text.

#include "skin/SectionElement.h"

namespace tornel::skin {

// String and Mapping.
class TStringElement : public TLeafElement
{
public:
    TStringElement(TSkinElement* parent, TLoadContext& context)
        : TLeafElement(parent, context, "String doesn't support children")
    {}

protected:
    void LoadAttributes(const ISkinAttributes& attrs) override;
};

} // namespace tornel::skin
