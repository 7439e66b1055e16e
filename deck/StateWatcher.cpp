/*
 * Tracks named byte values and flags those whose bytes changed since the last collection. Holders
 * stay sorted case-insensitively by name, so lookups are binary searches. Update also remembers,
 * for each call position within a tick, which holder it used. When a tick repeats the previous
 * tick's call order, this skips the search. BeginTick must start each tick so that positions are
 * counted again from zero.
 */
#include "deck/StateWatcher.h"

#include <algorithm>
#include <strings.h>

namespace tornel::deck {

namespace {
bool Less(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; }
bool Same(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }
} // namespace

// Binary search over the sorted holders; the index, or -1 when no name matches regardless of case.
std::ptrdiff_t TStateWatcher::FindConst(const std::string& name) const
{
    auto it = std::lower_bound(m_holders.begin(), m_holders.end(), name,
                               [](const THolder& h, const std::string& n) { return Less(h.name, n); });
    if (it != m_holders.end() && Same(it->name, name)) return it - m_holders.begin();
    return -1;
}

std::size_t TStateWatcher::Find(const std::string& name, bool insert)
{
    const auto found = FindConst(name);
    if (found >= 0 || !insert) return static_cast<std::size_t>(found);
    // A second search finds the insertion point that keeps the list sorted.
    auto it = std::lower_bound(m_holders.begin(), m_holders.end(), name,
                               [](const THolder& h, const std::string& n) { return Less(h.name, n); });
    const auto index = static_cast<std::size_t>(it - m_holders.begin());
    m_holders.insert(it, THolder{name, {}, false});
    // Holders after the new one moved up by one.
    for (auto& cookie : m_cookies)
        if (cookie >= index) ++cookie;
    return index;
}

void TStateWatcher::Update(const std::string& name, const void* data, std::size_t size)
{
    std::size_t index;
    // Fast path: the holder this call position used last tick still bears this name. For example,
    // if the calls go "a", "b" on every tick, positions 0 and 1 reuse their holders with no
    // search. If the order differs, the position's cookie is searched again and overwritten.
    if (m_slot < m_cookies.size() && m_cookies[m_slot] < m_holders.size() && Same(m_holders[m_cookies[m_slot]].name, name)) {
        index = m_cookies[m_slot];
    } else {
        index = Find(name, true);
        if (m_slot < m_cookies.size())
            m_cookies[m_slot] = index;
        else
            m_cookies.push_back(index);
    }
    ++m_slot;
    THolder& h = m_holders[index];
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // A holder is only marked changed when its size or bytes differ. A value written again
    // unchanged leaves the flag as it was.
    if (h.bytes.size() != size || std::memcmp(h.bytes.data(), bytes, size) != 0) {
        h.bytes.assign(bytes, bytes + size);
        h.changed = true;
    }
}

// Holders are visited in sorted order, so names come out sorted regardless of when they changed.
std::vector<std::string> TStateWatcher::CollectChanged()
{
    std::vector<std::string> names;
    for (auto& h : m_holders)
        if (h.changed) {
            names.push_back(h.name);
            h.changed = false;
        }
    return names;
}

bool TStateWatcher::IsChanged(const std::string& name) const
{
    const auto i = FindConst(name);
    return i >= 0 && m_holders[static_cast<std::size_t>(i)].changed;
}

void TStateWatcher::SetChanged(const std::string& name, bool changed)
{
    // Creates an empty holder when the name is new, so a flag can be set before any Update.
    m_holders[Find(name, true)].changed = changed;
}

bool TStateWatcher::Read(const std::string& name, void* buffer, std::size_t size) const
{
    const auto i = FindConst(name);
    if (i < 0) return false;
    const THolder& h = m_holders[static_cast<std::size_t>(i)];
    // A size mismatch fails and leaves the buffer untouched.
    if (h.bytes.size() != size) return false;
    std::memcpy(buffer, h.bytes.data(), size);
    return true;
}

} // namespace tornel::deck
