#pragma once
// The keyboard table: the deck actions of both decks, each named by its language-string
// identifier, and the key assigned to each. A key is a 16-bit shortcut: the virtual-key code in
// the low byte, plus kShift, kCtrl and kAlt; 0 means no key. Keys are read from the user's
// settings ("Keyboard\<action name>") when an action is registered and written back, every
// action in table order, by Save at program end. GUI thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "strings/StringIds.h"

namespace tornel::controllers {

class TAppKeyManager
{
public:
    static constexpr std::uint16_t kShift = 0x2000;
    static constexpr std::uint16_t kCtrl = 0x4000;
    static constexpr std::uint16_t kAlt = 0x8000;
    static constexpr std::uint16_t kModifiers = kShift | kCtrl | kAlt;

    struct TAction
    {
        std::int32_t code; // 1..42: deck 1; 101..142: deck 2
        skin::TStringId name;
    };

    // Registers the 82 actions of both decks (codes 2 and 102 are not part of the table).
    TAppKeyManager();

    void Register(std::int32_t code, skin::TStringId name);
    std::int32_t Count() const { return static_cast<std::int32_t>(m_actions.size()); }
    const TAction& Action(std::int32_t index) const { return m_actions.at(index); }
    std::string ActionName(std::int32_t index) const;
    // The action's text in the current language.
    std::string ActionText(std::int32_t index) const;
    std::uint16_t GetKey(std::int32_t index) const { return m_keys.at(index); }
    void SetKey(std::int32_t index, std::uint16_t key) { m_keys.at(index) = key; }
    // The index of the action whose key this is; -1 when none.
    std::int32_t FindKey(std::uint16_t key) const;
    // Writes every key to the settings, in table order.
    void Save() const;

    // The keys a DJ finds on a fresh installation (see DefaultKeys): only when no key at all
    // was ever stored.
    void ApplyDefaults();

    // The program's table, made on first request.
    static TAppKeyManager& Instance();

private:
    std::vector<TAction> m_actions;
    std::vector<std::uint16_t> m_keys;
};

// The default table: (code, key). Deck 1 on the left of the keyboard, deck 2 on the right.
struct TDefaultKey
{
    std::int32_t code;
    std::uint16_t key;
};
const std::vector<TDefaultKey>& DefaultKeys();
// "Ctrl+Alt+F5", "Space", "Z": the shortcut in words; empty for 0.
std::string KeyText(std::uint16_t key);

} // namespace tornel::controllers
