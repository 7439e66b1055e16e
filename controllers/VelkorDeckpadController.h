#pragma once
// The hardware DJ controller: every display tick it reads the device's state block and turns the
// axes and buttons that changed into calls on both decks, the two-deck logic ("Players"), the
// microphone ("Mic") and the media library ("Media"); its LEDs follow the decks, which report
// their changed names through IPlayerController. Objects are found by name at the moment they
// are needed, so an absent one (no microphone, no library) only makes its inputs do nothing.
// A device that is missing or pulled out makes the ticks read nothing; it is sought again in the
// background of the ticks (TDInputEvents) and resumes where it was. User-interface thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controllers/JogController.h"
#include "controllers/MediaObject.h"
#include "deck/PlayerController.h"
#include "controllers/VelkorDeckpadHardwareComm.h"
#include "foundation/InterfacedObject.h"
#include "foundation/NotifyInterfaces.h"

namespace tornel::deck {
class TPlayerUIObject;
}

namespace tornel::controllers {

// Finds an application object by its registered name (none: nullptr).
using TObjectFinder = std::function<com::TComPtr<com::IUnknown>(const std::string& name)>;

class TVelkorDeckpadController final
    : public foundation::TInterfaced<foundation::TInterfacedObject, foundation::IObserver, IPlayerController>
{
public:
    // LEDs of each deck's roles (deck 1, deck 2).
    struct TDeckLeds
    {
        std::int32_t modeFx, modeCue, modeLoop, play, monitor, cue, beat, keyLock;
    };
    static constexpr TDeckLeds kDeck1Leds{14, 2, 7, 8, 9, 11, 12, 1};
    static constexpr TDeckLeds kDeck2Leds{15, 3, 4, 6, 10, 5, 13, 0};

    // Opens the device, lights both FX mode LEDs and flushes. clock: milliseconds for the jog
    // measurement (none: the program's clock).
    TVelkorDeckpadController(deck::TPlayerUIObject& deck1, deck::TPlayerUIObject& deck2, TObjectFinder finder,
                             std::unique_ptr<platform::input::TDInputEvents> device,
                             std::function<std::uint32_t()> clock = {});
    ~TVelkorDeckpadController() override;

    // IObserver: the display tick (code 1).
    void Update(std::int32_t code, foundation::INotifier* sender, void* data) override;
    // IPlayerController
    com::IUnknown* GetController() override { return static_cast<IPlayerController*>(this); }
    bool IsConnected() override { return m_comm.IsConnected(); }
    void DeckChanged(const std::string& deckName, const std::vector<std::string>& names) override;
    void ReadDeckValue(const std::string& deckName, const std::string& valueName, std::size_t size,
                       void* buffer) override;

    // One display tick: jog measurement, LEDs out, state in, stick repeat.
    void Tick();
    bool MicrophoneMode() const { return m_micMode; }
    TVelkorDeckpadHardwareComm& Comm() { return m_comm; }

    // The signed shortest way from p to c on a circle of 256 steps.
    static std::int32_t CircularDifference(std::int32_t p, std::int32_t c);

private:
    void ProcessChanges();
    void AxisAction(std::int32_t axis, std::int32_t v);
    void ButtonAction(std::int32_t button, bool pressed);
    void VolumeKnob(deck::TPlayerUIObject& deck, std::int32_t& last, std::int32_t v);
    void Numbered(std::int32_t deckIndex, std::int32_t n);
    void Track(std::int32_t toggle, deck::TPlayerUIObject& deck, bool next);
    void Media(void (IMediaObject::*action)());
    void RefreshModeLeds(std::int32_t deckIndex);
    template <class I> com::TComPtr<I> Find(const std::string& name);

    deck::TPlayerUIObject& m_deck1;
    deck::TPlayerUIObject& m_deck2;
    TObjectFinder m_finder;
    TVelkorDeckpadHardwareComm m_comm;
    platform::input::TStateBlock m_previous{};
    platform::input::TStateBlock m_current{};
    std::int32_t m_lastVolume1 = -1, m_lastVolume2 = -1;
    bool m_micMode = false;
    TStick m_stick;
    TDeckJogTarget m_jogTarget1, m_jogTarget2;
    TJogController m_jog1, m_jog2;
    std::array<bool, 4> m_trackToggles{}; // buttons 4, 5, 10, 11
};

} // namespace tornel::controllers
