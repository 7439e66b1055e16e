// Fuzzes the simulated controller's script: any text is read or refused with its line; a device
// that opens replays its steps over a minute of clock time and takes LED words.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/input/SimulatedController.h"
#include "platform/input/StateBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tornel::platform::input;
    const std::string_view script(reinterpret_cast<const char*>(data), size);
    std::uint32_t now = 1000;
    TSimulatedController device(script, "fuzz.sim", "Velkor Deckpad", [&now] { return now; }, "");
    std::string message;
    for (int round = 0; round < 3; ++round) {
        if (device.Open(message) != TOpenResult::Opened) {
            now += 20000;
            continue;
        }
        TStateBlock block{};
        for (int step = 0; step < 64 && device.IsOpen(); ++step) {
            now += 997;
            device.GetState(block);
            device.WriteWord(now * 2654435761u);
        }
        device.Close();
    }
    return 0;
}
