/*
 * Keeps each observer's registration in a slot of m_items, found by a linear search on the
 * observer pointer, and delivers codes by walking the slots in order. EntryFor creates an entry
 * and links the notifier into the observer's TObserverLinks; FreeSlot, reached from Detach,
 * DetachAll, DetachLinks and Clear-like paths, undoes the link and destroys the entry. The m_alive
 * token and a size snapshot let NotifyData and CollectEntries survive observers that detach, clear
 * or destroy the notifier mid-loop.
 */
#include "foundation/Notifier.h"

#include "foundation/ObserverLinks.h"

namespace tornel::foundation {

std::ptrdiff_t TNotifyItem::IndexOf(std::int32_t code) const
{
    for (std::size_t i = 0; i < codes.size(); ++i)
        if (codes[i] == code) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

TNotifier::TNotifier(IUnknown* controller) : TInterfaced(controller) {}

// Clearing the token first tells a delivery running further up the stack to stop; each linked
// observer's record then drops this notifier.
TNotifier::~TNotifier()
{
    *m_alive = false;
    for (auto& item : m_items)
        if (item && item->links) item->links->RemoveLink(this);
    m_items.clear();
}

std::ptrdiff_t TNotifier::FindIndex(const IObserver* observer) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] && m_items[i]->observer == observer) return static_cast<std::ptrdiff_t>(i);
    return -1;
}

TNotifyItem& TNotifier::EntryFor(IObserver* observer)
{
    // Emptied slots are skipped, so an observer that detached and attaches again gets a new slot
    // at the end and is called after observers attached meanwhile.
    if (const auto index = FindIndex(observer); index >= 0) return *m_items[index];
    auto item = std::make_unique<TNotifyItem>();
    item->observer = observer;
    item->sender = Sender();
    item->links = observer ? dynamic_cast<TObserverLinks*>(observer) : nullptr;
    if (item->links) item->links->AddLink(this);
    m_items.push_back(std::move(item));
    return *m_items.back();
}

void TNotifier::FreeSlot(std::size_t index)
{
    // Moving the entry out empties the slot before RemoveLink runs; the entry is destroyed when
    // this function returns.
    std::unique_ptr<TNotifyItem> item = std::move(m_items[index]);
    if (item && item->links) item->links->RemoveLink(this);
}

void TNotifier::Attach(std::int32_t code, IObserver* observer)
{
    TNotifyItem& item = EntryFor(observer);
    item.codes.push_back(code);
    item.enabled.push_back(item.defaultEnabled);
}

void TNotifier::AttachCodes(std::span<const std::int32_t> codes, IObserver* observer)
{
    TNotifyItem& item = EntryFor(observer);
    for (const std::int32_t code : codes) {
        item.codes.push_back(code);
        item.enabled.push_back(item.defaultEnabled);
    }
}

void TNotifier::Detach(std::int32_t code, IObserver* observer)
{
    const auto index = FindIndex(observer);
    if (index < 0) return;
    TNotifyItem& item = *m_items[index];
    // Only the first occurrence goes: after Attach(5, o) twice, one Detach(5, o) leaves codes {5},
    // so o still receives code 5, once per delivery since IndexOf stops at the first.
    const auto at = item.IndexOf(code);
    if (at >= 0) {
        item.codes.erase(item.codes.begin() + at);
        item.enabled.erase(item.enabled.begin() + at);
    }
    // The slot is freed once no code is left, which also frees an entry made by AttachCodes with
    // an empty list.
    if (item.codes.empty()) FreeSlot(static_cast<std::size_t>(index));
}

void TNotifier::DetachAll(IObserver* observer)
{
    const auto index = FindIndex(observer);
    if (index >= 0) FreeSlot(static_cast<std::size_t>(index));
}

void TNotifier::DetachLinks(TObserverLinks* links)
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i] && m_items[i]->links == links) FreeSlot(i);
}

void TNotifier::EnableCode(std::int32_t code, IObserver* observer, bool enabled)
{
    const auto index = FindIndex(observer);
    if (index < 0) return;
    TNotifyItem& item = *m_items[index];
    if (const auto at = item.IndexOf(code); at >= 0) item.enabled[at] = enabled;
}

void TNotifier::EnableObserver(IObserver* observer, bool enabled)
{
    const auto index = FindIndex(observer);
    if (index < 0) return;
    TNotifyItem& item = *m_items[index];
    // Stored so codes attached later start with the same flag.
    item.defaultEnabled = enabled;
    for (std::size_t i = 0; i < item.enabled.size(); ++i)
        item.enabled[i] = enabled;
}

void TNotifier::EnableNotifications(bool enabled)
{
    // An extra enable has no disable to undo; a negative counter would silence the notifier.
    if (enabled) {
        if (m_disableCount > 0) --m_disableCount;
    } else {
        ++m_disableCount;
    }
}

bool TNotifier::HasObservers()
{
    // Emptied slots still count, so this stays true after every observer detached, until Clear.
    return m_disableCount == 0 && !m_items.empty();
}

bool TNotifier::IsObserved(std::int32_t code)
{
    if (m_disableCount != 0) return false;
    for (const auto& item : m_items) {
        if (!item) continue;
        const auto at = item->IndexOf(code);
        if (at >= 0 && item->enabled[at]) return true;
    }
    return false;
}

void TNotifier::NotifyData(std::int32_t code, void* data)
{
    if (m_disableCount != 0) return;
    const std::shared_ptr<bool> alive = m_alive;
    // Entries appended during the loop lie beyond count and wait for the next delivery.
    const std::size_t count = m_items.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!*alive) return;
        if (i >= m_items.size()) break; // cleared during the delivery
        TNotifyItem* item = m_items[i].get();
        if (!item || !item->observer) continue;
        const auto at = item->IndexOf(code);
        if (at < 0 || !item->enabled[at]) continue;
        item->observer->Update(code, Sender(), data); // item may be gone after this call
    }
}

std::vector<TNotifier::TCollected> TNotifier::CollectEntries(std::int32_t code, const GUID& iid)
{
    std::vector<TCollected> result;
    if (m_disableCount != 0) return result;
    const std::shared_ptr<bool> alive = m_alive;
    const std::size_t count = m_items.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!*alive) break;
        if (i >= m_items.size()) break;
        TNotifyItem* item = m_items[i].get();
        if (!item || !item->observer) continue;
        const auto at = item->IndexOf(code);
        if (at < 0 || !item->enabled[at]) continue;
        IObserver* observer = item->observer;
        TComPtr<IUnknown> scratch; // what the observer stores here is not used
        observer->Update(code, Sender(), &scratch);
        if (!*alive || FindIndex(observer) < 0) continue; // detached (or died) during Update
        void* intf = nullptr;
        // The reference is released at once, so result holds uncounted pointers, as TCollected
        // describes.
        if (com::Succeeded(observer->QueryInterface(iid, &intf)) && intf) {
            result.push_back({observer, static_cast<IUnknown*>(intf)});
            static_cast<IUnknown*>(intf)->Release();
        }
    }
    return result;
}

void TNotifier::Collect(std::int32_t code, const GUID& iid, TIntfArray& list)
{
    list.clear();
    // Checked again because an Update called later in CollectEntries may have detached an observer
    // collected earlier.
    for (const auto& entry : CollectEntries(code, iid))
        if (IsAttached(entry.observer)) list.emplace_back(entry.intf);
}

void TNotifier::Clear()
{
    // m_items is empty before any RemoveLink call, so a delivery in progress sees size 0 and stops
    // at its size check.
    std::vector<std::unique_ptr<TNotifyItem>> items = std::move(m_items);
    m_items.clear();
    for (auto& item : items)
        if (item && item->links) item->links->RemoveLink(this);
}

} // namespace tornel::foundation
