/*
 * Keeps the down state of sibling TGroupButtons that share a non-zero group index consistent. When
 * the base asks CanSetDown, the button sends GroupMessage to every other TGroupButton child of its
 * parent. Each receiver copies the sender's rules, lifts itself if exclusive, and counts itself if
 * it is still down. m_inExchange stops re-entry while StoreDown runs mid-exchange.
 */
#include "skin/GroupButton.h"

namespace tornel::skin {

TGroupButton::TGroupButton(QWidget* parent) : TGlyphButton(parent)
{
    SetStayDown(true);
}

void TGroupButton::SetAllowAllUp(bool allow)
{
    m_allowAllUp = allow;
    Revalidate();
}

void TGroupButton::SetDownExclusive(bool exclusive)
{
    m_downExclusive = exclusive;
    Revalidate();
}

void TGroupButton::SetGroupIndex(int index)
{
    m_groupIndex = index;
    if (index == 0) StoreDown(false);
    Revalidate();
}

void TGroupButton::Loaded()
{
    TGlyphButton::Loaded();
    Revalidate();
}

void TGroupButton::Revalidate()
{
    if (IsLoading() || m_inExchange) return;
    if (!CanSetDown(Down())) StoreDown(!Down());
}

bool TGroupButton::CanSetDown(bool value)
{
    if (m_inExchange || m_groupIndex == 0 || !parentWidget()) return true;
    int count = 0;
    m_inExchange = true;
    const QObjectList siblings = parentWidget()->children();
    for (auto it = siblings.rbegin(); it != siblings.rend(); ++it) {
        auto* other = qobject_cast<TGroupButton*>(*it);
        if (other && other != this) other->GroupMessage(this, value, count);
    }
    m_inExchange = false;
    // Example: releasing the only down button with AllowAllUp off gives value false and count 0,
    // so the change is refused.
    return value || m_allowAllUp || count > 0;
}

void TGroupButton::GroupMessage(TGroupButton* sender, bool requested, int& count)
{
    if (m_groupIndex != sender->m_groupIndex || m_inExchange) return;
    m_inExchange = true;
    m_allowAllUp = sender->m_allowAllUp;
    m_downExclusive = sender->m_downExclusive;
    if (requested && m_downExclusive && Down()) StoreDown(false);
    if (Down()) ++count;
    m_inExchange = false;
}

} // namespace tornel::skin
