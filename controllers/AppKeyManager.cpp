/*
 * Builds and keeps the keyboard table. The constructor registers every kRows entry for deck 1,
 * then every entry again for deck 2 with its code plus 100, so indices 0 to 40 are deck 1 and 41
 * to 81 are deck 2. Each registration loads the stored key for the action's string name into a
 * vector kept parallel to the actions. FindKey looks up an action by key, Save writes every key
 * back, and ApplyDefaults fills actions that have no key and were never saved from DefaultKeys
 * without reusing a taken key. KeyText turns a key into the words shown for it.
 */
#include "controllers/AppKeyManager.h"

#include <algorithm>

#include "settings/Settings.h"
#include "strings/LanguageText.h"

namespace tornel::controllers {

namespace {

using namespace skin;

// One row gives an action for both decks: its deck-1 code and the string id naming it on each
// deck; deck 2's code is this code plus 100.
struct TRow
{
    std::int32_t code;
    TStringId deck1;
    TStringId deck2;
};

constexpr TRow kRows[] = {
    {1, stridKey1BopEnter, stridKey2BopEnter},       {3, stridKey1MemoryCue, stridKey2MemoryCue},
    {4, stridKey1RevPlay, stridKey2RevPlay},         {5, stridKey1Single, stridKey2Single},
    {6, stridKey1Time, stridKey2Time},               {7, stridKey1KeyLock, stridKey2KeyLock},
    {8, stridKey1PitchRange, stridKey2PitchRange},   {9, stridKey1Pitch, stridKey2Pitch},
    {10, stridKey1Previous, stridKey2Previous},      {11, stridKey1Next, stridKey2Next},
    {12, stridKey1Next10, stridKey2Next10},          {13, stridKey1Flash1, stridKey2Flash1},
    {14, stridKey1Flash2, stridKey2Flash2},          {15, stridKey1Flash3, stridKey2Flash3},
    {16, stridKey1LoopIn, stridKey2LoopIn},          {17, stridKey1LoopOut, stridKey2LoopOut},
    {18, stridKey1Reloop, stridKey2Reloop},          {19, stridKey1Play, stridKey2Play},
    {20, stridKey1Cue, stridKey2Cue},                {21, stridKey1PitchBendUp, stridKey2PitchBendUp},
    {22, stridKey1PitchBendDn, stridKey2PitchBendDn}, {23, stridKey1Counter, stridKey2Counter},
    {24, stridKey1BPMDisplay, stridKey2BPMDisplay},  {25, stridKey1IncreasePitch, stridKey2IncreasePitch},
    {26, stridKey1DecreasePitch, stridKey2DecreasePitch},
    // The performance pads.
    {27, stridKey1HotCue1, stridKey2HotCue1},
    {28, stridKey1HotCue2, stridKey2HotCue2},
    {29, stridKey1HotCue3, stridKey2HotCue3},
    {30, stridKey1HotCue4, stridKey2HotCue4},
    {31, stridKey1HotCue5, stridKey2HotCue5},
    {32, stridKey1HotCue6, stridKey2HotCue6},
    {33, stridKey1HotCue7, stridKey2HotCue7},
    {34, stridKey1HotCue8, stridKey2HotCue8},
    {35, stridKey1Quantize, stridKey2Quantize},
    {36, stridKey1SyncLock, stridKey2SyncLock},
    {37, stridKey1BeatLoop4, stridKey2BeatLoop4},
    {38, stridKey1LoopHalve, stridKey2LoopHalve},
    {39, stridKey1LoopDouble, stridKey2LoopDouble},
    {40, stridKey1BeatJumpBack, stridKey2BeatJumpBack},
    {41, stridKey1BeatJumpForward, stridKey2BeatJumpForward},
    {42, stridKey1LoopRoll, stridKey2LoopRoll},
};

// Virtual-key codes of the keys the default table uses.
constexpr std::uint16_t kSpace = 0x20, kReturn = 0x0D, kF1 = 0x70;
constexpr std::uint16_t kSemicolon = 0xBA, kComma = 0xBC, kPeriod = 0xBE, kSlash = 0xBF;
constexpr std::uint16_t kShift = TAppKeyManager::kShift, kCtrl = TAppKeyManager::kCtrl;
constexpr std::uint16_t Letter(char c) { return static_cast<std::uint16_t>(c); }

} // namespace

TAppKeyManager::TAppKeyManager()
{
    for (const TRow& row : kRows) Register(row.code, row.deck1);
    for (const TRow& row : kRows) Register(row.code + 100, row.deck2);
}

void TAppKeyManager::Register(std::int32_t code, skin::TStringId name)
{
    // Both vectors grow together, so an index names the same action in each; only the low 16 bits
    // of the stored value are kept, the key's width.
    m_actions.push_back({code, name});
    m_keys.push_back(static_cast<std::uint16_t>(settings::KeyboardShortcut(StringIdName(name)) & 0xFFFF));
}

std::string TAppKeyManager::ActionName(std::int32_t index) const
{
    return std::string(StringIdName(m_actions.at(index).name));
}

std::string TAppKeyManager::ActionText(std::int32_t index) const
{
    return LanguageText(m_actions.at(index).name);
}

std::int32_t TAppKeyManager::FindKey(std::uint16_t key) const
{
    // 0 means no key, so it never matches an unassigned action. Otherwise the first match in table
    // order wins, deck 1 before deck 2, and the modifier bits count, so Shift+1 does not find 1.
    if (key == 0) return -1;
    const auto it = std::find(m_keys.begin(), m_keys.end(), key);
    return it == m_keys.end() ? -1 : static_cast<std::int32_t>(it - m_keys.begin());
}

void TAppKeyManager::Save() const
{
    // Keys of 0 are written too, which is what lets ApplyDefaults tell a cleared key from one
    // never saved.
    for (std::size_t i = 0; i < m_actions.size(); ++i)
        settings::SetKeyboardShortcut(StringIdName(m_actions[i].name), m_keys[i]);
}

void TAppKeyManager::ApplyDefaults()
{
    // Only an action the table never saved gets its default: once saved, a key the user cleared
    // stays clear, and an action added since (the pads) finds its key in a table saved before it.
    const auto stored = settings::Registry(settings::TStore::User).GetValueNames("Keyboard");
    // When the settings return no list of names, no action counts as saved.
    auto saved = [&stored](std::string_view name) {
        return stored && std::any_of(stored->begin(), stored->end(),
                                     [name](const std::string& s) { return s == name; });
    };
    // An entry is skipped when its key is already assigned anywhere, so defaults never duplicate a
    // key. FindKey also sees keys set earlier in this loop, so in a conflict the entry that comes
    // first in DefaultKeys wins.
    for (const TDefaultKey& entry : DefaultKeys())
        for (std::size_t i = 0; i < m_actions.size(); ++i)
            if (m_actions[i].code == entry.code && m_keys[i] == 0 && !saved(StringIdName(m_actions[i].name)) &&
                FindKey(entry.key) < 0)
                m_keys[i] = entry.key;
}

TAppKeyManager& TAppKeyManager::Instance()
{
    // The table is built on the first call, which is when the stored keys are read; later calls
    // return the same table.
    static TAppKeyManager manager;
    return manager;
}

const std::vector<TDefaultKey>& DefaultKeys()
{
    // Deck 2's codes are deck 1's plus 100. Function keys count from kF1: kF1 + 8 is 0x78, which
    // KeyText shows as F9. Digits and capital letters use their character codes as key codes, and
    // the modifier bits lie above the low byte.
    static const std::vector<TDefaultKey> keys = {
        // Deck 1: the left hand.
        {19, kSpace}, {20, Letter('Z')}, {22, Letter('A')}, {21, Letter('S')}, {26, Letter('Q')},
        {25, Letter('W')}, {16, Letter('E')}, {17, Letter('R')}, {18, Letter('D')}, {10, Letter('1')},
        {11, Letter('2')}, {13, kF1}, {14, kF1 + 1}, {15, kF1 + 2}, {7, kF1 + 3}, {23, Letter('X')},
        // Deck 2: the right hand.
        {119, kReturn}, {120, Letter('M')}, {122, Letter('K')}, {121, Letter('L')}, {126, Letter('O')},
        {125, Letter('P')}, {116, Letter('U')}, {117, Letter('I')}, {118, Letter('J')}, {110, Letter('9')},
        {111, Letter('0')}, {113, kF1 + 8}, {114, kF1 + 9}, {115, kF1 + 10}, {107, kF1 + 11}, {123, Letter('N')},
        // The pads: hot cues on the digits with Shift (deck 1) and Ctrl (deck 2); quantize, sync
        // lock, a 4-beat loop (halved with Shift, doubled with Ctrl), beat jumps and a roll.
        {27, kShift | Letter('1')}, {28, kShift | Letter('2')}, {29, kShift | Letter('3')}, {30, kShift | Letter('4')},
        {31, kShift | Letter('5')}, {32, kShift | Letter('6')}, {33, kShift | Letter('7')}, {34, kShift | Letter('8')},
        {35, Letter('T')}, {36, Letter('G')}, {37, Letter('C')}, {38, kShift | Letter('C')}, {39, kCtrl | Letter('C')},
        {40, Letter('F')}, {41, Letter('B')}, {42, Letter('V')},
        {127, kCtrl | Letter('1')}, {128, kCtrl | Letter('2')}, {129, kCtrl | Letter('3')}, {130, kCtrl | Letter('4')},
        {131, kCtrl | Letter('5')}, {132, kCtrl | Letter('6')}, {133, kCtrl | Letter('7')}, {134, kCtrl | Letter('8')},
        {135, Letter('Y')}, {136, Letter('H')}, {137, kComma}, {138, kShift | kComma}, {139, kCtrl | kComma},
        {140, kSemicolon}, {141, kSlash}, {142, kPeriod},
    };
    return keys;
}

std::string KeyText(std::uint16_t key)
{
    if (key == 0) return {};
    std::string text;
    // The modifier words always come in the order Ctrl, Alt, Shift; only the low byte picks the
    // key name.
    if (key & TAppKeyManager::kCtrl) text += "Ctrl+";
    if (key & TAppKeyManager::kAlt) text += "Alt+";
    if (key & TAppKeyManager::kShift) text += "Shift+";
    const int vk = key & 0xFF;
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return text + static_cast<char>(vk);
    // Codes 0x70 to 0x87 read as F1 to F24, and 0x60 to 0x69 as Num 0 to Num 9.
    if (vk >= 0x70 && vk <= 0x87) return text + "F" + std::to_string(vk - 0x6F);
    if (vk >= 0x60 && vk <= 0x69) return text + "Num " + std::to_string(vk - 0x60);
    switch (vk) {
    case 0x20: return text + "Space";
    case 0x0D: return text + "Enter";
    case 0x09: return text + "Tab";
    case 0x08: return text + "Backspace";
    case 0x1B: return text + "Esc";
    case 0x21: return text + "Page Up";
    case 0x22: return text + "Page Down";
    case 0x23: return text + "End";
    case 0x24: return text + "Home";
    case 0x25: return text + "Left";
    case 0x26: return text + "Up";
    case 0x27: return text + "Right";
    case 0x28: return text + "Down";
    case 0x2D: return text + "Ins";
    case 0x2E: return text + "Del";
    case 0xBA: return text + ";";
    case 0xBB: return text + "=";
    case 0xBC: return text + ",";
    case 0xBD: return text + "-";
    case 0xBE: return text + ".";
    case 0xBF: return text + "/";
    case 0xC0: return text + "`";
    case 0xDB: return text + "[";
    case 0xDC: return text + "\\";
    case 0xDD: return text + "]";
    case 0xDE: return text + "'";
    // Any other code is shown by its decimal value, so 0x91 becomes "Key 145".
    default: return text + "Key " + std::to_string(vk);
    }
}

} // namespace tornel::controllers
