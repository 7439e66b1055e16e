#include "recording/Microphone.h"

#include "app/Settings.h"
#include "effects/EffectDMO.h"
#include "engine/DSHelpers.h"
#include "foundation/Bindings.h"
#include "foundation/PropertyNotify.h"

namespace tornel::recording {

using namespace foundation;

TMicEffect::TMicEffect(std::string name, std::string ownerName, effects::TDMOEngine* host,
                       com::TComPtr<com::IUnknown> dmo, TSwitched switched)
    : m_name(std::move(name)), m_ownerName(std::move(ownerName)), m_host(host), m_dmo(std::move(dmo)),
      m_switched(std::move(switched))
{
}

TMicEffect::~TMicEffect() { Detach(); }

void TMicEffect::Detach()
{
    if (m_enabled && m_host) m_host->Remove(m_name);
    m_enabled = false;
    m_host = nullptr;
}

void TMicEffect::SetEnabled(bool on)
{
    if (on == m_enabled || !m_host) return;
    if (on) m_host->Add(m_dmo.Get(), m_name);
    else m_host->Remove(m_name);
    m_enabled = on;
    if (m_switched) m_switched(*this);
}

bool TMicEffect::GetChild(const std::string&, com::TComPtr<ISkinObject>&) { return false; }

bool TMicEffect::Bind(const std::string& name, com::IUnknown* element)
{
    if (name != "Enabled") return false;
    BindSwitch(element, [this] { return m_enabled; });
    BindCommand(element, [this] { Toggle(); });
    return true;
}

TMicObject::TMicObject(std::unique_ptr<TMicPlayer> player, std::string registeredName)
    : m_player(std::move(player)), m_registeredName(std::move(registeredName))
{
}

TMicObject::~TMicObject()
{
    // The effects leave the host before the player (and its host) goes, also those that a
    // skin element still holds.
    for (auto& effect : m_effects) effect->Detach();
    m_effects.clear();
    m_player.reset();
}

void TMicObject::CreateEffects()
{
    if (!m_effects.empty() || !m_player) return;
    struct TKind
    {
        const char* name;
        const GUID* clsid; // none: the graphic equaliser
    };
    static const TKind kKinds[] = {
        {"Gargle", &effects::CLSID_TornelGargle},       {"Flanger", &effects::CLSID_TornelFlanger},
        {"GraphicEq", nullptr},                          {"Reverb", &effects::CLSID_TornelReverb},
        {"Echo", &effects::CLSID_TornelEcho},           {"Distortion", &effects::CLSID_TornelDistortion},
        {"Compressor", &effects::CLSID_TornelCompressor}, {"Chorus", &effects::CLSID_TornelChorus},
    };
    for (const TKind& kind : kKinds) {
        com::TComPtr<com::IUnknown> dmo;
        if (kind.clsid) {
            if (effects::CreateEffectDMO(*kind.clsid, com::IUnknown::IID, dmo.PutVoid()) < 0) continue;
        } else {
            auto eq = com::MakeComObject<effects::TGraphicEqDMO>();
            eq->QueryInterface(com::IUnknown::IID, dmo.PutVoid());
        }
        m_effects.push_back(NewObject<TMicEffect>(kind.name, m_registeredName, m_player->EffectHost(), dmo,
                                                  [this](TMicEffect& effect) {
                                                      if (!effect.IsEnabled() && m_viewToggle)
                                                          m_viewToggle(effect.Name() + "MicView", true);
                                                  }));
    }
}

const std::vector<com::TComPtr<TMicEffect>>& TMicObject::Effects()
{
    CreateEffects();
    return m_effects;
}

TMicEffect* TMicObject::EffectOfButton(std::int32_t button)
{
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
        BindRange(element, 0, 100, [this] { return m_volume; }, [this](double& value) { SetVolume(value); });
        return true;
    }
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
    TMicEffect* effect = EffectOfButton(button);
    return effect && effect->IsEnabled();
}

void TMicObject::ToggleEffect(std::int32_t button)
{
    if (TMicEffect* effect = EffectOfButton(button)) effect->Toggle();
}

void TMicObject::ToggleEffectView(std::int32_t button)
{
    TMicEffect* effect = EffectOfButton(button);
    if (effect && m_viewToggle) m_viewToggle(effect->Name() + "MicView", false);
}

void TMicObject::Update(std::int32_t code, INotifier*, void*)
{
    if (code != kTickCode) return;
    const bool playing = m_player && m_player->Playing();
    if (playing == m_shownPlaying) return;
    m_shownPlaying = playing;
    NotifyPropertyChanged(Notifier(), "ViewPlay");
}

} // namespace tornel::recording
