#pragma once
// The Hook and Rack tags of the Hooks section: any registered tag may stand inside them.

#include "skin/SkinElement.h"

namespace tornel::skin {

// Hook and Rack: any registered child.
class THookElement : public TSkinElement
{
public:
    using TSkinElement::TSkinElement;

protected:
    void CheckChild(const QString&) override {}
};

} // namespace tornel::skin
