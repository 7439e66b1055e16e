#pragma once
// One controller device as the hardware comm sees it: opened by name, read as a state block,
// written as a 32-bit LED word. Two kinds: the real device (input events and a HID output
// report) and the simulated one that replays a script (TORNEL_CONTROLLER=sim:PATH).
// Nothing here blocks: reads take what has arrived, writes go out at once or fail.

#include <cstdint>
#include <string>

#include "platform/input/StateBlock.h"

namespace tornel::platform::input {

enum class TOpenResult
{
    Opened,
    Absent, // no device of that name is attached
    Refused // a device was found but cannot be used; the message says why
};

class IControllerDevice
{
public:
    virtual ~IControllerDevice() = default;
    // One attempt; message tells why when the answer is Refused (or Absent with a reason).
    virtual TOpenResult Open(std::string& message) = 0;
    virtual bool IsOpen() const = 0;
    // Takes the input that arrived and fills block. False when the device has gone: it is then
    // closed (the block is left as it was).
    virtual bool GetState(TStateBlock& block) = 0;
    // Writes the LED word as an output report (most significant byte first); false on failure.
    virtual bool WriteWord(std::uint32_t word) = 0;
    virtual void Close() = 0;
};

} // namespace tornel::platform::input
