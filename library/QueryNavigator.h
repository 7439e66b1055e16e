#pragma once
// The navigator's logic, the drill-down list beside the grid: in field mode it lists the fields
// the query can still use, in value mode (the query's current condition has a field) the values
// of that field under the rest of the query. Activating an item selects the field or adds the
// value; Back steps back in the query. It re-reads the query whenever the source reports a
// query change and then calls its change callback (the view repaints). The view side (a list
// element of the skin) reads Items and IsValueMode. GUI thread only.

#include <functional>

#include "library/QuerySource.h"

namespace tornel::library {

class TQueryNavigator final
    : public foundation::TInterfaced<foundation::TInterfacedObject, IDataSourceListener>, private IStringSink
{
public:
    explicit TQueryNavigator(TQuerySource& source);
    ~TQueryNavigator() override;

    bool IsValueMode() const { return m_valueMode; }
    const std::vector<std::string>& Items() const { return m_items; }
    // Double-click or Enter on an item; failures of the query are swallowed.
    void Activate(std::int32_t index);
    // Backspace.
    void Back();
    void SetOnChange(std::function<void()> callback) { m_onChange = std::move(callback); }
    void Reload();

    void DataChanged(TQuerySource&) override {}
    void QueryChanged(TQuerySource&) override { Reload(); }
    void RowChanged(TQuerySource&, bool) override {}
    void Update(std::int32_t, foundation::INotifier*, void*) override {}

private:
    void AddString(const std::string& text) override { m_items.push_back(text); }

    TQuerySource& m_source;
    std::vector<std::string> m_items;
    bool m_valueMode = false;
    std::function<void()> m_onChange;
};

} // namespace tornel::library
