// Fuzzes the headless driver's script language: every statement is parsed and run against an
// object that offers each kind of binding (commands, presses, ranges, values, indexes, toggles,
// texts, lists, children and parametered names), with a cap on the time a script may let pass.
// Any input runs to its end or stops with "line N: reason".

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "foundation/BindingInterfaces.h"
#include "foundation/InterfacedObject.h"
#include "foundation/SkinObject.h"
#include "tools/headless/Script.h"

namespace {

using namespace tornel;
using namespace tornel::foundation;

class TFuzzObject final : public TInterfaced<TInterfacedObject, ISkinObject, IFieldBinder>
{
public:
    bool GetChild(const std::string& name, com::TComPtr<ISkinObject>& child) override
    {
        if (name != "Fx" && name != "Child") return false;
        child = com::TComPtr<ISkinObject>(static_cast<ISkinObject*>(this));
        return true;
    }
    bool Bind(const std::string& name, com::IUnknown* element) override
    {
        if (name == "Play") {
            if (auto b = QueryAs<ICommandBinding>(element)) return b->SetCommand([this] { ++m_commands; }), true;
        } else if (name == "Bend") {
            if (auto b = QueryAs<IPressBinding>(element)) {
                b->SetPressHandler([this] { ++m_commands; });
                b->SetReleaseHandler([this] { --m_commands; });
                return true;
            }
        } else if (name == "Volume") {
            if (auto b = QueryAs<IRangeBinding>(element)) {
                b->SetRangeStart(-100);
                b->SetRangeEnd(100);
                b->SetPositionGetter([this] { return m_position; });
                b->SetPositionChange([this](double& v) { m_position = v; });
                return true;
            }
        } else if (name == "Level") {
            if (auto b = QueryAs<IValueBinding>(element)) {
                b->SetValueGetter([this] { return m_value; });
                b->SetValueChange([this](double& v) { m_value = v; });
                return true;
            }
        } else if (name == "Mode") {
            if (auto b = QueryAs<IIndexBinding>(element)) {
                b->SetIndexGetter([this] { return m_index; });
                b->SetIndexChange([this](std::int32_t& i) { m_index = i; });
                return true;
            }
        } else if (name == "Enabled") {
            if (auto b = QueryAs<IToggleBinding>(element)) {
                b->SetDownGetter([this] { return m_down; });
                b->SetDownChange([this](bool v) { m_down = v; });
                return true;
            }
        } else if (name == "Search") {
            if (auto b = QueryAs<ITextBinding>(element)) {
                b->SetTextGetter([this](std::string& t) { t = m_text; });
                b->SetTextChange([this](const std::string& t) { m_text = t.substr(0, 256); });
                return true;
            }
        } else if (name == "Items") {
            if (auto b = QueryAs<IListBinding>(element)) {
                b->SetRowCountGetter([] { return 3; });
                b->SetCaptionGetter([](std::int32_t row, std::string& c) { c = "row " + std::to_string(row); });
                b->SetFocusGetter([this](std::int32_t row) { return row == m_index; });
                b->SetSelectionHandler([this](std::int32_t row, bool) { m_index = row; });
                if (auto k = QueryAs<IListKeyBinding>(element))
                    k->SetKeyHandler([this](std::uint16_t& key, std::uint32_t) { m_index = key % 3; });
                return true;
            }
        }
        return false;
    }
    bool Bind(const std::string& name, const std::string& parameter, com::IUnknown* element) override
    {
        if (name != "Values" || parameter.empty()) return false;
        if (auto b = QueryAs<ITextBinding>(element)) {
            b->SetTextGetter([this](std::string& t) { t = m_text; });
            b->SetTextChange([this](const std::string& t) { m_text = t.substr(0, 256); });
            return true;
        }
        return false;
    }

private:
    int m_commands = 0;
    double m_position = 0, m_value = 0;
    std::int32_t m_index = 0;
    bool m_down = false;
    std::string m_text;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tornel::headless;
    if (size > 4096) return 0;
    std::istringstream script(std::string(reinterpret_cast<const char*>(data), size));
    std::ostringstream out;
    TScriptHost host;
    auto object = NewObject<TFuzzObject>();
    host.objects["Player1"] = com::TComPtr<ISkinObject>(static_cast<ISkinObject*>(object.Get()));
    host.objects["Media"] = host.objects["Player1"];
    host.load = [](const std::string&, const std::string& file) {
        if (file.empty()) std::abort();
        throw EScriptError("cannot open \"" + file + "\"");
    };
    // Time a script lets pass is counted, not spent; ten minutes of it is the cap. An "until"
    // looks at its name every 50 ms of that time, so the cap also bounds how often it looks
    // (an hour took two seconds a run, and several times the timeout on a loaded machine).
    std::int64_t waited = 0;
    host.wait = [&waited](std::int64_t ms) {
        if (ms < 0) std::abort();
        waited += ms;
        if (waited > 600 * 1000) throw EScriptError("the script waits longer than ten minutes");
    };
    try {
        RunScript(script, host, out);
    } catch (const EScriptError& e) {
        if (std::string(e.what()).rfind("line ", 0) != 0) std::abort();
    }
    return 0;
}
