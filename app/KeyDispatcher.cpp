/*
 * Filters key events on the application's widgets and turns the keys found in the keyboard table
 * into deck actions. eventFilter first lets through anything that is not a key on a skin window,
 * and any key an editing field or a focused list uses. ShortcutOf then packs the key and its
 * modifiers into the table's 16-bit form, FindKey looks it up, and Act runs the found action code
 * on deck 1 or deck 2 through TAppRoot. Both press and release reach Act, so held actions such as
 * bend and loop roll end on release.
 */
#include "app/KeyDispatcher.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "app/AppRoot.h"
#include "controllers/AppKeyManager.h"
#include "skin/SkinForm.h"

namespace tornel::app {

using controllers::TAppKeyManager;

TKeyDispatcher::TKeyDispatcher(TAppRoot& root, TAppKeyManager& keys) : m_root(root), m_keys(keys) {}

// Letters and digits keep Qt's own value, which fits a byte because those Qt keys equal their
// character codes. F-keys count up from 0x70, so F3 gives 0x70 + 2 = 0x72. The listed keys map one
// by one, and any other key gives 0, which callers treat as no shortcut.
std::uint8_t TKeyDispatcher::VirtualKey(int key)
{
    if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) return static_cast<std::uint8_t>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<std::uint8_t>(0x70 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Space: return 0x20;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 0x0D;
    case Qt::Key_Tab: return 0x09;
    case Qt::Key_Backspace: return 0x08;
    case Qt::Key_Escape: return 0x1B;
    case Qt::Key_PageUp: return 0x21;
    case Qt::Key_PageDown: return 0x22;
    case Qt::Key_End: return 0x23;
    case Qt::Key_Home: return 0x24;
    case Qt::Key_Left: return 0x25;
    case Qt::Key_Up: return 0x26;
    case Qt::Key_Right: return 0x27;
    case Qt::Key_Down: return 0x28;
    case Qt::Key_Insert: return 0x2D;
    case Qt::Key_Delete: return 0x2E;
    case Qt::Key_Semicolon: return 0xBA;
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Comma: return 0xBC;
    case Qt::Key_Minus: return 0xBD;
    case Qt::Key_Period: return 0xBE;
    case Qt::Key_Slash: return 0xBF;
    case Qt::Key_QuoteLeft: return 0xC0;
    case Qt::Key_BracketLeft: return 0xDB;
    case Qt::Key_Backslash: return 0xDC;
    case Qt::Key_BracketRight: return 0xDD;
    case Qt::Key_Apostrophe: return 0xDE;
    default: return 0;
    }
}

// The key's code fills the low byte and each held modifier ORs in its TAppKeyManager bit, so
// Ctrl+P gives 'P' | kCtrl. A key without a code yields 0 whatever the modifiers, so a modifier
// pressed alone never matches a table entry.
std::uint16_t TKeyDispatcher::ShortcutOf(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const std::uint8_t vk = VirtualKey(qtKey);
    if (vk == 0) return 0;
    std::uint16_t key = vk;
    if (modifiers & Qt::ShiftModifier) key |= TAppKeyManager::kShift;
    if (modifiers & Qt::ControlModifier) key |= TAppKeyManager::kCtrl;
    if (modifiers & Qt::AltModifier) key |= TAppKeyManager::kAlt;
    return key;
}

std::uint16_t TKeyDispatcher::ShortcutOf(const QKeyEvent& event)
{
    // Shift changes the key Qt reports for digits and punctuation; the native key does not.
    int key = event.key();
    // Only when Shift is held and Qt's key has no code does a native lowercase letter or digit
    // replace it. A shifted digit reported as punctuation then still maps to its digit's code,
    // with the Shift bit added.
    if ((event.modifiers() & Qt::ShiftModifier) && VirtualKey(key) == 0) {
        const quint32 native = event.nativeVirtualKey();
        if (native >= 'a' && native <= 'z') key = Qt::Key_A + static_cast<int>(native - 'a');
        else if (native >= '0' && native <= '9') key = Qt::Key_0 + static_cast<int>(native - '0');
    }
    // The keypad flag is dropped, so keypad keys give the same shortcut as the main keys.
    return ShortcutOf(key, event.modifiers() & ~Qt::KeypadModifier);
}

// The code picks the deck: above 100 is deck 2 and the action is code - 100, so 129 is deck 2's
// action 29, hot cue 3. The return value tells the filter whether to consume the key.
bool TKeyDispatcher::Act(std::int32_t code, bool press)
{
    deck::TPlayerObject* player = code > 100 ? m_root.Player2() : m_root.Player1();
    // With no deck object the key is not consumed.
    if (!player) return false;
    deck::TPlayerUIObject& deck = player->Deck();
    const std::int32_t action = code > 100 ? code - 100 : code;
    // The loop roll plays while held.
    if (action == 42) {
        if (press) deck.RollPress(0.5);
        else deck.RollRelease();
        return true;
    }
    // Pitch bend acts while held.
    if (action == 21 || action == 22) {
        if (!press)
            deck.BendRelease();
        else if (action == 21)
            deck.BendUp();
        else
            deck.BendDown();
        return true;
    }
    // Releasing any other action does nothing, but the release is still consumed when its action
    // lies in 1..42, matching its press.
    if (!press) return action >= 1 && action <= 42;
    switch (action) {
    case 1: deck.PressBop(); return true;
    case 3: deck.ToggleMemoryCue(); return true;
    case 4: deck.SetReverse(!deck.Reverse()); return true;
    case 5: deck.ToggleSingle(); return true;
    case 6: deck.ToggleTimeMode(); return true;
    case 7: deck.ToggleKeyLock(); return true;
    case 8: deck.CyclePitchRange(); return true;
    case 9: deck.TogglePitchEnabled(); return true;
    case 10: deck.Previous(); return true;
    case 11: deck.Next(); return true;
    case 12: deck.Next10(); return true;
    case 13: player->Press1(); return true;
    case 14: player->Press2(); return true;
    case 15: player->Press3(); return true;
    case 16: deck.PressLoopIn(); return true;
    case 17: deck.PressLoopOut(); return true;
    case 18: deck.PressReloop(); return true;
    case 19: deck.PressPlay(); return true;
    case 20: deck.PressCue(); return true;
    case 23: deck.TapBpm(); return true;
    case 24: deck.ToggleBpmDisplay(); return true;
    case 25: deck.SetPitchSlider(deck.PitchSlider() + kPitchStep); return true;
    case 26: deck.SetPitchSlider(deck.PitchSlider() - kPitchStep); return true;
    case 35: deck.SetQuantize(!deck.Quantize()); return true;
    case 36:
        // Sync lock lives on the players' shared logic, keyed by deck number 1 or 2. Without
        // players the key is still consumed and does nothing.
        if (deck::TPlayersObject* players = m_root.Players()) {
            const std::int32_t n = code > 100 ? 2 : 1;
            players->Logic().SetSyncLock(n, !players->Logic().SyncLock(n));
        }
        return true;
    case 37: deck.BeatLoop(4); return true;
    case 38: deck.HalveLoop(); return true;
    case 39: deck.DoubleLoop(); return true;
    case 40: deck.BeatJump(-4); return true;
    case 41: deck.BeatJump(4); return true;
    default:
        // Codes 27..34 are the eight hot cues: action 27 presses hot cue 1.
        if (action >= 27 && action <= 34) {
            deck.PressHotCue(action - 26);
            return true;
        }
        return false;
    }
}

// receiver is the widget the key was sent to, not QApplication's focus widget. Editable combo
// boxes count as fields; read-only ones do not.
bool TKeyDispatcher::Enabled(QWidget* receiver) const
{
    // Only keys that reach a skin window of Tornel, never a dialog's, never while a dialog waits
    // for its answer, and never while the user types into a field.
    if (!qobject_cast<skin::TSkinForm*>(receiver->window())) return false;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) return false;
    QWidget* focus = receiver;
    return !(qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
             qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
             qobject_cast<QKeySequenceEdit*>(focus) || (qobject_cast<QComboBox*>(focus) && qobject_cast<QComboBox*>(focus)->isEditable()));
}

bool TKeyDispatcher::ListKey(QWidget* receiver, int qtKey)
{
    // A list (a playlist, the library's navigator and grid) moves and acts with these keys:
    // Enter loads the row, the arrows and pages move, Delete and Backspace edit or go back.
    bool list = false;
    // Walks up from the focused widget to its window, so a key sent to a list's viewport or
    // another child of it still counts as the list's.
    for (QWidget* w = receiver; w && !list; w = w->parentWidget()) {
        list = qobject_cast<QAbstractItemView*>(w) != nullptr;
        if (w->isWindow()) break;
    }
    if (!list) return false;
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Delete:
    case Qt::Key_Backspace: return true;
    default: return false;
    }
}

bool TKeyDispatcher::eventFilter(QObject* watched, QEvent* event)
{
    // Everything other than key presses and releases passes on untouched.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    // The first widget a key reaches acts on it; consuming it stops its way up the parents.
    if (!watched->isWidgetType()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!Enabled(static_cast<QWidget*>(watched))) return false;
    // A key a list ignores travels on to its window: the list that has the focus still owns it.
    QWidget* focus = QApplication::focusWidget();
    // The focused widget decides list keys, even when watched is a parent receiving the event on
    // its way up.
    if (ListKey(focus ? focus : static_cast<QWidget*>(watched), key->key())) return false;
    const std::int32_t index = m_keys.FindKey(ShortcutOf(*key));
    // Keys not in the table pass on to the widget.
    if (index < 0) return false;
    const bool press = event->type() == QEvent::KeyPress;
    // This check comes after the lookup, so repeats of unmapped keys still reach their widgets,
    // while a mapped key's repeats are swallowed without acting.
    if (key->isAutoRepeat()) return true; // a held key acts once (a bend holds by itself)
    return Act(m_keys.Action(index).code, press);
}

} // namespace tornel::app
