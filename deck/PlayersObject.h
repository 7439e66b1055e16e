#pragma once
// The skin object for everything that concerns both decks at once: the crossfader, tempo sync of
// one deck to the other, the beat threshold, the EKG display and three application commands.
// User-interface thread only.

#include <functional>
#include <memory>
#include <string>

#include "deck/PlayersUIObject.h"
#include "deck/StateWatcher.h"
#include "foundation/NotifyingObject.h"
#include "foundation/SkinObject.h"

namespace tornel::deck {

struct IPlayersObject : com::IUnknown
{
    TORNEL_INTERFACE_ID("{82B33C94-9F8E-4556-9ACB-D8A206EAD219}");
    virtual TPlayersUIObject* GetTwoDeckLogic() = 0;
    virtual bool ApplySettingsToDecks() = 0;
    virtual bool ShowConfiguration() = 0;
    virtual void ShowEffectPanel(const std::string& name, TPlayerUIObject* deck, bool show) = 0;

protected:
    ~IPlayersObject() = default;
};

// What the application provides behind "Help", "Config", "About" and the effect panels.
struct TAppCommands
{
    std::function<void()> help;
    std::function<bool()> configure; // true when the dialog closed with OK
    std::function<void()> about;
    std::function<void(const std::string& viewName, bool show)> showView;
};
void SetAppCommands(TAppCommands commands);

class TPlayersObject final
    : public foundation::TInterfaced<foundation::TNotifyingObject<>, foundation::IObserver, foundation::ISkinObject,
                                     IPlayersObject>
{
public:
    TPlayersObject(TPlayerUIObject& deck1, TPlayerUIObject& deck2);

    TPlayersUIObject& Logic() { return m_logic; }

    void Update(std::int32_t code, foundation::INotifier* sender, void* data) override;
    bool GetChild(const std::string&, com::TComPtr<foundation::ISkinObject>&) override { return false; }
    bool Bind(const std::string& name, com::IUnknown* element) override;

    TPlayersUIObject* GetTwoDeckLogic() override { return &m_logic; }
    bool ApplySettingsToDecks() override;
    bool ShowConfiguration() override;
    void ShowEffectPanel(const std::string& name, TPlayerUIObject* deck, bool show) override;

    void Tick();

private:
    TPlayersUIObject m_logic;
    TStateWatcher m_watcher;
    std::int32_t m_positionWord = 0;
    float m_limiterDb = 0.0f; // the main output's limiter over the last tick
    // Lit from a tenth of a decibel of reduction.
    std::int32_t LimiterIndex() const { return m_limiterDb >= 0.1f ? 1 : 0; }
};

} // namespace tornel::deck
