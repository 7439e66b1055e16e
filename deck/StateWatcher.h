#pragma once
// Change detection by name: on every tick an object copies the current value of each of its
// watched names in; afterwards the names whose bytes changed are collected and reported.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tornel::deck {

class TStateWatcher
{
public:
    // Starts a tick: the call slots are matched again from the first.
    void BeginTick() { m_slot = 0; }

    void Update(const std::string& name, const void* data, std::size_t size);
    void Update(const std::string& name, bool value)
    {
        const std::uint8_t b = value ? 1 : 0;
        Update(name, &b, 1);
    }
    void Update(const std::string& name, std::int32_t value) { Update(name, &value, 4); }
    void Update(const std::string& name, double value) { Update(name, &value, 8); }

    // The changed names in list order; their flags are cleared.
    std::vector<std::string> CollectChanged();
    bool IsChanged(const std::string& name) const;
    void SetChanged(const std::string& name, bool changed);
    // True and the bytes when a holder of that name has exactly size bytes.
    bool Read(const std::string& name, void* buffer, std::size_t size) const;

private:
    struct THolder
    {
        std::string name;
        std::vector<std::uint8_t> bytes;
        bool changed = false;
    };
    // Index of the holder called name (case-insensitive), inserting one when absent.
    std::size_t Find(const std::string& name, bool insert);
    std::ptrdiff_t FindConst(const std::string& name) const;

    std::vector<THolder> m_holders; // sorted by name, case-insensitively
    std::vector<std::size_t> m_cookies; // per update call of the tick: the holder it used
    std::size_t m_slot = 0;
};

} // namespace tornel::deck
