/*
 * Gives the interface one object per effect. Each object creates its processor, restores the
 * last-used preset from the user's registry and keeps a local copy of the parameter values. Named
 * controls are bound either to sliders or to state buttons that cycle through values. A control
 * change writes into m_params, WriteParams pushes the whole set to the processor, and ReadParams
 * reads back what the processor kept. Enabling adds the processor to the host found through the
 * lookup; at destruction the last-used preset is saved only if something changed, and the effect
 * is switched off.
 */
#include "effects/EffectObject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "settings/Settings.h"
#include "effects/EffectDMO.h"
#include "platform/com/ComCreate.h"
#include "foundation/Bindings.h"
#include "foundation/PropertyNotify.h"
#include "strings/LanguageText.h"
#include "strings/StringIds.h"

namespace tornel::effects {

using namespace foundation;

namespace {

// A min equal to max marks a state button, whose count gives the number of values it cycles
// through.
struct TParamName
{
    const char* name;
    std::uint32_t index;
    double min, max; // a slider; min == max: a state button cycling through count values
    std::int32_t count;
};

// Kinds missing from the table get the empty list. GraphicEq's bands and Gargle's Rate are matched
// in Bind before this table is searched.
const std::vector<TParamName>& ParamNames(TEffectKind kind)
{
    using namespace modulation;
    static const std::map<TEffectKind, std::vector<TParamName>> table = {
        {TEffectKind::Gargle, {{"Shape", gargle::Shape, 0, 0, 2}}}, // "Rate" is logarithmic, below
        {TEffectKind::Flanger,
         {{"WetDry", WetDry, 0, 100, 0}, {"Depth", Depth, 0, 100, 0}, {"Feedback", Feedback, -99, 99, 0},
          {"Frequency", Frequency, 0, 10, 0}, {"Delay", Delay, 0, 4, 0}, {"Waveform", Waveform, 0, 0, 2},
          {"Phase", Phase, 0, 0, 5}}},
        {TEffectKind::Chorus,
         {{"WetDry", WetDry, 0, 100, 0}, {"Depth", Depth, 0, 100, 0}, {"Feedback", Feedback, -99, 99, 0},
          {"Frequency", Frequency, 0, 10, 0}, {"Delay", Delay, 0, 20, 0}, {"Waveform", Waveform, 0, 0, 2},
          {"Phase", Phase, 0, 0, 5}}},
        {TEffectKind::Reverb,
         {{"InGain", reverb::InGain, -96, 0, 0}, {"ReverbMix", reverb::ReverbMix, -96, 0, 0},
          {"ReverbTime", reverb::ReverbTime, 0.001, 3000, 0}, {"HFRatio", reverb::HFRatio, 0.001, 0.999, 0}}},
        {TEffectKind::Echo,
         {{"WetDry", echo::WetDry, 0, 100, 0}, {"Feedback", echo::Feedback, 0, 100, 0},
          {"LeftDelay", echo::LeftDelay, 1, 2000, 0}, {"RightDelay", echo::RightDelay, 1, 2000, 0},
          {"PanDelay", echo::PanDelay, 0, 0, 2}}},
        {TEffectKind::Distortion,
         {{"Gain", distortion::Gain, -60, 0, 0}, {"Edge", distortion::Edge, 0, 100, 0},
          {"EqCenter", distortion::EqCenter, 100, 8000, 0}, {"EqBandwidth", distortion::EqBandwidth, 100, 8000, 0},
          {"LowPass", distortion::LowPass, 100, 8000, 0}}},
        {TEffectKind::Compressor,
         {{"Gain", compressor::Gain, -60, 60, 0}, {"Attack", compressor::Attack, 0.01, 500, 0},
          {"Release", compressor::Release, 50, 3000, 0}, {"Threshold", compressor::Threshold, -60, 0, 0},
          {"Ratio", compressor::Ratio, 1, 100, 0}, {"PreDelay", compressor::PreDelay, 0, 4, 0}}},
        {TEffectKind::GraphicEq, {}},
    };
    static const std::vector<TParamName> none;
    const auto it = table.find(kind);
    return it == table.end() ? none : it->second;
}

// GraphicEq is built directly in CreateDMO and never comes here. Any other unlisted kind gets a
// value-initialised GUID.
GUID ClassOf(TEffectKind kind)
{
    switch (kind) {
    case TEffectKind::Gargle: return CLSID_TornelGargle;
    case TEffectKind::Flanger: return CLSID_TornelFlanger;
    case TEffectKind::Reverb: return CLSID_TornelReverb;
    case TEffectKind::Echo: return CLSID_TornelEcho;
    case TEffectKind::Distortion: return CLSID_TornelDistortion;
    case TEffectKind::Compressor: return CLSID_TornelCompressor;
    case TEffectKind::Chorus: return CLSID_TornelChorus;
    default: return GUID{};
    }
}

} // namespace

// The steps run in order: first the processor, then the preset store around it, then the last-used
// preset is loaded into the processor, and finally m_params is filled from what the processor
// holds.
TEffectObject::TEffectObject(TEffectKind kind, std::string name, std::string ownerName, TEffectSwitched switched,
                             THostLookup hostLookup)
    : m_kind(kind), m_name(std::move(name)), m_ownerName(std::move(ownerName)), m_switched(std::move(switched)),
      m_hostLookup(std::move(hostLookup))
{
    try {
        CreateDMO();
        m_presets = std::make_unique<TRegPresets>(platform::UserRegistry(), NewDMOPresetSource(m_dmo.Get()),
                                                  settings::EffectPresetKey(m_ownerName, m_name),
                                                  skin::LanguageText(skin::stridPreset));
        if (m_presets->Has(kLastUsedPreset)) m_presets->LoadByName(kLastUsedPreset);
        ReadParams();
    } catch (...) {
        // Without its processor the effect exists but cannot be switched on.
        m_dmo.Reset();
        m_paramsIntf.Reset();
        m_eq.Reset();
    }
}

TEffectObject::~TEffectObject()
{
    try {
        // Only what this program changed is written: an untouched effect would otherwise put back,
        // at its exit, values another running program changed meanwhile.
        if (m_presets && m_dmo && m_changed) m_presets->SaveAs(kLastUsedPreset);
    } catch (...) {
        // The settings store is not worth failing the exit for.
    }
    // Off while the notifier and the processor still stand, so nothing is told through freed
    // objects and the host never keeps a processor it no longer owns.
    SwitchOff();
}

// A failing HRESULT goes to com::Check, and the constructor's catch handles whatever it throws.
void TEffectObject::CreateDMO()
{
    if (m_kind == TEffectKind::GraphicEq) {
        auto eq = com::MakeComObject<TGraphicEqDMO>();
        m_dmo = com::TComPtr<com::IUnknown>(static_cast<IGraphicEq*>(eq.Get()));
    } else {
        com::Check(CreateEffectDMO(ClassOf(m_kind), com::IUnknown::IID, reinterpret_cast<void**>(m_dmo.Put())));
    }
    com::Check(m_dmo->QueryInterface(IEffectParams::IID, reinterpret_cast<void**>(m_paramsIntf.Put())));
    if (m_kind == TEffectKind::GraphicEq)
        com::Check(m_dmo->QueryInterface(IGraphicEq::IID, reinterpret_cast<void**>(m_eq.Put())));
}

// m_params is resized to the processor's current count on every read.
void TEffectObject::ReadParams()
{
    if (!m_paramsIntf) return;
    if (m_eq) {
        m_params.assign(kGraphicEqBands, 0.0f);
        com::Check(m_eq->GetGains(m_params.data()));
        return;
    }
    std::uint32_t count = 0;
    com::Check(m_paramsIntf->GetParamCount(&count));
    m_params.assign(count, 0.0f);
    com::Check(m_paramsIntf->GetAllParameters(m_params.data(), count));
}

// Reading back makes m_params hold what the processor actually kept, so a set the processor
// refuses restores the old values. If the read fails, m_params keeps what was written.
void TEffectObject::WriteParams()
{
    m_changed = true;
    if (m_eq) {
        m_eq->SetGains(m_params.data());
    } else if (m_paramsIntf) {
        // Values the effect refuses leave it as it was.
        m_paramsIntf->SetAllParameters(m_params.data(), static_cast<std::uint32_t>(m_params.size()));
    }
    try {
        ReadParams();
    } catch (...) {
    }
}

// Indices past the list and non-finite values are ignored and do not mark the effect changed.
void TEffectObject::SetParam(std::uint32_t index, float value)
{
    if (index >= m_params.size() || !std::isfinite(value)) return;
    m_params[index] = value;
    WriteParams();
}

// If enabling fails, the effect is forced off and removed from the host, so the host is not left
// holding a half-added processor. The Enabled notification is sent in every case.
void TEffectObject::Toggle()
{
    if (!m_dmo) {
        m_enabled = false;
    } else {
        m_enabled = !m_enabled;
        try {
            ApplyEnabled();
        } catch (...) {
            m_enabled = false;
            try {
                if (TDMOEngine* host = m_hostLookup ? m_hostLookup() : nullptr) host->Remove(m_name);
            } catch (...) {
            }
        }
    }
    NotifyPropertyChanged(Notifier(), "Enabled");
}

// Without a host nothing happens, and the switched callback is not called either.
void TEffectObject::ApplyEnabled()
{
    TDMOEngine* host = m_hostLookup ? m_hostLookup() : nullptr;
    if (!host) return;
    if (m_enabled)
        host->Add(m_dmo.Get(), m_name);
    else
        host->Remove(m_name);
    if (m_switched) m_switched(m_name, m_enabled);
}

void TEffectObject::SwitchOff()
{
    if (!m_enabled) return;
    m_enabled = false;
    try {
        ApplyEnabled();
    } catch (...) {
    }
}

// Nothing is read or announced while no control is bound; if reading fails, no change is
// announced.
void TEffectObject::Refresh()
{
    if (m_bound.empty()) return;
    try {
        ReadParams();
    } catch (...) {
        return;
    }
    NotifyPropertiesChanged(Notifier(), m_bound);
}

void TEffectObject::PresetMenu()
{
    if (!m_presets) return;
    // A true result from RunMenu means a preset reached the processor, so the effect counts as
    // changed and the controls are re-read.
    if (m_presets->RunMenu()) {
        m_changed = true;
        Refresh();
    }
}

// Returns true and remembers the name when it is handled. Matching runs in order: Gargle's Rate,
// the equaliser's band gains, the table, then Enabled and Preset.
bool TEffectObject::Bind(const std::string& name, com::IUnknown* e)
{
    auto remember = [&] {
        m_bound.push_back(name);
        return true;
    };
    auto param = [this](std::uint32_t index) { return index < m_params.size() ? double(m_params[index]) : 0.0; };

    if (m_kind == TEffectKind::Gargle && name == "Rate") {
        // The slider runs from 0 to 3 on a log scale of 1 to 1000; for example, 1.5 gives 10^1.5 ≈
        // 31.6, which rounds to 32. The max with 1 avoids taking the log of 0.
        BindRange(e, 0, 3, [param] { return std::log10(std::max(1.0, param(gargle::Rate))); },
                  [this](double& x) {
                      if (!std::isfinite(x)) return;
                      SetParam(gargle::Rate, static_cast<float>(std::clamp(std::round(std::pow(10.0, x)), 1.0, 1000.0)));
                  });
        return remember();
    }
    if (m_kind == TEffectKind::GraphicEq && name.rfind("Gain", 0) == 0) {
        // "Gain" alone means band 1 and "Gain7" means index 6. Text that is not a number parses as
        // 0 and lands on the first band, while numbers past the end land on the last band.
        const long number = name.size() > 4 ? std::strtol(name.c_str() + 4, nullptr, 10) : 1;
        const auto band = static_cast<std::uint32_t>(std::clamp<long>(number - 1, 0, kGraphicEqBands - 1));
        BindRange(e, -15, 15, [param, band] { return param(band); },
                  [this, band](double& v) { SetParam(band, static_cast<float>(std::clamp(v, -15.0, 15.0))); });
        return remember();
    }
    for (const TParamName& p : ParamNames(m_kind)) {
        if (name != p.name) continue;
        const std::uint32_t index = p.index;
        if (p.min < p.max) {
            BindRange(e, p.min, p.max, [param, index] { return param(index); },
                      [this, index, p](double& v) { SetParam(index, static_cast<float>(std::clamp(v, p.min, p.max))); });
        } else {
            const std::int32_t count = p.count;
            BindIndex(e, [param, index] { return static_cast<std::int32_t>(std::lround(param(index))); });
            // Each press steps the value round modulo count, so a count of 2 goes 0, 1, 0. The
            // command then announces its own name because SetParam does not.
            BindCommand(e, [this, index, count, name] {
                const auto current = index < m_params.size() ? static_cast<std::int32_t>(std::lround(m_params[index])) : 0;
                SetParam(index, static_cast<float>((current + 1) % count));
                NotifyPropertyChanged(Notifier(), name);
            });
        }
        return remember();
    }
    if (name == "Enabled") {
        BindCommand(e, [this] { Toggle(); });
        BindSwitch(e, [this] { return m_enabled; });
        return remember();
    }
    if (name == "Preset") {
        BindCommand(e, [this] { PresetMenu(); });
        return remember();
    }
    return false;
}

// The eight objects are built in this fixed order, and each gets its own copies of the callback
// and the host lookup.
std::vector<com::TComPtr<TEffectObject>> NewEffectObjects(const std::string& ownerName, TEffectSwitched switched,
                                                          THostLookup hostLookup)
{
    std::vector<com::TComPtr<TEffectObject>> list;
    list.emplace_back(NewObject<TGargleObject>(ownerName, switched, hostLookup));
    list.emplace_back(NewObject<TFlangerObject>(ownerName, switched, hostLookup));
    list.emplace_back(NewObject<TGraphicEqObject>(ownerName, switched, hostLookup));
    list.emplace_back(NewObject<TReverbObject>(ownerName, switched, hostLookup));
    list.emplace_back(NewObject<TEchoObject>(ownerName, switched, hostLookup));
    list.emplace_back(NewObject<TDistortionObject>(ownerName, switched, hostLookup));
    list.emplace_back(NewObject<TCompressorObject>(ownerName, switched, hostLookup));
    list.emplace_back(NewObject<TChorusObject>(ownerName, switched, hostLookup));
    return list;
}

} // namespace tornel::effects
