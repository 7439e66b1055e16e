/*
 * Keeps an effect's named presets as binary values under one registry key and moves them to and
 * from the effect as memory streams. A preset source saves or loads the effect's state through
 * IPersistStream. TRegPresets holds the list of names, re-read after every write or delete, and
 * the index of the current preset, which is -1 for none. The preset menu lists the names, then the
 * fixed items, and Choose maps the chosen number back. The popup, name and confirm dialogs come
 * from callbacks installed with SetPresetMenuUI.
 */
#include "effects/RegPresets.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "platform/com/MemoryStream.h"
#include "strings/LanguageText.h"
#include "strings/StringIds.h"
#include "strings/TextFormat.h"

namespace tornel::effects {

namespace {

using com::TMemoryStream;

// The first argument of both methods is ignored; all state goes through the wrapped DMO's
// IPersistStream.
class TDMOPresetSource final : public com::TComObject<IPresetSource>
{
public:
    explicit TDMOPresetSource(com::IUnknown* dmo) : m_dmo(dmo) {}
    void SavePreset(com::IUnknown*, com::IStream* stream) override
    {
        com::TComPtr<com::IPersistStream> persist;
        if (!m_dmo || com::Failed(m_dmo->QueryInterface(com::IPersistStream::IID, reinterpret_cast<void**>(persist.Put()))))
            return;
        persist->Save(stream, true);
    }
    void LoadPreset(com::IUnknown*, com::IStream* stream) override
    {
        // The flag is cleared first, so a load that returns early reads as refused in
        // LastLoadAccepted.
        accepted = false;
        com::TComPtr<com::IPersistStream> persist;
        std::uint64_t size = 0;
        if (!m_dmo || !stream || com::Failed(stream->GetSize(&size)) || size == 0) return;
        if (com::Failed(m_dmo->QueryInterface(com::IPersistStream::IID, reinterpret_cast<void**>(persist.Put())))) return;
        // The effect checks the whole preset before it takes any of it; a short or damaged one
        // is refused and leaves the effect as it was. Trailing bytes are damage too.
        const com::HRESULT hr = persist->Load(stream);
        std::uint64_t position = 0;
        stream->Seek(0, com::TStreamSeek::Current, &position);
        // A stored value of 44 bytes that the effect reads only 40 of leaves the position at 40,
        // not 44, so the load is refused.
        accepted = com::Succeeded(hr) && position == size;
    }
    bool accepted = false;

private:
    com::TComPtr<com::IUnknown> m_dmo;
};

// Each callback is empty until SetPresetMenuUI fills it, and every use checks it first.
TPresetMenuUI g_menuUI;

// Names compare without case, so "Bass" and "bass" are the same preset for IndexOf and
// IsValidName.
bool SameName(const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

} // namespace

com::TComPtr<com::IStream> NewMemoryStream(std::vector<std::uint8_t> bytes)
{
    return com::TComPtr<com::IStream>(com::MakeComObject<TMemoryStream>(std::move(bytes)));
}

std::vector<std::uint8_t> MemoryStreamBytes(com::IStream* stream)
{
    // Only streams made by NewMemoryStream give their bytes; any other stream yields an empty
    // vector.
    auto* memory = dynamic_cast<TMemoryStream*>(stream);
    return memory ? memory->Bytes() : std::vector<std::uint8_t>{};
}

com::TComPtr<IPresetSource> NewDMOPresetSource(com::IUnknown* dmo)
{
    return com::TComPtr<IPresetSource>(com::MakeComObject<TDMOPresetSource>(dmo));
}

bool LastLoadAccepted(IPresetSource* source)
{
    auto* dmo = dynamic_cast<TDMOPresetSource*>(source);
    return dmo && dmo->accepted;
}

void SetPresetMenuUI(TPresetMenuUI ui) { g_menuUI = std::move(ui); }

TRegPresets::TRegPresets(platform::TVRegistry& registry, com::TComPtr<IPresetSource> source, std::string keyPath,
                         std::string namePattern)
    : m_registry(registry), m_source(std::move(source)), m_keyPath(std::move(keyPath)), m_pattern(std::move(namePattern))
{
    // The effect's state at construction becomes the defaults that LoadDefaults restores. With no
    // source, the defaults are empty.
    auto snapshot = NewMemoryStream();
    if (m_source) m_source->SavePreset(nullptr, snapshot.Get());
    m_defaults = MemoryStreamBytes(snapshot.Get());
    Reread();
}

void TRegPresets::Reread()
{
    // A missing key gives an empty list.
    m_names = m_registry.GetValueNames(m_keyPath).value_or(std::vector<std::string>{});
}

std::int32_t TRegPresets::IndexOf(const std::string& name) const
{
    for (std::size_t i = 0; i < m_names.size(); ++i)
        if (SameName(m_names[i], name)) return static_cast<std::int32_t>(i);
    return -1;
}

std::string TRegPresets::PresetName(std::int32_t index) const
{
    if (index >= 0 && index < Count()) return m_names[static_cast<std::size_t>(index)];
    // An index outside the list names a new preset from the pattern and Count() + 1. With 3
    // presets and a pattern that cannot be formatted, the name is "Preset_4".
    if (auto text = skin::FormatText(m_pattern, {Count() + 1})) return *text;
    return "Preset_" + std::to_string(Count() + 1);
}

void TRegPresets::SaveAs(const std::string& name)
{
    if (!m_source || name.empty()) return;
    auto stream = NewMemoryStream();
    m_source->SavePreset(nullptr, stream.Get());
    const auto bytes = MemoryStreamBytes(stream.Get());
    // An empty save writes nothing, and an existing name has its value overwritten.
    if (!bytes.empty()) m_registry.WriteBinary(ValuePath(name), bytes);
    Reread();
}

bool TRegPresets::Save(bool overwrite, bool ask)
{
    // Count() is never a valid index, so through PresetName it yields a fresh name.
    const std::int32_t target = overwrite && m_current >= 0 ? m_current : Count();
    std::string name = PresetName(target);
    if (ask) {
        if (!g_menuUI.askName) return false;
        auto chosen = g_menuUI.askName(name, [this](const std::string& n) { return IsValidName(n); });
        // The dialog's OK obeys the validator; a name arriving otherwise is still checked.
        if (!chosen || !IsValidName(*chosen)) return false;
        name = *chosen;
    }
    SaveAs(name);
    // The index comes from the re-read list, so a failed write leaves -1 and returns false.
    m_current = IndexOf(name);
    return m_current >= 0;
}

bool TRegPresets::LoadByName(const std::string& name)
{
    // The selection follows the name even when the load then fails; an unknown name clears it.
    m_current = IndexOf(name);
    if (m_current < 0 || !m_source) return false;
    auto bytes = m_registry.ReadBinary(ValuePath(m_names[static_cast<std::size_t>(m_current)]));
    if (!bytes) return false;
    auto stream = NewMemoryStream(std::move(*bytes));
    m_source->LoadPreset(nullptr, stream.Get());
    return LastLoadAccepted(m_source.Get());
}

void TRegPresets::Select(std::int32_t index)
{
    if (index < 0) {
        m_current = -1;
        return;
    }
    LoadByName(PresetName(index));
}

void TRegPresets::DeleteCurrent()
{
    if (m_current >= 0 && m_current < Count()) m_registry.DeleteValue(ValuePath(m_names[static_cast<std::size_t>(m_current)]));
    m_current = -1;
    Reread();
}

void TRegPresets::LoadDefaults()
{
    if (!m_source) return;
    auto stream = NewMemoryStream(m_defaults);
    // Whether the effect accepts the defaults is not checked.
    m_source->LoadPreset(nullptr, stream.Get());
}

bool TRegPresets::IsValidName(const std::string& name) const
{
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_'))
            return false;
    // A used name, in any case, is refused, so asking for a name never overwrites a preset.
    return IndexOf(name) < 0;
}

std::vector<std::string> TRegPresets::MenuItems() const
{
    std::vector<std::string> items = m_names;
    // The separator appears only between presets and fixed items; Choose does not count it.
    if (!items.empty()) items.push_back("-");
    items.push_back(skin::LanguageText(skin::stridDefaultPreset));
    if (m_current >= 0) {
        items.push_back(skin::LanguageText(skin::stridDeletePreset));
        items.push_back(skin::LanguageText(skin::stridSavePreset));
    }
    items.push_back(skin::LanguageText(skin::stridNewPreset));
    return items;
}

bool TRegPresets::RunMenu()
{
    if (!g_menuUI.popup) return false;
    // The current preset's number in Choose's numbering is given, or 0 when none.
    return Choose(g_menuUI.popup(MenuItems(), m_current + 1));
}

bool TRegPresets::Choose(std::int32_t number)
{
    // Numbers run over the items that are not separators, from 1: the presets first, then the
    // fixed items.
    if (number <= 0) return false;
    if (number <= Count()) {
        Select(number - 1);
        return true;
    }
    // With 3 presets and a current one, 4 is defaults, 5 delete, 6 save and 7 new. With none
    // current, 4 is defaults and 5 new.
    std::int32_t fixed = number - Count(); // 1: defaults, then delete/save when there is a current preset, then new
    if (fixed == 1) {
        LoadDefaults();
        return true;
    }
    if (m_current >= 0) {
        if (fixed == 2) {
            if (g_menuUI.confirm && g_menuUI.confirm(skin::LanguageText(skin::stridDeletePresetConfirm))) DeleteCurrent();
            // Only a preset item or the defaults return true, whether or not the load was
            // accepted.
            return false;
        }
        if (fixed == 3) {
            if (g_menuUI.confirm && g_menuUI.confirm(skin::LanguageText(skin::stridOverwritePresetConfirm))) Save(true, false);
            return false;
        }
        // Shifting by two lands "new" on 2 in both layouts.
        fixed -= 2;
    }
    if (fixed == 2) Save(false, true);
    return false;
}

} // namespace tornel::effects
