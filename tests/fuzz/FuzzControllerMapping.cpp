// Fuzzes the controller mapping file: any text either maps slots to event codes within the state
// block, or is refused with the file, the line and the reason.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "platform/input/ControllerMapping.h"
#include "platform/input/StateBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tornel::platform::input;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const TControllerMapping mapping = ParseControllerMapping(text, "fuzz.map");
        std::set<std::int32_t> axes, buttons;
        for (const TMappedAxis& a : mapping.axes) {
            if (a.slot < 0 || a.slot >= kAxisCount || a.min >= a.max || !axes.insert(a.slot).second) std::abort();
        }
        for (const TMappedButton& b : mapping.buttons) {
            if (b.slot < 0 || b.slot >= kButtonCount || !buttons.insert(b.slot).second) std::abort();
        }
    } catch (const EMappingError& e) {
        if (std::string_view(e.what()).substr(0, 9) != "fuzz.map:") std::abort(); // names the file and line
    }
    return 0;
}
