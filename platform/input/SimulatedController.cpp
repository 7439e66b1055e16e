/*
 * Plays a parsed script of timed steps against the clock read at construction. Each Open, GetState
 * and WriteWord first applies every step now due, changing the stored state block or the plugged
 * flag. A parse error is kept and turns every Open into a refusal with that message. An unplug
 * closes the device at the next read or write, and Open finds it again only once a replug step has
 * run. Accepted LED words are kept in memory and, when a record file is open, appended with their
 * elapsed time.
 */
#include "platform/input/SimulatedController.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <sstream>

#include "platform/input/ControllerMapping.h"
#include "platform/input/EvdevHidDevice.h"

namespace tornel::platform::input {
TSimulatedController::TSimulatedController(const std::string& scriptPath, std::string name, TClock clock)
    : m_requestedName(std::move(name)), m_clock(std::move(clock))
{
    m_start = m_clock ? m_clock() : 0;
    std::ifstream in(scriptPath);
    if (!in) {
        m_error = "cannot read the controller script \"" + scriptPath + "\"";
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    Parse(text.str(), scriptPath);
    // The record is opened even when the script failed to parse, and any earlier content of the
    // file is emptied.
    m_ledFile.open(scriptPath + ".leds", std::ios::trunc);
}

TSimulatedController::TSimulatedController(std::string_view script, const std::string& source,
                                           std::string name, TClock clock, const std::string& ledPath)
    : m_requestedName(std::move(name)), m_clock(std::move(clock))
{
    m_start = m_clock ? m_clock() : 0;
    Parse(script, source);
    if (!ledPath.empty()) m_ledFile.open(ledPath, std::ios::trunc);
}

void TSimulatedController::Parse(std::string_view script, const std::string& source)
{
    // Each parse starts from the requested name, so a script without a name line matches it.
    m_name = m_requestedName;
    std::istringstream in{std::string(script)};
    std::string line;
    for (std::int32_t number = 1; std::getline(in, line); ++number) {
        const std::string where = source + ":" + std::to_string(number) + ": ";
        const std::vector<std::string> w = LineWords(line);
        if (w.empty()) continue;
        std::int64_t a = 0, b = 0, ms = 0;
        if (w[0] == "name" && w.size() >= 2) {
            // Takes the raw rest of the line, so inner spacing is kept: "name Pad  One" keeps both
            // spaces.
            m_name = line.substr(line.find("name") + 4);
            m_name.erase(0, m_name.find_first_not_of(" \t"));
            m_name.erase(m_name.find_last_not_of(" \t\r") + 1);
        } else if (w[0] == "layout" && w.size() == 3 && ParseInt(w[1], a) && ParseInt(w[2], b) && a >= 0 &&
                   b >= 0) {
            // Counts above the state block's are cut down to it, so "layout 20 40" reads as 15 and
            // 30 and is accepted.
            m_axes = static_cast<std::int32_t>(std::min<std::int64_t>(a, kAxisCount));
            m_buttons = static_cast<std::int32_t>(std::min<std::int64_t>(b, kButtonCount));
        } else if (w[0] == "at" && w.size() >= 3 && ParseInt(w[1], ms) && ms >= 0 && ms <= 0xFFFFFFF) {
            TStep step;
            step.ms = static_cast<std::uint32_t>(ms);
            if (w[2] == "unplug" && w.size() == 3) {
                step.kind = TStep::kUnplug;
            } else if (w[2] == "replug" && w.size() == 3) {
                step.kind = TStep::kReplug;
            } else if (w[2] == "axis" && w.size() == 5 && ParseInt(w[3], a) && a >= 0 && a < kAxisCount &&
                       ParseInt(w[4], b) && b >= -32768 && b <= 32767) {
                step.kind = TStep::kAxis;
                step.index = static_cast<std::int32_t>(a);
                step.value = static_cast<std::int32_t>(b);
            } else if (w[2] == "button" && w.size() == 5 && ParseInt(w[3], a) && a >= 0 && a < kButtonCount &&
                       (w[4] == "down" || w[4] == "up")) {
                step.kind = TStep::kButton;
                step.index = static_cast<std::int32_t>(a);
                step.value = w[4] == "down";
            } else {
                // The first bad line stops the parse. Steps already read stay, but Open refuses
                // because m_error is set.
                m_error = where + "expected \"at MS axis I V\", \"at MS button J down|up\", \"at MS unplug\" "
                                  "or \"at MS replug\"";
                return;
            }
            m_steps.push_back(step);
        } else {
            m_error = where + "cannot read \"" + line + "\"";
            return;
        }
    }
    // The sort is stable, so statements with the same time keep their written order.
    std::stable_sort(m_steps.begin(), m_steps.end(),
                     [](const TStep& x, const TStep& y) { return x.ms < y.ms; });
}

std::uint32_t TSimulatedController::Elapsed() const
{
    // Unsigned subtraction keeps elapsed time right across a clock wrap. With no clock, time stays
    // at 0, so only steps at 0 ever apply.
    return m_clock ? m_clock() - m_start : 0;
}

bool TSimulatedController::Advance()
{
    const std::uint32_t now = Elapsed();
    bool pulled = false;
    // m_next only moves forward, so each step applies once.
    for (; m_next < m_steps.size() && m_steps[m_next].ms <= now; ++m_next) {
        const TStep& s = m_steps[m_next];
        switch (s.kind) {
        case TStep::kAxis:
            SetAxisValue(m_state, s.index, s.value);
            break;
        case TStep::kButton:
            SetButton(m_state, s.index, s.value != 0);
            break;
        case TStep::kUnplug:
            m_plugged = false;
            pulled = true;
            break;
        case TStep::kReplug:
            m_plugged = true;
            break;
        }
    }
    // An unplug in this batch reports a pull even when a later replug in the same batch plugged it
    // back. Unplug at 100 and replug at 150, read at 200, gives false; the next Open then finds it
    // plugged.
    return !pulled && m_plugged;
}

TOpenResult TSimulatedController::Open(std::string& message)
{
    m_open = false;
    if (!m_error.empty()) {
        message = m_error;
        return TOpenResult::Refused;
    }
    // The result of Advance is not used here; m_plugged alone decides, so an unplug already
    // followed by a replug lets this open succeed.
    Advance();
    // A differing name reads as Absent, compared without regard to case as the real device does.
    if (!m_plugged || !SameDeviceName(m_name, m_requestedName)) return TOpenResult::Absent;
    if (m_axes < kAxisCount || m_buttons < kButtonCount) {
        message = "Controller \"" + m_name + "\" refused: it has " + std::to_string(m_axes) + " of the " +
                  std::to_string(kAxisCount) + " axes and " + std::to_string(m_buttons) + " of the " +
                  std::to_string(kButtonCount) + " buttons the state block needs";
        return TOpenResult::Refused;
    }
    m_open = true;
    return TOpenResult::Opened;
}

bool TSimulatedController::GetState(TStateBlock& block)
{
    if (!m_open) return false;
    // A pull closes the device so the driver's reopen path is exercised.
    if (!Advance()) {
        m_open = false;
        return false;
    }
    block = m_state;
    return true;
}

bool TSimulatedController::WriteWord(std::uint32_t word)
{
    if (!m_open) return false;
    if (!Advance()) {
        m_open = false;
        return false;
    }
    // The word is stored before the file line, so Words() holds it even without a record file.
    m_words.push_back(word);
    if (m_ledFile) {
        char line[48];
        std::snprintf(line, sizeof line, "%u 0x%08X\n", static_cast<unsigned>(Elapsed()),
                      static_cast<unsigned>(word));
        m_ledFile << line << std::flush;
    }
    return true;
}

} // namespace tornel::platform::input
