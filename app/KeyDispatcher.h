#pragma once
// Turns key presses into deck actions while a Tornel window is active: each key of the keyboard
// table (TAppKeyManager) acts on its deck as the skin's button would. Pitch bend acts while its
// key is held; the other actions act once per press (a held key does not repeat them). Keys typed
// into a text field, or into a dialog, are left alone, and so are the keys a list moves and acts
// with while it has the focus (Enter, arrows, pages, Home, End, Delete, Backspace): Enter in a
// playlist loads its row there, not deck 2's Play. GUI thread only.

#include <QObject>
#include <cstdint>

class QKeyEvent;
class QWidget;

namespace tornel::controllers {
class TAppKeyManager;
}

namespace tornel::app {

class TAppRoot;

class TKeyDispatcher final : public QObject
{
public:
    // The step of the pitch cursor keys, in slider units (-1..1): just past the dead zone.
    static constexpr float kPitchStep = 0.025f;

    TKeyDispatcher(TAppRoot& root, controllers::TAppKeyManager& keys);

    // The 16-bit shortcut of a key event (virtual-key code and modifier bits); 0 for a key that
    // has no code or a modifier pressed alone.
    static std::uint16_t ShortcutOf(const QKeyEvent& event);
    static std::uint16_t ShortcutOf(int qtKey, Qt::KeyboardModifiers modifiers);
    // The virtual-key code of a Qt key; 0 when it has none.
    static std::uint8_t VirtualKey(int qtKey);

    // Runs the action of that code (1..26 deck 1, 101..126 deck 2); press false: the key went up.
    // False when the code is not an action.
    bool Act(std::int32_t code, bool press);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Whether the key is one a list under receiver (the focused widget) uses itself.
    static bool ListKey(QWidget* receiver, int qtKey);

private:
    bool Enabled(QWidget* receiver) const;

    TAppRoot& m_root;
    controllers::TAppKeyManager& m_keys;
};

} // namespace tornel::app
