#pragma once
// What the rest of the program sees of one deck: its skin names (properties and commands bound
// by name), the numbered buttons, the effect buttons, the jog measurement of the skin's jog
// wheel and, on every display tick, the names whose values changed, told to the observers and
// to the controller listener. User-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "deck/PlayerController.h"
#include "deck/SoftenFilter.h"
#include "deck/PlayerUIObject.h"
#include "deck/StateWatcher.h"
#include "foundation/Canvas.h"
#include "foundation/DropTarget.h"
#include "foundation/NotifyingObject.h"
#include "foundation/SkinObject.h"
#include "recording/Microphone.h"

namespace tornel::deck {

class TUITimer;

struct I123Press : com::IUnknown
{
    TORNEL_INTERFACE_ID("{E846357F-48D1-4CE9-8D65-DC03F84982EC}");
    virtual void Press1() = 0;
    virtual void Press2() = 0;
    virtual void Press3() = 0;

protected:
    ~I123Press() = default;
};

struct IPlayerObject : com::IUnknown
{
    TORNEL_INTERFACE_ID("{9CB2A4FE-8045-4F8F-B8E4-2E5E4C3523BF}");
    virtual TPlayerUIObject* GetDeckLogic() = 0;
    // The value of a watched name as of the last tick: true when it has exactly size bytes.
    virtual bool ReadWatched(const std::string& name, void* buffer, std::size_t size) = 0;
    // The controller listener, told (deck name, changed names) after every tick with changes;
    // nullptr: none. The deck holds a counted reference.
    virtual void SetListener(controllers::IPlayerController* listener, const std::string& deckName) = 0;

protected:
    ~IPlayerObject() = default;
};

// One effect of the deck as the deck sees it.
struct TDeckEffect
{
    std::string name;
    com::TComPtr<foundation::ISkinObject> object;
    std::function<bool()> isOn;
    std::function<void()> toggle;
};
// Makes the deck's effects (deck name, the deck's effect host, a callback for changes the effect
// reports), in effect order. The effect objects' library installs it.
using TDeckEffectFactory = std::function<std::vector<TDeckEffect>(
    const std::string& deckName, effects::TDMOEngine& host, std::function<void(const std::string& name)> changed)>;
void SetDeckEffectFactory(TDeckEffectFactory factory);

// Shows or hides a view by name (the GUI provides it; none: nothing happens).
using TViewToggle = std::function<void(const std::string& viewName)>;
void SetViewToggle(TViewToggle toggle);

// What a song dropped on the deck's window does: whether the dragged object is a song the
// deck takes, and taking it (the application hands it to the deck's playlist, which loads it).
struct TSongDrop
{
    std::function<bool(com::IUnknown* dragged)> accepts;
    std::function<void(com::IUnknown* dragged)> drop;
};

class TPlayerObject final
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, foundation::IObserver, foundation::ISkinObject,
                                     I123Press, recording::IPlayerEffects, IPlayerObject, foundation::IDropTarget>
{
public:
    static constexpr double kJogScale = 10;
    static constexpr double kJogSpeedDivisor = 40;
    static constexpr std::uint32_t kJogMeasureMs = 10;

    // kind 0 is "Player1", 1 "Player2". timer: the display tick asked for a refresh while busy.
    TPlayerObject(std::int32_t kind, std::string name, TUITimer* timer = nullptr);
    ~TPlayerObject() override;

    const std::string& Name() const { return m_name; }
    TPlayerUIObject& Deck() { return *m_deck; }
    // Effects changed callback: passed on to the two-deck object.
    void SetEffectChanged(std::function<void(const std::string& name)> changed) { m_effectChanged = std::move(changed); }
    double JogSpeed() const { return m_jogSpeed; }
    // The clock behind the jog measurement (tests put a hand-driven one in place).
    void SetClock(std::function<std::uint32_t()> clock) { m_clock = std::move(clock); }

    // IObserver
    void Update(std::int32_t code, foundation::INotifier* sender, void* data) override;
    // ISkinObject
    bool GetChild(const std::string& name, com::TComPtr<foundation::ISkinObject>& child) override;
    bool Bind(const std::string& name, com::IUnknown* element) override;
    // I123Press
    void Press1() override { PressNumbered(1); }
    void Press2() override { PressNumbered(2); }
    void Press3() override { PressNumbered(3); }
    // IPlayerEffects
    void GetEffectNames(std::vector<std::string>& names) override;
    bool IsEffectOn(std::int32_t button) override;
    void ToggleEffect(std::int32_t button) override;
    // IPlayerObject
    TPlayerUIObject* GetDeckLogic() override { return m_deck.get(); }
    bool ReadWatched(const std::string& name, void* buffer, std::size_t size) override
    {
        return m_watcher.Read(name, buffer, size);
    }
    void SetListener(controllers::IPlayerController* listener, const std::string& deckName) override
    {
        m_listener = com::TComPtr<controllers::IPlayerController>(listener);
        m_listenerName = deckName;
    }

    // IDropTarget: a window linked to the deck takes the songs its drop handler accepts.
    void SetSongDrop(TSongDrop drop) { m_songDrop = std::move(drop); }
    bool CanDrop(com::IUnknown* dragged) override { return m_songDrop.accepts && m_songDrop.accepts(dragged); }
    void Drop(com::IUnknown* dragged) override
    {
        if (CanDrop(dragged) && m_songDrop.drop) m_songDrop.drop(dragged);
    }

    // The jog wheel moved to position p.
    void JogWheel(double p);
    // One display tick of ms milliseconds.
    void Tick(std::int32_t ms);

private:
    void Measure();
    void PressNumbered(std::int32_t n);
    bool ButtonIndicator(std::int32_t n);
    bool FxIndicator(std::int32_t n);
    void FxAction(std::int32_t n);
    void PanelToggle(std::int32_t n);
    bool AnyEffectOn();
    std::vector<TDeckEffect>& Effects();
    TDeckEffect* FindEffect(const std::string& name);
    void Changed(const std::string& name);
    void PaintBeats(const foundation::TRect& area, foundation::ICanvas& canvas);
    bool PausedAtCue();
    // The performance pads' names (quantize, beat loops and rolls, beat jumps, hot cues).
    bool BindPerformance(const std::string& name, com::IUnknown* element);
    std::uint32_t Now() const;

    std::string m_name;
    std::unique_ptr<TPlayerUIObject> m_deck;
    TUITimer* m_timer;
    controllers::TSoftenFilter m_jogFilter;
    std::uint32_t m_jogTime = 0;
    double m_jogAccumulator = 0;
    double m_jogSpeed = 0;
    double m_lastJog = 0;
    // What the skin's eight pads are: 0 hot cues, 1 beat loops, 2 loop rolls, 3 beat jumps. A pad
    // name shows (its Visible binding) while its bank is the mode.
    std::int32_t m_padMode = 0;
    void CyclePadMode();
    std::int32_t m_track = 0, m_minutes = 0, m_seconds = 0, m_frames = 0;
    TStateWatcher m_watcher;
    bool m_effectsMade = false;
    std::vector<TDeckEffect> m_effects;
    com::TComPtr<controllers::IPlayerController> m_listener;
    std::string m_listenerName;
    std::function<void(const std::string&)> m_effectChanged;
    std::function<std::uint32_t()> m_clock;
    TSongDrop m_songDrop;
};

} // namespace tornel::deck
