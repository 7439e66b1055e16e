#pragma once
// The effect objects: one per effect kind for every sound source that carries effects (each deck
// and the microphone). Skin elements bind to their names ("Enabled", "Preset" and the effect's
// parameters); switching on puts the effect into the owner's effect host, switching off takes it
// out. Parameters are kept while off, and the last used ones come back at the next start.
// User-interface thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/DMOEngine.h"
#include "effects/EffectParams.h"
#include "engine/MediaObject.h"
#include "effects/RegPresets.h"
#include "foundation/NotifyingObject.h"
#include "foundation/SkinObject.h"

namespace tornel::effects {

struct IEffectSwitch : com::IUnknown
{
    TORNEL_INTERFACE_ID("{0081A671-27FB-43E8-AE50-A7618F2ACCEF}");
    virtual bool IsEnabled() = 0;
    virtual void Toggle() = 0;

protected:
    ~IEffectSwitch() = default;
};

struct IEffectName : com::IUnknown
{
    TORNEL_INTERFACE_ID("{165C739F-9FE0-4D88-8245-389AD92CBEC8}");
    virtual void GetName(std::string& name) = 0;

protected:
    ~IEffectName() = default;
};

// The owner's effect host, or none.
using THostLookup = std::function<TDMOEngine*()>;
// Told (effect name, on) after every switch.
using TEffectSwitched = std::function<void(const std::string& name, bool on)>;

inline constexpr const char* kLastUsedPreset = "Last Used";

class TEffectObject
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, IEffectSwitch, IEffectName, foundation::IObserver,
                                     foundation::ISkinObject>
{
public:
    ~TEffectObject() override;

    // IEffectSwitch, IEffectName
    bool IsEnabled() override { return m_enabled; }
    void Toggle() override;
    void GetName(std::string& name) override { name = m_name; }
    const std::string& Name() const { return m_name; }
    // ISkinObject
    bool GetChild(const std::string&, com::TComPtr<foundation::ISkinObject>&) override { return false; }
    bool Bind(const std::string& name, com::IUnknown* element) override;
    // IObserver
    void Update(std::int32_t, foundation::INotifier*, void*) override {}

    bool HasDMO() const { return m_dmo != nullptr; }
    com::IUnknown* DMO() const { return m_dmo.Get(); }
    TRegPresets* Presets() { return m_presets.get(); }
    // The parameter record, as floats in field order (the graphic equaliser: its 16 gains).
    const std::vector<float>& Params() const { return m_params; }
    void SetParam(std::uint32_t index, float value);
    // After a preset change: read the parameters back and tell every bound name.
    void Refresh();
    // The preset menu ("Preset").
    void PresetMenu();

protected:
    TEffectObject(TEffectKind kind, std::string name, std::string ownerName, TEffectSwitched switched,
                  THostLookup hostLookup);

private:
    struct TSlider
    {
        std::uint32_t index;
        double min, max;
    };
    struct TState
    {
        std::uint32_t index;
        std::int32_t count; // the button cycles 0 .. count - 1
    };
    void CreateDMO();
    void ReadParams();
    void WriteParams();
    void ApplyEnabled();
    void SwitchOff();

    TEffectKind m_kind;
    std::string m_name;
    std::string m_ownerName;
    TEffectSwitched m_switched;
    THostLookup m_hostLookup;
    com::TComPtr<com::IUnknown> m_dmo;
    com::TComPtr<IEffectParams> m_paramsIntf;
    com::TComPtr<IGraphicEq> m_eq;
    bool m_enabled = false;
    std::vector<std::string> m_bound;
    std::unique_ptr<TRegPresets> m_presets;
    std::vector<float> m_params;
    bool m_changed = false;
};

#define TORNEL_EFFECT_OBJECT(Class, Kind, Name)                                                                  \
    class Class final : public TEffectObject                                                                    \
    {                                                                                                           \
    public:                                                                                                     \
        Class(std::string ownerName, TEffectSwitched switched, THostLookup hostLookup)                          \
            : TEffectObject(TEffectKind::Kind, Name, std::move(ownerName), std::move(switched), std::move(hostLookup)) \
        {}                                                                                                      \
    };
TORNEL_EFFECT_OBJECT(TGargleObject, Gargle, "Gargle")
TORNEL_EFFECT_OBJECT(TFlangerObject, Flanger, "Flanger")
TORNEL_EFFECT_OBJECT(TGraphicEqObject, GraphicEq, "GraphicEq")
TORNEL_EFFECT_OBJECT(TReverbObject, Reverb, "Reverb")
TORNEL_EFFECT_OBJECT(TEchoObject, Echo, "Echo")
TORNEL_EFFECT_OBJECT(TDistortionObject, Distortion, "Distortion")
TORNEL_EFFECT_OBJECT(TCompressorObject, Compressor, "Compressor")
TORNEL_EFFECT_OBJECT(TChorusObject, Chorus, "Chorus")
#undef TORNEL_EFFECT_OBJECT

// The eight effects of an owner, in effect order: gargle, flanger, graphic equaliser, reverb,
// echo, distortion, compressor, chorus.
std::vector<com::TComPtr<TEffectObject>> NewEffectObjects(const std::string& ownerName, TEffectSwitched switched,
                                                          THostLookup hostLookup);

} // namespace tornel::effects
