#pragma once
// Named parameter sets of one effect, kept in the user's settings store under
// "Effects\<owner>\<effect>" as the bytes the effect itself wrote, with the preset menu's logic.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "platform/registry/VRegistry.h"

namespace tornel::effects {

// What a preset stores: the state of an object, written to and read from a byte stream.
struct IPresetSource : com::IUnknown
{
    TORNEL_INTERFACE_ID("{A9478D02-ABF1-4042-8938-85DCBD92B795}");
    virtual void SavePreset(com::IUnknown* owner, com::IStream* stream) = 0;
    virtual void LoadPreset(com::IUnknown* owner, com::IStream* stream) = 0;

protected:
    ~IPresetSource() = default;
};

// A stream over bytes in memory.
com::TComPtr<com::IStream> NewMemoryStream(std::vector<std::uint8_t> bytes = {});
// The bytes of a stream made by NewMemoryStream.
std::vector<std::uint8_t> MemoryStreamBytes(com::IStream* stream);

// The preset source of an effect: the effect's own persisted form. LoadPreset answers nothing,
// but a refused preset leaves the effect as it was.
com::TComPtr<IPresetSource> NewDMOPresetSource(com::IUnknown* dmo);
// Whether the last LoadPreset of a source made by NewDMOPresetSource was accepted.
bool LastLoadAccepted(IPresetSource* source);

// What the GUI offers the preset menu.
struct TPresetMenuUI
{
    // Shows the items (separators are "-"); answers the number of the chosen item (items other
    // than separators numbered from 1; checked: the number shown checked, 0 none); 0 = none.
    std::function<std::int32_t(const std::vector<std::string>& items, std::int32_t checked)> popup;
    // A yes/no question; true for yes.
    std::function<bool(const std::string& question)> confirm;
    // The name dialog: the proposal, and the validator OK obeys; none when cancelled.
    std::function<std::optional<std::string>(const std::string& proposal,
                                             std::function<bool(const std::string&)> valid)> askName;
};
void SetPresetMenuUI(TPresetMenuUI ui);

class TRegPresets
{
public:
    // keyPath: relative to the registry's base ("Effects\Player1\Flanger").
    TRegPresets(platform::TVRegistry& registry, com::TComPtr<IPresetSource> source, std::string keyPath,
                std::string namePattern);

    std::int32_t Count() const { return static_cast<std::int32_t>(m_names.size()); }
    const std::vector<std::string>& Names() const { return m_names; }
    std::int32_t Current() const { return m_current; }
    // The name at index; outside the list the proposal for a new preset.
    std::string PresetName(std::int32_t index) const;
    void SaveAs(const std::string& name);
    // overwrite: the current preset (when there is one), else a new one; ask: the name dialog.
    bool Save(bool overwrite, bool ask);
    // False when there is no such preset or its bytes were refused (the state is kept then).
    bool LoadByName(const std::string& name);
    void Select(std::int32_t index);
    void DeleteCurrent();
    void LoadDefaults();
    bool IsValidName(const std::string& name) const;
    bool Has(const std::string& name) const { return IndexOf(name) >= 0; }

    // The preset menu: its items, and what a choice does. Answers true when the state changed
    // (the owner refreshes its parameters then).
    std::vector<std::string> MenuItems() const;
    bool RunMenu();
    bool Choose(std::int32_t number);

private:
    void Reread();
    std::int32_t IndexOf(const std::string& name) const;
    std::string ValuePath(const std::string& name) const { return m_keyPath + "\\" + name; }

    platform::TVRegistry& m_registry;
    com::TComPtr<IPresetSource> m_source;
    std::string m_keyPath;
    std::string m_pattern;
    std::vector<std::string> m_names;
    std::int32_t m_current = -1;
    std::vector<std::uint8_t> m_defaults;
};

} // namespace tornel::effects
