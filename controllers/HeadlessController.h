#pragma once
// The hardware controller in a driver without a window (tornel-headless): made only when
// TORNEL_CONTROLLER is set (sim:PATH replays a controller script), listening to both decks and
// ticked by the display timer after them. Destroying it detaches it from both.

#include <map>
#include <memory>
#include <string>

#include "controllers/VelkorDeckpadController.h"
#include "foundation/SkinObject.h"

namespace tornel::deck {
class TPlayerObject;
class TUITimer;
} // namespace tornel::deck

namespace tornel::controllers {

class THeadlessController
{
public:
    using TObjects = std::map<std::string, com::TComPtr<foundation::ISkinObject>>;

    // None when TORNEL_CONTROLLER is not set. objects: the driver's objects by name, read when
    // the controller needs one (so objects added later are found).
    static std::unique_ptr<THeadlessController> FromEnvironment(deck::TPlayerObject& deck1,
                                                                deck::TPlayerObject& deck2,
                                                                const TObjects& objects,
                                                                deck::TUITimer& timer);
    ~THeadlessController();

    TVelkorDeckpadController& Controller() { return *m_controller; }

private:
    THeadlessController(deck::TPlayerObject& deck1, deck::TPlayerObject& deck2, const TObjects& objects,
                        deck::TUITimer& timer);

    deck::TPlayerObject& m_deck1;
    deck::TPlayerObject& m_deck2;
    deck::TUITimer& m_timer;
    com::TComPtr<TVelkorDeckpadController> m_controller;
};

} // namespace tornel::controllers
