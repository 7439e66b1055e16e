#pragma once
// The Image tag: fills a shared image, named earlier by a control, from a file of the skin.

#include "skin/SectionElement.h"

namespace tornel::skin {

class TImageElement : public TLeafElement
{
public:
    TImageElement(TSkinElement* parent, TLoadContext& context)
        : TLeafElement(parent, context, "Image doesn't support children")
    {}

protected:
    void LoadAttributes(const ISkinAttributes& attrs) override;
};

} // namespace tornel::skin
