#pragma once
// The script of the headless driver: one statement a line.
//
//   Player1.Play                     a command (a name bound as a press is pressed and released)
//   press Player1.PitchBendUp        hold a press ...
//   release Player1.PitchBendUp      ... and let it go
//   Player1.Pitch = 0.6667           set a range, value, index or toggle binding
//   print Players.CrossfaderPosition prints "Players.CrossfaderPosition = <value>"
//   load Player1 <file>              opens a song on a deck
//   wait <ms>                        lets the time pass in 50 ms display ticks
//   until Media.Busy = false [ms]    lets the time pass until a name shows a value (30 s at most)
//                                    (under the test clock, and as long in real time)
//   Media.Search = love              sets a text ("Media.Editor.Values[fldTitle] = x": a field)
//   print PlayList1.Items            a list prints its count, then its rows ("<" the current one)
//   select PlayList1.Items 0 true    selects a list row; key PlayList1.Items 46 presses a key on it
//   # comment

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>

#include "foundation/SkinObject.h"

namespace tornel::headless {

class EScriptError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TScriptHost
{
    // The objects by their registered names.
    std::map<std::string, com::TComPtr<foundation::ISkinObject>> objects;
    // Opens a song on the named deck; raises EScriptError when it cannot.
    std::function<void(const std::string& deck, const std::string& file)> load;
    // Lets ms milliseconds pass.
    std::function<void(std::int64_t ms)> wait;
    // When time passes faster than the real clock (the test clock), an "until" whose time is
    // spent keeps looking until as much real time has passed: what it waits for may be work on
    // another thread that takes real time.
    bool untilTakesRealTime = false;
    // Statements of the host's own (first word, whole line); true when it took the line.
    std::function<bool(const std::string& word, const std::string& line, std::ostream& out)> statement;
};

// Runs the script; on a failing line raises EScriptError with "line N: reason".
void RunScript(std::istream& script, TScriptHost& host, std::ostream& out);

} // namespace tornel::headless
