/*
 * Keeps an edit buffer in step with a query source's current row and drives that source from the
 * editor's menu options. The constructor attaches to the source's notifier and fills the buffer,
 * and the destructor detaches, so the source stops calling back. Edits stay in the buffer until
 * Store writes them.
 */
#include "library/DatabaseContent.h"

#include <algorithm>

#include "library/DatabaseError.h"

namespace tornel::library {

using foundation::IObserver;
using foundation::NewObject;

namespace {

// Indexed by TOption, so the order must match the enum: index 2 is optRefresh and gives
// "optRefresh".
constexpr const char* kOptionNames[] = {"optUpdate", "optDelete", "optRefresh", "optFirst",
                                        "optPrev",   "optNext",   "optLast"};

} // namespace

TDatabaseContent::TDatabaseContent(TQuerySource& source) : m_source(source), m_buffer(NewObject<TRecordInfo>())
{
    // The double cast picks the IObserver base reached through IDataSourceListener, the same
    // pointer DetachAll gets in the destructor.
    m_source.Notifier().Attach(kDataSourceCode, static_cast<IObserver*>(static_cast<IDataSourceListener*>(this)));
    m_source.ReadCurrent(*m_buffer);
}

TDatabaseContent::~TDatabaseContent()
{
    m_source.Notifier().DetachAll(static_cast<IObserver*>(static_cast<IDataSourceListener*>(this)));
}

void TDatabaseContent::RemoveListener(IDatabaseContentListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

void TDatabaseContent::Reload()
{
    m_buffer->Clear();
    m_source.ReadCurrent(*m_buffer);
    for (IDatabaseContentListener* listener : m_listeners) listener->ContentReloaded(*this);
}

void TDatabaseContent::SetValue(const std::string& field, const TVariant& value)
{
    auto& structure = m_source.GetConnection().Structure();
    if (structure.IndexOfField(field) < 0 || !structure.FieldEditable(field))
        throw EDatabaseError("\"" + field + "\" cannot be edited");
    // The field checks come first, so an uneditable field raises even when no row is current; an
    // editable field without a row is ignored.
    if (m_source.CurrentRow() < 0) return; // no song to edit
    m_buffer->SetValue(field, value);
}

void TDatabaseContent::Store()
{
    // Only the song the buffer was read from is written: never a new one.
    if (std::holds_alternative<std::monostate>(m_buffer->GetValue(m_source.GetKeyField()))) return;
    m_source.StoreRecord(*m_buffer, false);
}

TMenuOption TDatabaseContent::GetOption(std::int32_t index)
{
    TMenuOption option;
    if (index >= 0 && index < kOptionCount) option.Name = kOptionNames[index];
    return option;
}

void TDatabaseContent::RunOption(std::int32_t index)
{
    switch (index) {
    case optUpdate:
        for (IDatabaseContentListener* listener : m_listeners) listener->AboutToUpdate(*this);
        Store();
        break;
    case optDelete: {
        if (m_source.CurrentRow() < 0) return;
        bool allow = true;
        // Every listener is asked, even after one has refused, and the last value of allow
        // decides.
        for (IDatabaseContentListener* listener : m_listeners) listener->MayDelete(*this, allow);
        if (allow) m_source.DeleteCurrent();
        break;
    }
    case optRefresh:
        // Reload already sends ContentReloaded; ContentRefreshed follows only for this option.
        Reload();
        for (IDatabaseContentListener* listener : m_listeners) listener->ContentRefreshed(*this);
        break;
    case optFirst:
        m_source.Move(TMoveDirection::First);
        break;
    case optPrev:
        m_source.Move(TMoveDirection::Prior);
        break;
    case optNext:
        m_source.Move(TMoveDirection::Next);
        break;
    case optLast:
        m_source.Move(TMoveDirection::Last);
        break;
    default:
        break;
    }
}

} // namespace tornel::library
