#pragma once
// The controller listener: what a deck object tells the hardware controller after every display
// tick with changes, and how the controller reads a deck's watched values back. User-interface
// thread only.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"

namespace tornel::controllers {

struct IPlayerController : com::IUnknown
{
    TORNEL_INTERFACE_ID("{5A692FD9-9DEC-4579-AFDA-66607B128C05}");
    // The controller object itself (not counted).
    virtual com::IUnknown* GetController() = 0;
    // True when the device was opened and is enabled.
    virtual bool IsConnected() = 0;
    // The deck of that name reports the names whose values changed in this tick.
    virtual void DeckChanged(const std::string& deckName, const std::vector<std::string>& names) = 0;
    // The deck's watched value of that name, exactly size bytes; zeros when the deck or the
    // value is not found.
    virtual void ReadDeckValue(const std::string& deckName, const std::string& valueName, std::size_t size,
                               void* buffer) = 0;

protected:
    ~IPlayerController() = default;
};

} // namespace tornel::controllers
