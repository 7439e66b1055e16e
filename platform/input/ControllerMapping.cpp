/*
 * Reads controller mapping text line by line into axis and button entries. Each line is checked
 * against the state block's slot counts and against the event codes libevdev knows.
 * ParseControllerMapping stops at the first bad line by throwing EMappingError, which names the
 * source and the line number; ParseCode and ParseInt parse single words, and LineWords splits the
 * lines. LoadControllerMapping picks a per-device file from the user's folder by the lower-cased
 * device name and falls back to the built-in text. It sets source before it parses, so a caller
 * that catches the error can still name the source.
 */
#include "platform/input/ControllerMapping.h"

#include <libevdev/libevdev.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/input/StateBlock.h"
#include "platform/registry/Folders.h"

namespace tornel::platform::input {
namespace {

// An event code by name ("ABS_X") or as TYPE:NUMBER ("ABS:0x29"); false when unknown.
bool ParseCode(const std::string& text, std::uint16_t& type, std::uint16_t& code)
{
    if (const auto colon = text.find(':'); colon != std::string::npos) {
        const std::string prefix = text.substr(0, colon);
        if (prefix == "ABS")
            type = EV_ABS;
        else if (prefix == "REL")
            type = EV_REL;
        else if (prefix == "KEY" || prefix == "BTN")
            type = EV_KEY;
        else
            return false;
        std::int64_t n = 0;
        // Numeric codes are bounded by the kernel's maximum for their type: "ABS:0x29" gives type
        // EV_ABS and code 41.
        const std::int64_t limit = type == EV_ABS ? ABS_MAX : type == EV_REL ? REL_MAX : KEY_MAX;
        if (!ParseInt(text.substr(colon + 1), n) || n < 0 || n > limit) return false;
        code = static_cast<std::uint16_t>(n);
        return true;
    }
    // A symbolic name gives both its type and its code. Each lookup returns a negative value for a
    // name it does not know.
    const int t = libevdev_event_type_from_code_name(text.c_str());
    const int c = libevdev_event_code_from_code_name(text.c_str());
    if (t < 0 || c < 0) return false;
    type = static_cast<std::uint16_t>(t);
    code = static_cast<std::uint16_t>(c);
    return true;
}

} // namespace

bool ParseInt(const std::string& text, std::int64_t& value)
{
    int base = 10;
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // A sign comes before the prefix, so "-0x10" gives -16. A bare "0x" is not taken as a prefix,
    // and it then fails as a decimal number.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) return false;
    std::int64_t v = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
    // Trailing characters, or a value outside the 64-bit range, fail the whole word.
    if (error != std::errc() || end != digits.data() + digits.size()) return false;
    value = negative ? -v : v;
    return true;
}

std::vector<std::string> LineWords(std::string& line)
{
    // Everything from the first '#' on is a comment, even inside a word.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;)
        w.push_back(word);
    return w;
}

TControllerMapping ParseControllerMapping(std::string_view text, const std::string& source)
{
    TControllerMapping mapping;
    std::set<std::int32_t> axisSlots, buttonSlots;
    std::set<std::pair<std::uint16_t, std::uint16_t>> codes;
    std::istringstream in{std::string(text)};
    std::string line;
    // Lines are counted from 1. Blank and comment-only lines are skipped but still counted, so
    // every message points at the right line.
    for (std::int32_t number = 1; std::getline(in, line); ++number) {
        auto fail = [&](const std::string& reason) {
            throw EMappingError(source + ":" + std::to_string(number) + ": " + reason);
        };
        const std::vector<std::string> w = LineWords(line);
        if (w.empty()) continue;

        const bool axis = w[0] == "axis";
        if (!axis && w[0] != "button") fail("\"" + w[0] + "\" is neither axis nor button");
        if (w.size() < 3) fail(w[0] + " needs a slot and an event code");
        std::int64_t slot = -1;
        const std::int32_t slots = axis ? kAxisCount : kButtonCount;
        if (!ParseInt(w[1], slot) || slot < 0 || slot >= slots)
            fail(w[0] + " slot \"" + w[1] + "\" is not 0.." + std::to_string(slots - 1));
        std::uint16_t type = 0, code = 0;
        if (!ParseCode(w[2], type, code)) fail("unknown event code \"" + w[2] + "\"");
        // An event code may feed only one slot across axes and buttons together, and each slot of
        // a kind may be taken only once.
        if (!codes.insert({type, code}).second) fail("\"" + w[2] + "\" is mapped twice");
        if (!(axis ? axisSlots : buttonSlots).insert(static_cast<std::int32_t>(slot)).second)
            fail(w[0] + " " + w[1] + " is mapped twice");

        if (axis) {
            if (type != EV_ABS && type != EV_REL)
                fail("axis " + w[1] + " needs an ABS or REL code, not \"" + w[2] + "\"");
            TMappedAxis a{static_cast<std::int32_t>(slot), type, code};
            // An axis takes either no range, which keeps 0 to 255, or both MIN and MAX. MIN must
            // be below MAX, and both must lie within the 16-bit signed range.
            if (w.size() != 3 && w.size() != 5) fail("axis " + w[1] + ": a range is MIN MAX");
            if (w.size() == 5) {
                std::int64_t lo = 0, hi = 0;
                if (!ParseInt(w[3], lo) || !ParseInt(w[4], hi) || lo >= hi || lo < -32768 || hi > 32767)
                    fail("axis " + w[1] + ": \"" + w[3] + " " + w[4] + "\" is not a range");
                a.min = static_cast<std::int32_t>(lo);
                a.max = static_cast<std::int32_t>(hi);
            }
            mapping.axes.push_back(a);
        } else {
            if (type != EV_KEY) fail("button " + w[1] + " needs a key or button code, not \"" + w[2] + "\"");
            // This is reached only with more than three words, so w[3] exists.
            if (w.size() != 3) fail("button " + w[1] + ": unexpected \"" + w[3] + "\"");
            mapping.buttons.push_back({static_cast<std::int32_t>(slot), code});
        }
    }
    // A text of only comments and blank lines parses without error until this check.
    if (mapping.axes.empty() && mapping.buttons.empty())
        throw EMappingError(source + ": maps no axis and no button");
    return mapping;
}

TControllerMapping LoadControllerMapping(const std::string& deviceName, std::string& source)
{
    std::string lower = deviceName;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // The device name becomes a file name: nothing that could leave the folder.
    const bool plain =
        !lower.empty() && lower.find('/') == std::string::npos && lower != "." && lower != "..";
    if (plain) {
        const std::filesystem::path file =
            std::filesystem::path(UserConfigFolder()) / "Controllers" / (lower + ".map");
        std::error_code error;
        // The error_code overload keeps a missing or unreadable folder from throwing, and such a
        // device then uses the built-in mapping.
        if (std::filesystem::is_regular_file(file, error)) {
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            source = file.string();
            return ParseControllerMapping(text.str(), source);
        }
    }
    source = "built-in mapping";
    return ParseControllerMapping(DefaultMappingText(), source);
}

} // namespace tornel::platform::input
