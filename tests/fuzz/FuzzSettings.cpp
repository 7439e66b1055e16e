// Fuzzes the settings-file parser: any text must parse without a crash or hang, and what it
// reads must survive a write and a second read unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/registry/RegistryTree.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using tornel::platform::TRegTree;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> problems;
    const TRegTree tree = TRegTree::Parse(text, &problems);
    std::vector<std::string> again;
    const TRegTree reread = TRegTree::Parse(tree.Serialize(), &again);
    if (!again.empty() || !(reread == tree)) std::abort();
    return 0;
}
