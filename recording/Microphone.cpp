/*
 * Implements the skin object over the microphone player. It owns the player, restores and saves
 * its volume in percent, makes the effect objects on first need and maps skin names to play,
 * volume and effect-button bindings. The effects reach the player's effect host only through a
 * shared pointer slot that the destructor clears, so an effect still held elsewhere finds no host
 * afterwards. Display ticks poll the player's playing state and its line-change counter, and tell
 * the skin which properties changed.
 */
#include "recording/Microphone.h"

#include <cmath>

#include "settings/Settings.h"
#include "effects/EffectDMO.h"
#include "platform/formats/DSHelpers.h"
#include "foundation/Bindings.h"
#include "foundation/PropertyNotify.h"

namespace tornel::recording {

using namespace foundation;

// m_player is declared before m_hostOwner, so it is already set when the slot takes its address;
// reordering the members would store a null player.
TMicObject::TMicObject(std::unique_ptr<TMicPlayer> player, std::string registeredName)
    : m_player(std::move(player)), m_registeredName(std::move(registeredName)),
      m_hostOwner(std::make_shared<TMicPlayer*>(m_player.get()))
{
    // The voice comes back at the level the DJ left it.
    m_volumeAsRead = settings::MicVolume();
    // Sets both m_volume and the player's attenuation, so the player starts at the stored level
    // rather than its own default.
    SetVolume(m_volumeAsRead);
}

TMicObject::~TMicObject()
{
    // Only a level this program changed is written: another program running beside this one may
    // have changed it meanwhile.
    try {
        // Rounded, not truncated: 72.6 percent is saved as 73, and when that equals the level read
        // at start nothing is written.
        const auto volume = static_cast<std::int32_t>(std::lround(m_volume));
        if (volume != m_volumeAsRead) settings::SetMicVolume(volume);
    } catch (...) {
        // A store that cannot be written keeps the previous level.
    }
    // The effects leave the host before the player (and its host) goes; one that a skin
    // element still holds finds no host afterwards.
    for (auto& effect : m_effects)
        if (effect->IsEnabled()) effect->Toggle();
    *m_hostOwner = nullptr;
    // Toggling off above still reaches the player through the slot, so EffectsChanged runs; only
    // after that are the objects released, and the player last.
    m_effects.clear();
    m_player.reset();
}

void TMicObject::CreateEffects()
{
    // Runs once: later calls stop at the non-empty check, and without a player no effects are made
    // and Effects() stays empty.
    if (!m_effects.empty() || !m_player) return;
    // Weak, because the lambdas can outlive this object when an effect is held elsewhere; lock()
    // then yields nothing or a null slot.
    std::weak_ptr<TMicPlayer*> owner = m_hostOwner;
    auto hostLookup = [owner]() -> effects::TDMOEngine* {
        const auto player = owner.lock();
        return player && *player ? (*player)->EffectHost() : nullptr;
    };
    // The path update runs on every switch, on or off; switching off also hides that effect's
    // view, since hideOnly is true.
    auto switched = [this, owner](const std::string& name, bool on) {
        const auto player = owner.lock();
        if (!player || !*player) return;
        // An effect on takes the voice through the software path, where it is heard.
        (*player)->EffectsChanged();
        if (!on && m_viewToggle) m_viewToggle(name + "MicView", true);
    };
    m_effects = effects::NewEffectObjects(m_registeredName, switched, hostLookup);
}

const std::vector<com::TComPtr<effects::TEffectObject>>& TMicObject::Effects()
{
    CreateEffects();
    return m_effects;
}

effects::TEffectObject* TMicObject::EffectOfButton(std::int32_t button)
{
    // Buttons outside 1..kButtons, such as 0 or 4, have no effect; the effect's name is read from
    // the settings on every call.
    if (button < 1 || button > kButtons) return nullptr;
    const std::string name = settings::FxButton(button);
    for (auto& effect : Effects())
        if (effect->Name() == name) return effect.Get();
    return nullptr;
}

void TMicObject::TogglePlay()
{
    if (m_player) m_player->SetPlaying(!m_player->Playing());
}

void TMicObject::SetVolume(double percent)
{
    m_volume = percent;
    // The int cast truncates: 49.7 percent is sent as 49, while m_volume keeps 49.7.
    if (m_player) m_player->SetVolume(engine::PercentToAttenuation(static_cast<std::int32_t>(percent)));
}

bool TMicObject::GetChild(const std::string& name, com::TComPtr<ISkinObject>& child)
{
    for (auto& effect : Effects())
        if (effect->Name() == name) {
            child = com::TComPtr<ISkinObject>(static_cast<ISkinObject*>(effect.Get()));
            return true;
        }
    return false;
}

bool TMicObject::Bind(const std::string& name, com::IUnknown* element)
{
    if (name == "Play") {
        BindPress(element, [this] { TogglePlay(); });
        return true;
    }
    if (name == "ViewPlay") {
        BindIndex(element, [this] { return m_player && m_player->Playing() ? 1 : 0; });
        return true;
    }
    if (name == "Volume") {
        // Reads m_volume, which ticks also update from the mixer line, and writes through
        // SetVolume so the player follows.
        BindRange(element, 0, 100, [this] { return m_volume; }, [this](double& value) { SetVolume(value); });
        return true;
    }
    // Only Flash1..Flash3 match; their alternative command can show the view as well as hide it.
    for (std::int32_t n = 1; n <= kButtons; ++n) {
        if (name != "Flash" + std::to_string(n)) continue;
        BindSwitch(element, [this, n] { return IsEffectOn(n); });
        BindCommand(element, [this, n] { ToggleEffect(n); });
        BindAltCommand(element, [this, n](const std::string&, std::int32_t) { ToggleEffectView(n); });
        return true;
    }
    return false;
}

void TMicObject::GetEffectNames(std::vector<std::string>& names)
{
    for (auto& effect : Effects()) names.push_back(effect->Name());
}

bool TMicObject::IsEffectOn(std::int32_t button)
{
    effects::TEffectObject* effect = EffectOfButton(button);
    return effect && effect->IsEnabled();
}

void TMicObject::ToggleEffect(std::int32_t button)
{
    if (effects::TEffectObject* effect = EffectOfButton(button)) effect->Toggle();
}

void TMicObject::ToggleEffectView(std::int32_t button)
{
    effects::TEffectObject* effect = EffectOfButton(button);
    if (effect && m_viewToggle) m_viewToggle(effect->Name() + "MicView", false);
}

void TMicObject::Update(std::int32_t code, INotifier*, void*)
{
    // Only display ticks are handled; any other code is ignored.
    if (code != kTickCode) return;
    std::vector<std::string> changed;
    const bool playing = m_player && m_player->Playing();
    if (playing != m_shownPlaying) {
        m_shownPlaying = playing;
        changed.push_back("ViewPlay");
    }
    // The input's line was turned from outside (the mixer of the desktop or the card).
    if (m_player && m_player->LineChanges() != m_seenLineChanges) {
        // A counter rather than the percent marks a change, so several line changes between ticks
        // count as one; only a percent that differs from the shown volume is announced.
        m_seenLineChanges = m_player->LineChanges();
        const double percent = m_player->LinePercent();
        if (percent != m_volume) {
            m_volume = percent;
            changed.push_back("Volume");
        }
    }
    // One notification carries every property that changed in this tick.
    if (!changed.empty()) NotifyPropertiesChanged(Notifier(), changed);
}

} // namespace tornel::recording
