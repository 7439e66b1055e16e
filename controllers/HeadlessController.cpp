/*
 * Creates a controller that reads the configured input device and drives both decks, but only when
 * the TORNEL_CONTROLLER environment variable is non-empty. The constructor makes it the listener
 * of both players and an observer of the timer's tick, and the destructor undoes both, detaching
 * from the timer first. Objects are looked up by name through a finder that returns an empty
 * pointer for unknown names.
 */
#include "controllers/HeadlessController.h"

#include <cstdio>
#include <cstdlib>

#include "settings/Settings.h"
#include "deck/PlayerObject.h"
#include "deck/UITimer.h"
#include "engine/MsClock.h"

namespace tornel::controllers {

std::unique_ptr<THeadlessController> THeadlessController::FromEnvironment(deck::TPlayerObject& deck1,
                                                                          deck::TPlayerObject& deck2,
                                                                          const TObjects& objects,
                                                                          deck::TUITimer& timer)
{
    const char* choice = std::getenv("TORNEL_CONTROLLER");
    // The value's content is not examined; any non-empty text enables the controller.
    if (!choice || !*choice) return nullptr;
    return std::unique_ptr<THeadlessController>(new THeadlessController(deck1, deck2, objects, timer));
}

THeadlessController::THeadlessController(deck::TPlayerObject& deck1, deck::TPlayerObject& deck2,
                                         const TObjects& objects, deck::TUITimer& timer)
    : m_deck1(deck1), m_deck2(deck2), m_timer(timer)
{
    // The finder holds objects by reference, so that map must outlive the controller.
    TObjectFinder finder = [&objects](const std::string& name) {
        const auto it = objects.find(name);
        return it == objects.end() ? com::TComPtr<com::IUnknown>()
                                   : com::TComPtr<com::IUnknown>(it->second.Get());
    };
    // The device's clock is the driver's: under a test clock the script's time.
    auto device = std::make_unique<platform::input::TDInputEvents>(
        settings::ControllerDeviceName(), [] { return engine::ClockMs(); },
        [](const std::string& text) { std::fprintf(stderr, "tornel-headless: %s\n", text.c_str()); });
    m_controller = foundation::NewObject<TVelkorDeckpadController>(deck1.Deck(), deck2.Deck(),
                                                                   std::move(finder), std::move(device));
    deck1.SetListener(m_controller.Get(), deck1.Name());
    deck2.SetListener(m_controller.Get(), deck2.Name());
    m_timer.Attach(foundation::kTickCode, static_cast<foundation::IObserver*>(m_controller.Get()));
}

THeadlessController::~THeadlessController()
{
    // Detaching here, while m_controller still holds the controller, keeps the timer and the decks
    // from calling it after the members release it.
    m_timer.DetachAll(static_cast<foundation::IObserver*>(m_controller.Get()));
    m_deck1.SetListener(nullptr, {});
    m_deck2.SetListener(nullptr, {});
}

} // namespace tornel::controllers
