/*
 * Stores the Language tag's required ID attribute as its language.
 */
#include "skin/LanguageElement.h"

namespace tornel::skin {

void TLanguageElement::LoadAttributes(const ISkinAttributes& attrs)
{
    m_language = Required(attrs, "ID", "ID required");
}

} // namespace tornel::skin
