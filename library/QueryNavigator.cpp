/*
 * Fills the navigator's list from the query source and forwards activation and Back to the
 * source's query. A query edit makes the source refresh and report QueryChanged, which brings the
 * list back through Reload.
 */
#include "library/QueryNavigator.h"

#include "library/QueryNode.h"

namespace tornel::library {

TQueryNavigator::TQueryNavigator(TQuerySource& source) : m_source(source)
{
    // Attached before the first Reload, so later query changes reach this navigator.
    m_source.Notifier().Attach(kDataSourceCode, static_cast<foundation::IObserver*>(this));
    Reload();
}

TQueryNavigator::~TQueryNavigator()
{
    m_source.Notifier().DetachAll(static_cast<foundation::IObserver*>(this));
}

void TQueryNavigator::Reload()
{
    m_items.clear();
    IQuery* query = m_source.GetQuery();
    TQueryNode* condition = query ? query->GetCurrentCondition() : nullptr;
    // Value mode needs a current condition that already has a field; otherwise the list shows
    // fields.
    m_valueMode = condition && !condition->GetField().empty();
    // A failure leaves whatever items arrived before it, and the change callback still runs.
    try {
        if (m_valueMode)
            m_source.ListValues(condition->GetField(), *this);
        else
            m_source.ListFields(*this);
    } catch (const std::exception&) {
        // the list stays as far as it came
    }
    if (m_onChange) m_onChange();
}

void TQueryNavigator::Activate(std::int32_t index)
{
    IQuery* query = m_source.GetQuery();
    if (!query || index < 0 || index >= static_cast<std::int32_t>(m_items.size())) return;
    const std::string item = m_items[static_cast<std::size_t>(index)];
    // The item is copied because the call may trigger a Reload that clears m_items.
    try {
        if (m_valueMode)
            query->AddValue(item, true);
        else
            query->SelectField(item);
    } catch (const std::exception&) {
    }
}

void TQueryNavigator::Back()
{
    if (IQuery* query = m_source.GetQuery()) {
        try {
            query->Back();
        } catch (const std::exception&) {
        }
    }
}

} // namespace tornel::library
