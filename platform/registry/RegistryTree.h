#pragma once
// The keys and typed values of one settings store, and their text form: the format of a
// registry export.
//
//   REGEDIT4
//
//   [Software\Quellan\Tornel\1.0\System]
//   "BufferMs"=dword:000000c8
//   "Skin"="Velkor"
//   "Preset"=hex:01,02,ff
//   @="the key's default value"
//
// Key paths and value names compare without regard to (ASCII) case and keep the case they were
// first written with. Strings escape '\' and '"' with a backslash, and also write newlines and
// carriage returns as \n and \r so that every value stays on one line.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tornel::platform {

enum class TRegType
{
    String,
    Dword,
    Binary
};

struct TRegValue
{
    TRegType type = TRegType::String;
    std::string text;
    std::uint32_t dword = 0;
    std::vector<std::uint8_t> bytes;

    static TRegValue String(std::string text) { return {TRegType::String, std::move(text), 0, {}}; }
    static TRegValue Dword(std::uint32_t value) { return {TRegType::Dword, {}, value, {}}; }
    static TRegValue Binary(std::vector<std::uint8_t> bytes) { return {TRegType::Binary, {}, 0, std::move(bytes)}; }
    friend bool operator==(const TRegValue&, const TRegValue&) = default;
};

// Lower-cases ASCII letters, the registry's comparison of key and value names.
std::string FoldCase(std::string_view text);
// Removes leading and trailing backslashes and folds runs of them.
std::string CleanKeyPath(std::string_view path);

class TRegTree
{
public:
    bool KeyExists(std::string_view keyPath) const;
    // Creates the key and every missing key above it; false when it already existed.
    bool CreateKey(std::string_view keyPath);
    // Deletes the key with its subkeys and values; false when there was none.
    bool DeleteKey(std::string_view keyPath);

    const TRegValue* Find(std::string_view keyPath, std::string_view name) const;
    void Set(std::string_view keyPath, std::string_view name, TRegValue value);
    bool Remove(std::string_view keyPath, std::string_view name);

    // Value names in the key, in the order written; none when the key does not exist.
    std::optional<std::vector<std::string>> ValueNames(std::string_view keyPath) const;
    // Names of the key's direct subkeys; empty when none.
    std::vector<std::string> SubkeyNames(std::string_view keyPath) const;

    bool Empty() const { return m_keys.empty(); }
    friend bool operator==(const TRegTree&, const TRegTree&) = default;

    std::string Serialize() const;
    // Reads as much as it can; each line it cannot understand adds a problem text. A key
    // nested deeper than kMaxKeyDepth or with a path longer than kMaxKeyPath is such a line
    // (with its values): no setting of the program goes near either.
    static constexpr std::size_t kMaxKeyDepth = 32;
    static constexpr std::size_t kMaxKeyPath = 1024;
    static TRegTree Parse(std::string_view text, std::vector<std::string>* problems = nullptr);

private:
    struct TEntry
    {
        std::string name;
        TRegValue value;
        friend bool operator==(const TEntry&, const TEntry&) = default;
    };
    struct TKey
    {
        std::string path; // as first written
        std::vector<TEntry> values;
        friend bool operator==(const TKey&, const TKey&) = default;
    };
    std::map<std::string, TKey> m_keys; // by folded path

    TKey* FindKey(std::string_view keyPath);
    const TKey* FindKey(std::string_view keyPath) const;
};

} // namespace tornel::platform
