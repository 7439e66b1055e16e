// Fuzzes the M3U reader: any bytes must read without a crash or hang; a list it reads, written
// again with its entries, must read back to the same entries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "library/M3UFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tornel::library;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto entries = ParseM3U(bytes, "/lists");
    if (!entries) return 0;
    std::vector<TM3UEntry> written;
    for (const auto& name : *entries) written.push_back({0, "a", "t", name});
    const auto again = ParseM3U(WriteM3U(written), "/lists");
    if (!again) {
        if (!entries->empty()) std::abort();
        return 0;
    }
    if (*again != *entries) std::abort();
    return 0;
}
