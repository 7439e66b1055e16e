#pragma once
// A simulated controller for tests and demonstrations (TORNEL_CONTROLLER=sim:PATH). It replays a
// script of state changes against the driver's own clock and records every LED word written.
//
// The script, one statement a line ('#' starts a comment):
//   name Velkor Deckpad     the name the device presents (default: the name asked for)
//   layout 15 30            the axes and buttons it offers (default 15 and 30; fewer is refused)
//   at MS axis I V          from MS milliseconds after the device was made, axis I reads V
//   at MS button J down     ... button J is pressed (up: released)
//   at MS unplug            ... the device is pulled out (reads and writes fail)
//   at MS replug            ... and plugged in again (the next open attempt finds it)
// Statements with the same time apply in the order written.
//
// The LED words go to PATH.leds, one line per word the device accepted: "<MS> 0x%08X", MS the
// same time base as the script.

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/input/ControllerDevice.h"

namespace tornel::platform::input {

class TSimulatedController final : public IControllerDevice
{
public:
    using TClock = std::function<std::uint32_t()>;

    // scriptPath: the script; the LED record goes to scriptPath + ".leds". name: the name asked for.
    TSimulatedController(const std::string& scriptPath, std::string name, TClock clock);
    // From script text; ledPath empty: nothing recorded.
    TSimulatedController(std::string_view script, const std::string& source, std::string name, TClock clock,
                         const std::string& ledPath);

    TOpenResult Open(std::string& message) override;
    bool IsOpen() const override { return m_open; }
    bool GetState(TStateBlock& block) override;
    bool WriteWord(std::uint32_t word) override;
    void Close() override { m_open = false; }

    // The words the device accepted, in order.
    const std::vector<std::uint32_t>& Words() const { return m_words; }

private:
    struct TStep
    {
        std::uint32_t ms = 0;
        enum TKind
        {
            kAxis,
            kButton,
            kUnplug,
            kReplug
        } kind = kAxis;
        std::int32_t index = 0;
        std::int32_t value = 0;
    };
    void Parse(std::string_view script, const std::string& source);
    std::uint32_t Elapsed() const;
    // Applies the steps due; false when the device was pulled out meanwhile.
    bool Advance();

    std::string m_requestedName;
    std::string m_name;
    TClock m_clock;
    std::uint32_t m_start = 0;
    std::int32_t m_axes = 15, m_buttons = 30;
    std::string m_error;
    std::vector<TStep> m_steps;
    std::size_t m_next = 0;
    TStateBlock m_state{};
    bool m_plugged = true;
    bool m_open = false;
    std::ofstream m_ledFile;
    std::vector<std::uint32_t> m_words;
};

} // namespace tornel::platform::input
