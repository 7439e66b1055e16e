#pragma once
// The controller device behind the hardware comm: the real device or, when
// TORNEL_CONTROLLER=sim:PATH is set, the simulated one. It opens by name, reads the state block,
// writes the LED word, and looks after the device going away: a device that was pulled out is
// closed and sought again at most once every kRetryMs, so a tick never waits or loops for it.
// A device that cannot be used is reported once (per reason) through the log function.
// User-interface thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/input/ControllerDevice.h"

namespace tornel::platform::input {

class TDInputEvents
{
public:
    using TClock = std::function<std::uint32_t()>;
    using TLog = std::function<void(const std::string& text)>;
    static constexpr std::uint32_t kRetryMs = 1000;

    // The device chosen by TORNEL_CONTROLLER (sim:PATH), else the real device of that name with
    // its mapping. clock: milliseconds; log: none writes to standard error.
    TDInputEvents(const std::string& deviceName, TClock clock, TLog log = {});
    TDInputEvents(std::unique_ptr<IControllerDevice> device, TClock clock, TLog log = {});
    ~TDInputEvents();

    // One attempt now; true when the device is open.
    bool Open();
    bool IsOpen() const;
    // The state block; false (and a zero block) while there is no device. A closed device is
    // sought again when kRetryMs have passed since the last attempt.
    bool GetState(TStateBlock& block);
    bool WriteWord(std::uint32_t word);
    void Close();
    // True once after the device came back (was opened again by GetState).
    bool TakeReopened();

private:
    void Log(const std::string& text);

    std::unique_ptr<IControllerDevice> m_device;
    TClock m_clock;
    TLog m_log;
    std::uint32_t m_lastAttempt = 0;
    bool m_attempted = false;
    bool m_reopened = false;
    bool m_wasOpen = false;
    std::string m_lastMessage;
};

} // namespace tornel::platform::input
