#pragma once
// The controller mapping: which input event code feeds which axis or button of the state block.
// A small text file per device (see VelkorDeckpad.map for the grammar); the one for the Velkor
// Deckpad is built in, and a file in the user's folder takes its place.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tornel::platform::input {

class EMappingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TMappedAxis
{
    std::int32_t slot = 0;
    std::uint16_t type = 0; // EV_ABS or EV_REL
    std::uint16_t code = 0;
    std::int32_t min = 0; // the state block's range for this axis
    std::int32_t max = 255;
};

struct TMappedButton
{
    std::int32_t slot = 0;
    std::uint16_t code = 0; // an EV_KEY code
};

struct TControllerMapping
{
    std::vector<TMappedAxis> axes;
    std::vector<TMappedButton> buttons;
};

// Parses a mapping; raises EMappingError "<source>:<line>: <reason>" on the first bad line, and
// when the text maps nothing.
TControllerMapping ParseControllerMapping(std::string_view text, const std::string& source);

// The words of one line of a controller text file (mapping or simulated-device script): what
// stands before any '#'; line loses its comment.
std::vector<std::string> LineWords(std::string& line);
// A whole number in decimal or 0x hexadecimal, with an optional sign; false for anything else.
bool ParseInt(const std::string& text, std::int64_t& value);

// The built-in mapping of the Velkor Deckpad.
std::string_view DefaultMappingText();

// The mapping for a device: "$XDG_CONFIG_HOME/Tornel/Controllers/<name>.map" (name in lower
// case) when that file exists, else the built-in one. source names where it came from.
TControllerMapping LoadControllerMapping(const std::string& deviceName, std::string& source);

} // namespace tornel::platform::input
