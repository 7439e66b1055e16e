/*
 * Child checks for the data bases: a section accepts only the tags in its list, compared without
 * letter case, while a leaf refuses every child.
 */
#include "skin/SectionElement.h"

#include "skin/SkinError.h"

namespace tornel::skin {

void TSectionElement::CheckChild(const QString& tag)
{
    if (!m_accepted.contains(tag, Qt::CaseInsensitive)) throw ESkinError(m_message);
}

void TLeafElement::CheckChild(const QString&)
{
    throw ESkinError(m_message);
}

} // namespace tornel::skin
