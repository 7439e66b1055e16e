#pragma once
// The edit buffer of the song editor: a copy of the data source's current row, reloaded when
// the source refreshes or moves to another row, edited field by field and stored back into
// that row. Its menu options ("optUpdate", "optDelete", "optRefresh", "optFirst", "optPrev",
// "optNext", "optLast") are what the editor's buttons run. Its listeners hear when the buffer
// was reloaded, are asked before the current row is deleted, and hear before an update and
// after a refresh. GUI thread only.

#include <vector>

#include "library/MenuOptions.h"
#include "library/QuerySource.h"
#include "library/RecordInfo.h"

namespace tornel::library {

class TDatabaseContent;

class IDatabaseContentListener
{
public:
    virtual ~IDatabaseContentListener() = default;
    virtual void ContentReloaded(TDatabaseContent& content) = 0;
    // allow starts true; a listener that refuses sets it to false.
    virtual void MayDelete(TDatabaseContent&, bool& /*allow*/) {}
    virtual void AboutToUpdate(TDatabaseContent&) {}
    virtual void ContentRefreshed(TDatabaseContent&) {}
};

class TDatabaseContent final
    : public foundation::TInterfaced<foundation::TInterfacedObject, IMenuOptions, IDataSourceListener>
{
public:
    enum TOption : std::int32_t { optUpdate, optDelete, optRefresh, optFirst, optPrev, optNext, optLast, kOptionCount };

    explicit TDatabaseContent(TQuerySource& source);
    ~TDatabaseContent() override;

    void AddListener(IDatabaseContentListener* listener) { m_listeners.push_back(listener); }
    void RemoveListener(IDatabaseContentListener* listener);

    TQuerySource& Source() { return m_source; }
    TVariant GetValue(const std::string& field) { return m_buffer->GetValue(field); }
    // Raises EDatabaseError for a field that cannot be edited; nothing happens without a row.
    void SetValue(const std::string& field, const TVariant& value);
    // Writes the buffer into the row it was read from (never a new row); raises EDatabaseError
    // when a value does not fit its field.
    void Store();
    void Reload();

    // IMenuOptions
    std::int32_t OptionCount() override { return kOptionCount; }
    TMenuOption GetOption(std::int32_t index) override;
    // Runs an option by its index; failures of the database reach the caller.
    void RunOption(std::int32_t index) override;

    // IDataSourceListener
    void DataChanged(TQuerySource&) override { Reload(); }
    void QueryChanged(TQuerySource&) override {}
    void RowChanged(TQuerySource&, bool after) override
    {
        if (after) Reload();
    }
    void Update(std::int32_t, foundation::INotifier*, void*) override {}

private:
    TQuerySource& m_source;
    com::TComPtr<TRecordInfo> m_buffer;
    std::vector<IDatabaseContentListener*> m_listeners;
};

} // namespace tornel::library
