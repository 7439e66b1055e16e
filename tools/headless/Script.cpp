/*
 * Runs a headless driver script one statement a line against the host's skin objects. RunScript
 * trims each line, skips blanks and '#' lines, and hands the rest to RunLine, which first offers
 * it to the host's own statement hook, then tries the keywords, then "NAME = VALUE", and last a
 * bare name as a command. Every name is resolved afresh by BindName, which walks the host's object
 * map and child objects and binds the final part to a new TScriptElement. The element only records
 * the callbacks the object hands it. The statement then calls whichever of them are set, so what a
 * line does depends on which bindings the object supplied.
 */
#include "tools/headless/Script.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/BindingInterfaces.h"
#include "foundation/InterfacedObject.h"

namespace tornel::headless {

using namespace foundation;

namespace {

// A skin element that takes every kind of binding and keeps what it was handed.
class TScriptElement final
    : public TInterfaced<TInterfacedObject, IVisibleBinding, ICommandBinding, ISwitchBinding, IIndexBinding,
                         IToggleBinding, IAltCommandBinding, IPressBinding, IValueBinding, IRangeBinding,
                         ITextBinding, IPaintBinding, IWheelGuardBinding, IWaveformBinding, IListBinding,
                         IListKeyBinding>
{
public:
    void SetVisibleGetter(TBoolGetter g) override { visible = std::move(g); }
    void SetCommand(TCommand c) override { command = std::move(c); }
    void SetSwitchGetter(TBoolGetter g) override { switchGetter = std::move(g); }
    void SetIndexGetter(TIntGetter g) override { indexGetter = std::move(g); }
    void SetIndexChange(TIntChange c) override { indexChange = std::move(c); }
    void SetDownGetter(TBoolGetter g) override { downGetter = std::move(g); }
    void SetDownChange(TBoolChange c) override { downChange = std::move(c); }
    // Alternate commands, painters, waveforms and width callbacks are accepted and dropped, so no
    // script statement can reach them.
    void SetAltCommand(TAltCommand) override {}
    void SetPressHandler(TCommand h) override { press = std::move(h); }
    void SetReleaseHandler(TCommand h) override { release = std::move(h); }
    void SetValueGetter(TFloatGetter g) override { valueGetter = std::move(g); }
    void SetValueChange(TFloatChange c) override { valueChange = std::move(c); }
    void SetRangeStart(double v) override { rangeStart = v; }
    void SetRangeEnd(double v) override { rangeEnd = v; }
    void SetPositionGetter(TFloatGetter g) override { positionGetter = std::move(g); }
    void SetPositionChange(TFloatChange c) override { positionChange = std::move(c); }
    void SetTextGetter(TTextGetter g) override { textGetter = std::move(g); }
    void SetTextChange(TTextChange c) override { textChange = std::move(c); }
    void SetPainter(TPainter) override {}
    void SetBeforeChange(TFloatChange h) override { beforeChange = std::move(h); }
    void SetWaveformGetter(TWaveformGetter) override {}
    void SetWidthCallback(TWidthCallback) override {}
    void SetRowCountGetter(TRowCountGetter g) override { rowCount = std::move(g); }
    void SetCaptionGetter(TRowCaptionGetter g) override { caption = std::move(g); }
    void SetFocusGetter(TRowStateGetter g) override { focus = std::move(g); }
    void SetSelectionHandler(TRowSelect h) override { select = std::move(h); }
    void SetKeyHandler(TKeyHandler h) override { key = std::move(h); }
    // The list callbacks; a set rowCount also makes print show the row count ahead of every other
    // getter.
    TRowCountGetter rowCount;
    TRowCaptionGetter caption;
    TRowStateGetter focus;
    TRowSelect select;
    TKeyHandler key;

    // Each callback stays empty unless the bound object set it, and RunLine tests them for
    // emptiness to choose what a statement does.
    TBoolGetter visible, switchGetter, downGetter;
    TCommand command, press, release;
    TIntGetter indexGetter;
    TIntChange indexChange;
    TBoolChange downChange;
    TFloatGetter valueGetter, positionGetter;
    TFloatChange valueChange, positionChange, beforeChange;
    TTextGetter textGetter;
    TTextChange textChange;
    // Both ends stay 0 unless the object sets them, and with equal ends an assignment does no
    // clamping.
    double rangeStart = 0, rangeEnd = 0;
};

// Strips spaces, tabs and carriage returns from both ends, so " a b\r" gives "a b"; a string of
// only those characters gives an empty string.
std::string Trim(const std::string& s)
{
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    const auto b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Writes the shortest text that std::to_chars gives for the double, e.g. 0.5 as "0.5".
std::string Number(double v)
{
    // -0.0 compares equal to 0, so assigning a literal 0 turns it into +0 and print and until see
    // "0" rather than "-0".
    if (v == 0) v = 0; // no "-0"
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

// Succeeds only when from_chars reads the whole string as a finite number: "1.5x", " 1", "+1" and
// "" fail, and "inf" or "nan" are refused by the isfinite test.
bool ParseNumber(const std::string& text, double& out)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return r.ec == std::errc() && r.ptr == end && std::isfinite(out);
}

// A whole number that fits in [lo, hi]; false for anything else.
bool ParseWhole(const std::string& text, double lo, double hi, double& out)
{
    // For example, with [0, 65535], "3" passes, "3.5" fails the floor test and "70000" fails the
    // range.
    return ParseNumber(text, out) && out == std::floor(out) && out >= lo && out <= hi;
}

// The longest wait a script may ask for: a year, far inside what the clocks can count.
constexpr double kMaxWaitMs = 365.0 * 24 * 3600 * 1000;

// Only these exact, case-sensitive spellings count; any other text returns false and leaves out
// unchanged.
bool ParseBool(const std::string& text, bool& out)
{
    if (text == "true" || text == "on" || text == "1") return out = true, true;
    if (text == "false" || text == "off" || text == "0") return out = false, true;
    return false;
}

// Resolves "Object.Child.Name" and binds Name to a fresh element.
com::TComPtr<TScriptElement> BindName(TScriptHost& host, const std::string& id)
{
    // "Media.Editor.Values" splits into Media, Editor and Values: the first names a host object,
    // the middle ones are children, and the last is the name to bind.
    std::vector<std::string> parts;
    std::stringstream stream(id);
    for (std::string part; std::getline(stream, part, '.');) parts.push_back(part);
    // A lone word such as "Play" or an empty id has fewer than two parts.
    if (parts.size() < 2) throw EScriptError("\"" + id + "\" is not an object's name (Object.Name)");
    const auto it = host.objects.find(parts.front());
    if (it == host.objects.end()) throw EScriptError("unknown object \"" + parts.front() + "\"");
    com::TComPtr<ISkinObject> object = it->second;
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
        com::TComPtr<ISkinObject> child;
        // A child counts as missing both when GetChild returns false and when it reports success
        // with a null pointer.
        if (!object->GetChild(parts[i], child) || !child)
            throw EScriptError("unknown object \"" + parts[i] + "\" in \"" + id + "\"");
        object = child;
    }
    // A fresh element on each call, so nothing a statement bound carries over to the next
    // statement.
    auto element = NewObject<TScriptElement>();
    bool bound = false;
    std::string name = parts.back(), parameter;
    // "Values[fldTitle]" (size 16, '[' at 6) gives parameter substr(7, 8) = "fldTitle" and name
    // "Values"; a '[' without a closing ']' leaves the whole part as a plain name.
    const auto open = name.find('[');
    const bool parametered = open != std::string::npos && name.back() == ']';
    if (parametered) {
        parameter = name.substr(open + 1, name.size() - open - 2);
        name = name.substr(0, open);
    }
    try {
        if (parametered) {
            // A bracketed name can only be bound through IFieldBinder; an object without it leaves
            // bound false and ends in "unknown name".
            auto binder = QueryAs<IFieldBinder>(object.Get());
            bound = binder && binder->Bind(name, parameter, element->AsUnknown());
        } else {
            bound = object->Bind(name, element->AsUnknown());
        }
    } catch (const std::exception& e) {
        // Any exception the object throws while binding becomes an EScriptError that names the id.
        throw EScriptError("\"" + id + "\" cannot be bound: " + e.what());
    }
    if (!bound) throw EScriptError("unknown name \"" + id + "\"");
    return element;
}

// The value a name shows, as print writes it.
std::string ValueText(TScriptElement& element, const std::string& id)
{
    // The first getter that is set decides the text, in this order: row count, position, value,
    // index, switch, down, text, visible. So a name bound for both a value and visibility prints
    // the value.
    auto* e = &element;
    std::string text;
    if (e->rowCount) text = std::to_string(e->rowCount());
    else if (e->positionGetter) text = Number(e->positionGetter());
    else if (e->valueGetter) text = Number(e->valueGetter());
    else if (e->indexGetter) text = std::to_string(e->indexGetter());
    else if (e->switchGetter) text = e->switchGetter() ? "true" : "false";
    else if (e->downGetter) text = e->downGetter() ? "true" : "false";
    else if (e->textGetter) e->textGetter(text);
    else if (e->visible) text = e->visible() ? "true" : "false";
    else throw EScriptError("\"" + id + "\" has no value to print");
    return text;
}

void RunLine(const std::string& line, TScriptHost& host, std::ostream& out)
{
    std::istringstream words(line);
    std::string first;
    words >> first;
    // The hook sees the first word and the whole line before any keyword, so the host can take
    // over any statement; false lets RunLine go on.
    if (host.statement && host.statement(first, line, out)) return;
    if (first == "print") {
        std::string id, extra;
        words >> id;
        // Exactly one word must follow print.
        if (id.empty() || (words >> extra)) throw EScriptError("print takes one name");
        auto e = BindName(host, id);
        out << id << " = " << ValueText(*e, id) << std::endl;
        // A list prints its rows, the current one marked.
        if (e->rowCount && e->caption)
            for (std::int32_t row = 0; row < e->rowCount(); ++row) {
                // The row count is asked again on each pass; each caption is indented two spaces,
                // and the row whose focus getter is true gets "  <".
                std::string caption;
                e->caption(row, caption);
                out << "  " << caption << (e->focus && e->focus(row) ? "  <" : "") << std::endl;
            }
        return;
    }
    if (first == "until") {
        // until NAME = VALUE [MS]: lets the time pass until the name shows the value.
        const auto eq = line.find('=');
        if (eq == std::string::npos) throw EScriptError("until takes NAME = VALUE [MS]");
        // "until" is five characters, so "until Media.Busy = false 2000" gives id "Media.Busy",
        // value "false" and limit "2000". Nothing after '=' makes the value empty, which matches
        // an empty text.
        const std::string id = Trim(line.substr(5, eq - 5));
        std::istringstream rest(line.substr(eq + 1));
        std::string value, limit;
        rest >> value >> limit;
        double ms = 30000;
        // A given limit must read as 0 to a year of milliseconds; fractions are allowed.
        if (!limit.empty() && (!ParseNumber(limit, ms) || ms < 0 || ms > kMaxWaitMs))
            throw EScriptError("until: \"" + limit + "\" is not milliseconds (0 to a year)");
        const auto begin = std::chrono::steady_clock::now();
        auto realMs = [&] {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        };
        // Each pass binds the name again, so the value compared is the one the object shows now.
        for (double waited = 0;;) {
            auto e = BindName(host, id);
            if (ValueText(*e, id) == value) return;
            // waited counts the script's time, that is the ticks handed to host.wait, not the real
            // clock; without host.wait it still advances, so the loop ends without time passing.
            const bool spent = waited >= ms;
            // Without untilTakesRealTime this fails as soon as the script's time is spent. With
            // it, ms=100 and an instant test clock spend the script time after two 50 ms ticks,
            // then keep looking every 10 ms until 100 ms of real time have passed.
            if (spent && (!host.untilTakesRealTime || realMs() >= ms))
                throw EScriptError(id + " did not become " + (value.empty() ? "\"\"" : value) + " in " +
                                   (limit.empty() ? "30000" : limit) + " ms");
            if (spent) {
                // The script's time is spent, not the real time the awaited work (a library job
                // on its own thread) may need: look again at the real clock's pace.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                if (host.wait) host.wait(10);
                waited += 10;
            } else {
                // The value is checked at waited 0, 50, 100, 150 and so on, so with ms=120 the
                // last look is at 150, up to one tick past the limit.
                if (host.wait) host.wait(50);
                waited += 50;
            }
        }
    }
    if (first == "select" || first == "key") {
        // select NAME ROW true|false; key NAME CODE
        std::string id, a, b;
        // Missing words stay empty: no id fails in BindName, and no row or code fails ParseWhole.
        words >> id >> a >> b;
        auto e = BindName(host, id);
        double v = 0;
        // Rows span the int32 range and key codes 0 to 65535, so each cast below keeps the parsed
        // value exactly.
        const double most = first == "select" ? 2147483647.0 : 65535.0;
        if (!ParseWhole(a, first == "select" ? -2147483648.0 : 0.0, most, v))
            throw EScriptError(first + ": \"" + a + "\" is not a " + (first == "select" ? "row" : "key code"));
        if (first == "select") {
            bool on = false;
            // Words after the true or false are ignored.
            if (!e->select || !ParseBool(b, on)) throw EScriptError("select takes a list, a row and true or false");
            e->select(static_cast<std::int32_t>(v), on);
        } else {
            if (!e->key) throw EScriptError("\"" + id + "\" takes no keys");
            auto code = static_cast<std::uint16_t>(v);
            e->key(code, 0);
        }
        return;
    }
    if (first == "press" || first == "release") {
        std::string id, extra;
        words >> id;
        if (id.empty() || (words >> extra)) throw EScriptError(first + " takes one name");
        auto e = BindName(host, id);
        // The name needs a press or a release handler; a press on a name with only a release
        // handler does nothing.
        if (!e->press && !e->release) throw EScriptError("\"" + id + "\" is not a press");
        if (first == "press" && e->press) e->press();
        if (first == "release" && e->release) e->release();
        return;
    }
    if (first == "load") {
        std::string deck;
        words >> deck;
        std::string file;
        // Everything after the deck, trimmed, is the file, so file names may hold spaces.
        std::getline(words, file);
        file = Trim(file);
        if (deck.empty() || file.empty()) throw EScriptError("load takes a deck and a file");
        if (!host.load) throw EScriptError("nothing can be loaded here");
        host.load(deck, file);
        return;
    }
    if (first == "wait") {
        std::string text, extra;
        words >> text;
        double ms = 0;
        // Words after the number are refused as well.
        if (!ParseNumber(text, ms) || ms < 0 || ms > kMaxWaitMs || (words >> extra))
            throw EScriptError("wait takes milliseconds, 0 to a year (" + std::to_string(std::llround(kMaxWaitMs)) + ")");
        // Rounded to the nearest whole millisecond with halves away from zero, so 2.5 waits 3;
        // without host.wait nothing happens.
        if (host.wait) host.wait(static_cast<std::int64_t>(std::llround(ms)));
        return;
    }

    // Only reached when the first word is no keyword and the hook did not take the line.
    const auto eq = line.find('=');
    if (eq != std::string::npos) {
        const std::string id = Trim(line.substr(0, eq));
        // The whole rest of the line is the value, so "Media.Search = love song" sets "love song";
        // an empty value is allowed.
        const std::string text = Trim(line.substr(eq + 1));
        auto e = BindName(host, id);
        double v = 0;
        bool b = false;
        // The first settable binding decides: position or value, then index, then down, then text.
        if (e->positionChange || e->valueChange) {
            if (!ParseNumber(text, v)) throw EScriptError("\"" + id + "\" takes a number, not \"" + text + "\"");
            // The before-change handler sees the number as written, before any clamping.
            if (e->beforeChange) e->beforeChange(v);
            if (e->positionChange) {
                // The element keeps the value inside its range, whichever way the range runs.
                const double lo = std::min(e->rangeStart, e->rangeEnd), hi = std::max(e->rangeStart, e->rangeEnd);
                // With start 1 and end -1, lo is -1 and hi is 1, so 2 becomes 1; a plain value
                // change is never clamped.
                if (lo < hi) v = std::clamp(v, lo, hi);
                e->positionChange(v);
            } else {
                e->valueChange(v);
            }
        } else if (e->indexChange) {
            if (!ParseWhole(text, -2147483648.0, 2147483647.0, v))
                throw EScriptError("\"" + id + "\" takes a whole number, not \"" + text + "\"");
            auto i = static_cast<std::int32_t>(v);
            e->indexChange(i);
        } else if (e->downChange) {
            if (!ParseBool(text, b)) throw EScriptError("\"" + id + "\" takes true or false, not \"" + text + "\"");
            e->downChange(b);
        } else if (e->textChange) {
            e->textChange(text);
        } else {
            throw EScriptError("\"" + id + "\" cannot be set");
        }
        return;
    }

    std::string extra;
    // A bare statement must be a single word, else the whole line is reported as unknown.
    if (words >> extra) throw EScriptError("unknown statement \"" + line + "\"");
    auto e = BindName(host, first);
    if (e->command) {
        e->command();
    } else if (e->press || e->release) {
        if (e->press) e->press();
        if (e->release) e->release();
    } else {
        throw EScriptError("\"" + first + "\" is not a command");
    }
}

} // namespace

void RunScript(std::istream& script, TScriptHost& host, std::ostream& out)
{
    std::string line;
    // number counts every line, blank and '#' ones too, so "line N" is the line of the script
    // itself.
    for (int number = 1; std::getline(script, line); ++number) {
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        try {
            RunLine(line, host, out);
        } catch (const std::exception& e) {
            // Any std::exception from a line, a host callback's included, is re-raised with "line
            // N: " before it, and the script stops there.
            throw EScriptError("line " + std::to_string(number) + ": " + e.what());
        }
    }
}

} // namespace tornel::headless
