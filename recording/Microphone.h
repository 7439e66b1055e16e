#pragma once
// The skin-facing microphone "Mic": play, volume and three effect buttons over the microphone
// player, and the eight effects of the microphone's own effect host as its children.
//
// Names: "Play" (press: on/off), "ViewPlay" (index: 1 while on), "Volume" (range 0..100; it
// follows the input's mixer line in direct mode), "Flash1".."Flash3" (switch: the button's
// effect is on; command: toggle it; alternative command: show or hide its view
// "<effect>MicView"). Children: the effect objects by name, the same kinds the decks carry
// (parameters, presets under Effects\Mic\<effect>, "Last Used").
// The object is registered under "Mic" by the application's start-up.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "effects/EffectObject.h"
#include "foundation/InterfacedObject.h"
#include "foundation/NotifyInterfaces.h"
#include "foundation/NotifyingObject.h"
#include "foundation/SkinObject.h"
#include "recording/MicPlayer.h"

namespace tornel::recording {

inline constexpr const char* kMicObjectName = "Mic";

// The effect buttons of a player (the decks offer it too).
struct IPlayerEffects : com::IUnknown
{
    TORNEL_INTERFACE_ID("{4B873F56-A2F6-45BF-BC80-0BDCAE037229}");
    // Appends the name of each effect object.
    virtual void GetEffectNames(std::vector<std::string>& names) = 0;
    // Button 1..3.
    virtual bool IsEffectOn(std::int32_t button) = 0;
    virtual void ToggleEffect(std::int32_t button) = 0;

protected:
    ~IPlayerEffects() = default;
};

struct IMicPlayerObject : IPlayerEffects
{
    TORNEL_INTERFACE_ID("{09A52333-AC6D-4A3F-B889-14080DDD4C66}");
    using Base = IPlayerEffects;
    virtual void ToggleEffectView(std::int32_t button) = 0;
    virtual TMicPlayer* GetMicPlayer() = 0;

protected:
    ~IMicPlayerObject() = default;
};

class TMicObject final
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, foundation::ISkinObject, IMicPlayerObject,
                                     foundation::IObserver>
{
public:
    // Shows or hides the skin view of that name.
    using TViewToggle = std::function<void(const std::string& viewName, bool hideOnly)>;
    static constexpr std::int32_t kTickCode = 1;
    static constexpr std::int32_t kButtons = 3;

    explicit TMicObject(std::unique_ptr<TMicPlayer> player, std::string registeredName = kMicObjectName);
    ~TMicObject() override;

    void SetViewToggle(TViewToggle toggle) { m_viewToggle = std::move(toggle); }
    void TogglePlay();
    // Percent 0..100.
    void SetVolume(double percent);
    double GetVolume() const { return m_volume; }
    // The effect of button n (none when its setting names no effect of ours).
    effects::TEffectObject* EffectOfButton(std::int32_t button);
    // The eight effect objects over the microphone's own effect host, made on first need.
    const std::vector<com::TComPtr<effects::TEffectObject>>& Effects();

    // ISkinObject
    bool GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child) override;
    bool Bind(const std::string& name, com::IUnknown* element) override;
    // IPlayerEffects, IMicPlayerObject
    void GetEffectNames(std::vector<std::string>& names) override;
    bool IsEffectOn(std::int32_t button) override;
    void ToggleEffect(std::int32_t button) override;
    void ToggleEffectView(std::int32_t button) override;
    TMicPlayer* GetMicPlayer() override { return m_player.get(); }
    // IObserver: display ticks.
    void Update(std::int32_t code, foundation::INotifier* sender, void* data) override;

private:
    void CreateEffects();

    std::unique_ptr<TMicPlayer> m_player;
    std::string m_registeredName;
    std::vector<com::TComPtr<effects::TEffectObject>> m_effects;
    // What the effects' host lookup reaches: the player while this object lives, then none,
    // so an effect a skin element still holds finds no host once the microphone is gone.
    std::shared_ptr<TMicPlayer*> m_hostOwner;
    double m_volume = 0;
    std::int32_t m_volumeAsRead = 0; // as the settings held it at start
    bool m_shownPlaying = false;
    std::uint32_t m_seenLineChanges = 0;
    TViewToggle m_viewToggle;
};

} // namespace tornel::recording
